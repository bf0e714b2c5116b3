/*
 * Checks that pressing either language button posts a change notification and leaves one button
 * on, and that the parts of a shape model keep the values they were built with. A chooser test
 * builds the controller from its registered layout, attaches a LanguagePosts recorder and then
 * clicks. The recorder samples the chooser from inside the notification, so a test can compare the
 * state during a post with the state after the click. It has to be attached before the first
 * click, because earlier posts are lost to it.
 */
#include <gtest/gtest.h>

#include "foundation/Notification.h"
#include "runtime/Runtime.h"
#include "model/Layer.h"
#include "snippets/LanguageChooserController.h"
#include "snippets/ShapeModelParts.h"
#include "snippets/SnippetLanguage.h"

namespace mirelo {
namespace {

// Every "ORVLanguageDidChange" while it lives: its type, and what the chooser said then.
struct LanguagePosts {
    // The callback writes through the address of this recorder, so the recorder must stay where it
    // was built and not be copied. The captured shared pointer lets the callback read the
    // chooser's state during a post.
    explicit LanguagePosts(std::shared_ptr<ORVLanguageChooserController> chooser) {
        token = plat::NotificationCenter::defaultCenter().addObserver(
            kLanguageDidChangeNotification, nullptr, nullptr, [this, chooser](const plat::Notification& n) {
                auto type = n.userInfo.find(kLanguageTypeKey);
                // A missing key or a value that is no string is recorded as "?", so the comparison
                // of types fails visibly instead of dereferencing null.
                types.push_back(type != n.userInfo.end() && type->second.string() ? *type->second.string() : "?");
                isSwiftMeanwhile.push_back(chooser->isSwift);
                // Adding the two comparisons gives 1 when exactly one button is on; 0 or 2 would
                // mean the pair is out of step.
                onCount.push_back((chooser->swiftButton.lock()->state() == plat::ControlState::On) +
                                  (chooser->objectiveButton.lock()->state() == plat::ControlState::On));
            });
    }
    // Without this, a later post would write into the vectors of a destroyed recorder.
    ~LanguagePosts() { plat::NotificationCenter::defaultCenter().removeObserver(token); }
    plat::NotificationCenter::Token token;
    std::vector<std::string> types;
    std::vector<bool> isSwiftMeanwhile;
    std::vector<int> onCount;
};

// The result is null when the class name yields no object of this type, so each test asserts it
// before use.
std::shared_ptr<ORVLanguageChooserController> chooserFromLayout() {
    ORVLanguageChooserController::registerLayout();
    auto chooser = std::dynamic_pointer_cast<ORVLanguageChooserController>(
        plat::runtime::allocClassNamed(ORVLanguageChooserController::kClassName));
    if (chooser) chooser->loadViewIfNeeded();
    return chooser;
}

TEST(LanguageChooser, SwiftTwicePostsSwiftTwice) {
    auto chooser = chooserFromLayout();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isSwift);
    LanguagePosts posts(chooser);
    auto swift = chooser->swiftButton.lock();
    swift->performClick();
    swift->performClick();  // a toggle pressed when on stays on
    EXPECT_EQ(posts.types, (std::vector<std::string>{"swift", "swift"}));
    EXPECT_EQ(swift->state(), plat::ControlState::On);
    EXPECT_TRUE(chooser->isSwift);
}

TEST(LanguageChooser, ObjectiveCThenSwift) {
    auto chooser = chooserFromLayout();
    ASSERT_TRUE(chooser);
    LanguagePosts posts(chooser);
    chooser->objectiveButton.lock()->performClick();
    EXPECT_FALSE(chooser->isSwift);
    chooser->swiftButton.lock()->performClick();
    // The first entry comes from the objectiveButton click, the second from the swiftButton click.
    EXPECT_EQ(posts.types, (std::vector<std::string>{"objc", "swift"}));
    // The pair is complete before the post; the choice is recorded after it.
    EXPECT_EQ(posts.onCount, (std::vector<int>{1, 1}));
    // The first post still sees the initial true, the second the false left by the first click.
    EXPECT_EQ(posts.isSwiftMeanwhile, (std::vector<bool>{true, false}));
    EXPECT_EQ(chooser->swiftButton.lock()->state(), plat::ControlState::On);
    EXPECT_EQ(chooser->objectiveButton.lock()->state(), plat::ControlState::Off);
    EXPECT_TRUE(chooser->isSwift);
}

TEST(ShapeModel, PartsHoldWhatTheyWereMadeWith) {
    using Path = ShapeModel::ShapePathModel;
    using Component = Path::ShapePathComponent;
    using Subpath = Component::ShapeSubpathListKey;
    // The checks below read the second value, 2, as left and the fourth, 40, as right, so these
    // are edges rather than an origin and a size.
    auto bounds = std::make_shared<const Path::ShapePathBounds>(1, 2, 30, 40);
    auto point = std::make_shared<const Subpath::ShapePoint>(plat::Point{5, 6}, plat::Point{7, 8}, std::nullopt);
    auto subpath = std::make_shared<const Subpath>(true, std::vector<std::shared_ptr<const Subpath::ShapePoint>>{point});
    auto component = std::make_shared<const Component>(
        "add", std::make_shared<const Component::ShapePathOrigin>("rect", bounds),
        std::vector<std::shared_ptr<const Subpath>>{subpath});
    auto model = std::make_shared<ShapeModel>(std::make_shared<ShapeModel::ShapeLayerModel>("Star", 7, 2),
                                              std::make_shared<Path>(bounds, std::vector{component}, false));
    Layer layer;
    EXPECT_FALSE(layer.psShapeModels());  // absent until someone sets it
    layer.extras().psShapeModels = std::vector<ShapeModelPtr>{model};

    const auto& held = (*layer.psShapeModels())[0];
    EXPECT_EQ(held->layerModel->name, "Star");
    EXPECT_EQ(held->layerModel->id, 7);
    EXPECT_EQ(held->layerModel->index, 2);
    EXPECT_FALSE(held->pathModel->defaultFill);
    EXPECT_EQ(held->pathModel->bounds->right, 40);
    const auto& first = held->pathModel->pathComponents.at(0);
    EXPECT_EQ(first->shapeOperation, "add");
    EXPECT_EQ(first->origin->type, "rect");
    EXPECT_EQ(first->origin->bounds->left, 2);
    EXPECT_TRUE(first->subpathListKeys.at(0)->closedSubpath);
    const auto& anchor = first->subpathListKeys.at(0)->points.at(0);
    EXPECT_EQ(anchor->anchor, (plat::Point{5, 6}));
    EXPECT_EQ(anchor->forward, (plat::Point{7, 8}));
    EXPECT_FALSE(anchor->backward);
}

}  // namespace
}  // namespace mirelo
