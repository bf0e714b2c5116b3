#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/ConstraintCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/commands/PositionCommands.h"
#include "ibautomation/commands/tests/AttributeCommandsTest.h"
#include "ibautomation/factories/IBFactories.h"
#include "runtime/Collections.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;
using plat::Color;
namespace rt = plat::runtime;

// Pasted views as the pasteboard route unarchives them: an editor root view, a superview at
// (10, 10) in it, and a label, a button and an image view in the superview; each record with its
// member storage.
struct PastedViews {
    std::shared_ptr<IBObjectContainer> container = IBObjectContainer::init();
    std::shared_ptr<IBUIView> editor = IBUIView::make<IBUIView>({{0, 0}, {375, 667}}, "iOS.CocoaTouch");
    std::shared_ptr<IBUIView> superview = IBUIView::make<IBUIView>({{10, 10}, {200, 200}}, "iOS.CocoaTouch");
    std::shared_ptr<IBUILabel> label = IBUIView::make<IBUILabel>({{1, 2}, {50, 20}}, "iOS.CocoaTouch");
    std::shared_ptr<IBUIButton> button = IBUIView::make<IBUIButton>({{0, 0}, {80, 30}}, "iOS.CocoaTouch");
    std::shared_ptr<IBUIImageView> image = IBUIView::make<IBUIImageView>({{0, 0}, {40, 40}}, "iOS.CocoaTouch");

    PastedViews() {
        editor->setClassName("IBUIViewControllerEditorView");
        superview->setObjectForKeyedSubscript(plat::Value(editor), "NSSuperview");
        add("e1", editor, container->rootObject());
        add("s1", superview, plat::Value(editor));
        for (const auto& [id, view] : std::vector<std::pair<std::string, std::shared_ptr<IBUIView>>>{
                 {"l1", label}, {"b1", button}, {"i1", image}}) {
            view->setObjectForKeyedSubscript(plat::Value(superview), "NSSuperview");
            add(id, view, plat::Value(superview));
        }
    }
    void add(const std::string& id, const std::shared_ptr<IBUIView>& view, const plat::Value& parent) {
        view->setContainer(container);
        container->addObjectRecord(IBObjectRecord::objectRecordWithId(
            id, plat::Value(view), parent,
            IBMemberPropertyStorage::storageWithDocument(plat::Value(), rt::MutableDictionary::make(),
                                                         rt::MutableDictionary::make())));
    }
    // (first attribute, constant, priority) of the constraints turned on in the view.
    std::vector<std::vector<double>> constraints(const std::shared_ptr<IBUIView>& of) const {
        std::vector<std::vector<double>> out;
        auto storage = container->objectRecordForObject(plat::Value(of))->memberPropertyStorage();
        auto on = storage->toManyRelationshipCandidates()->objectForKey(
            plat::Value("ibTurnedOnButPossiblyUninstalledConstraints"));
        if (auto set = on.objectAs<rt::MutableOrderedSet>())
            for (std::size_t i = 0; i < set->count(); ++i) {
                auto c = set->objectAtIndex(i).objectAs<IBLayoutConstraint>();
                out.push_back({*c->numberForKey("firstAttribute"), c->constant()->value(), *c->numberForKey("priority")});
            }
        return out;
    }
};

TEST(AttributeCommandsInProcess, ColoursCompareInTheirOwnSpace) {
    PastedViews views;
    Outcomes o;
    const Color red = Color::rgb(1, 0, 0);
    SetTextColorAXIBCommand(attributeView("l1"), o.state(), red).run(*views.container);
    SetTextColorAXIBCommand(attributeView("l1"), o.state(), red).run(*views.container);
    // The same components in another colour space are another colour.
    SetTextColorAXIBCommand(attributeView("l1"), o.state(), Color::deviceRGB(1, 0, 0)).run(*views.container);
    SetTextColorAXIBCommand(attributeView("b1"), o.state(), red).run(*views.container);
    SetTextColorAXIBCommand(attributeView("i1"), o.state(), red).run(*views.container);
    SetBackgroundColorAXIBCommand(attributeView("i1"), o.state(), red).run(*views.container);
    SetBackgroundColorAXIBCommand(attributeView("i1"), o.state(), red).run(*views.container);
    SetBackgroundColorAXIBCommand(attributeView("gone"), o.state(), red).run(*views.container);
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied", "Applied", "Applied", "Failed", "Applied",
                                                 "AlreadyApplied", "Failed"}));
    std::vector<std::string> read;
    const auto colors = [&](const std::optional<Color>& c) { read.push_back(valueText(c)); };
    GetTextColorAXIBCommand(attributeView("l1"), colors).run(*views.container);
    GetTextColorAXIBCommand(attributeView("b1"), colors).run(*views.container);
    GetTextColorAXIBCommand(attributeView("i1"), colors).run(*views.container);
    GetBackgroundColorAXIBCommand(attributeView("i1"), colors).run(*views.container);
    EXPECT_EQ(read, (std::vector<std::string>{Color::deviceRGB(1, 0, 0).description(), red.description(), "nil",
                                              red.description()}));
    // The pasted archive carries the new value.
    auto values = views.container->objectRecordForObject(plat::Value(views.button))->memberPropertyStorage()->propertyValues();
    EXPECT_TRUE(values->objectForKey(plat::Value("ibInspectedNormalTitleColor")).object());
}

TEST(AttributeCommandsInProcess, LayerAttributesAndAlpha) {
    PastedViews views;
    Outcomes o;
    const Color red = Color::rgb(1, 0, 0, 0.8);
    SetStrokeAXIBCommand(attributeView("l1"), o.state(), red, 2).run(*views.container);
    SetStrokeAXIBCommand(attributeView("l1"), o.state(), red, 2).run(*views.container);
    SetShadowAXIBCommand(attributeView("l1"), o.state(), red, plat::Size{1, 2}, 3).run(*views.container);
    SetRadiusAXIBCommand(attributeView("l1"), o.state(), 6).run(*views.container);
    SetAlphaAXIBCommand(attributeView("l1"), o.state(), 0.5).run(*views.container);
    SetAlphaAXIBCommand(attributeView("l1"), o.state(), 0.5).run(*views.container);
    SetRadiusAXIBCommand(attributeView("gone"), o.state(), 6).run(*views.container);
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied", "Applied", "Applied", "Applied",
                                                 "AlreadyApplied", "Failed"}));
    std::vector<std::string> read;
    GetStrokeAXIBCommand(attributeView("l1"), [&](auto w, const auto& c) { read.push_back(valueText(w) + " " + valueText(c)); })
        .run(*views.container);
    GetRadiusAXIBCommand(attributeView("l1"), [&](auto r) { read.push_back(valueText(r)); }).run(*views.container);
    GetShadowAXIBCommand(attributeView("l1"), [&](const auto& c, auto offset, auto blur) {
        read.push_back(valueText(c) + " " + valueText(offset ? std::optional<double>(offset->height) : std::nullopt) +
                       " " + valueText(blur));
    }).run(*views.container);
    GetAlphaAXIBCommand(attributeView("l1"), [&](auto a) { read.push_back(valueText(a)); }).run(*views.container);
    GetRadiusAXIBCommand(attributeView("b1"), [&](auto r) { read.push_back(valueText(r)); }).run(*views.container);
    // The written opacity 1 leaves the colour's own alpha.
    EXPECT_EQ(read, (std::vector<std::string>{"2.0 " + red.description(), "6.0", red.description() + " 2.0 3.0", "0.5", "nil"}));
}

TEST(AttributeCommandsInProcess, ConstraintsReplaceTheViewsOwn) {
    PastedViews views;
    Outcomes o;
    const auto constraint = [](ConstraintType type, std::optional<std::int64_t> value) {
        auto c = std::make_shared<Constraint>();
        c->type = type;
        c->value = value;
        return c;
    };
    const std::vector<std::shared_ptr<Constraint>> pinning{
        constraint(ConstraintType::leading, 16), constraint(ConstraintType::unknown, 5),
        constraint(ConstraintType::trailing, 16), constraint(ConstraintType::top, 20), constraint(ConstraintType::height, 44)};
    for (int run = 0; run < 2; ++run) {
        AddConstraintsAXIBCommand(attributeView("l1"), o.state(), pinning).run(*views.container);
        // Leading 5, trailing 6, top 3 on the superview; height 8 on the view; each at 1000.
        EXPECT_EQ(views.constraints(views.superview),
                  (std::vector<std::vector<double>>{{5, 16, 1000}, {6, -16, 1000}, {3, 20, 1000}}));
        EXPECT_EQ(views.constraints(views.label), (std::vector<std::vector<double>>{{8, 44, 1000}}));
    }
    AddConstraintsAXIBCommand(attributeView("l1"), o.state(), {constraint(ConstraintType::bottom, std::nullopt)}).run(*views.container);
    EXPECT_EQ(views.constraints(views.superview), (std::vector<std::vector<double>>{{4, 0, 1000}}));
    AddConstraintsAXIBCommand(attributeView("l1"), o.state(), {}).run(*views.container);
    EXPECT_TRUE(views.constraints(views.superview).empty());
    EXPECT_TRUE(views.constraints(views.label).empty());
    AddConstraintsAXIBCommand(attributeView("gone"), o.state(), pinning).run(*views.container);

    // A dimension names a constraint; a view is refused.
    AddConstraintsAXIBCommand(attributeView("l1"), o.state(), {constraint(ConstraintType::width, 120)}).run(*views.container);
    plat::LogCapture log;
    SetDimensionAXIBCommand(attributeView("l1"), o.state(), 90).run(*views.container);
    EXPECT_TRUE(log.contains("couldn't find object 'l1' or not IBLayoutConstraint"));
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "Applied", "Applied", "Applied", "Failed", "Applied", "Failed"}));
}

TEST(AttributeCommandsInProcess, DimensionSetsTheConstantOfAConstraint) {
    PastedViews views;
    auto constraint = ORVConstraintFactory::widthConstraint(views.label, 120);
    views.container->addObject(plat::Value(constraint), "c1", plat::Value(views.label));
    Outcomes o;
    SetDimensionAXIBCommand(attributeView("c1"), o.state(), 120).run(*views.container);
    SetDimensionAXIBCommand(attributeView("c1"), o.state(), 90.5).run(*views.container);
    EXPECT_EQ(constraint->constant()->value(), 90.5);
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "Applied"}));
}

TEST(AttributeCommandsInProcess, SizeAndPositionInHalfPoints) {
    PastedViews views;
    Outcomes o;
    SetSizeAXIBCommand(attributeView("b1"), o.state(), plat::Size{100.3, 50.75}).run(*views.container);
    SetSizeAXIBCommand(attributeView("b1"), o.state(), plat::Size{100.5, 51}).run(*views.container);
    // The superview at (10, 10) lies directly in the editor's root view: only its origin counts.
    SetRelativePositionAXIBCommand(attributeView("l1"), o.state(), plat::Point{30, 40}).run(*views.container);
    SetRelativePositionAXIBCommand(attributeView("l1"), o.state(), plat::Point{30.2, 39.9}).run(*views.container);
    SetRelativePositionAXIBCommand(attributeView("s1"), o.state(), plat::Point{-0.25, 4}).run(*views.container);
    SetSizeAXIBCommand(attributeView("gone"), o.state(), plat::Size{1, 1}).run(*views.container);
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied", "Applied", "AlreadyApplied", "Applied", "Failed"}));
    EXPECT_EQ(views.button->frame(), plat::Rect(0, 0, 100.5, 51));
    EXPECT_EQ(views.label->frame(), plat::Rect(20, 30, 50, 20));
    EXPECT_EQ(views.superview->frame(), plat::Rect(-0.5, 4, 200, 200));
    std::optional<plat::Size> size;
    GetSizeAXIBCommand(attributeView("b1"), [&](auto s) { size = s; }).run(*views.container);
    EXPECT_EQ(size, (plat::Size{100.5, 51}));
}

TEST(AttributeCommandsInProcess, ImagesOnButtonsAndImageViews) {
    PastedViews views;
    views.button->setIbInspectedNormalTitle(plat::Value("Go"));
    Outcomes o;
    SetAssetAXIBCommand(attributeView("b1"), o.state(), "A").run(*views.container);
    views.button->setIbInspectedNormalTitle(plat::Value("Kept"));
    SetAssetAXIBCommand(attributeView("b1"), o.state(), "A").run(*views.container);
    SetAssetAXIBCommand(attributeView("i1"), o.state(), "A").run(*views.container);
    SetAssetAXIBCommand(attributeView("l1"), o.state(), "A").run(*views.container);
    SetAssetAXIBCommand(attributeView("gone"), o.state(), "A").run(*views.container);
    EXPECT_EQ(o.texts, (std::vector<std::string>{"Applied", "AlreadyApplied", "Applied", "ApplyImpossible", "Failed"}));
    EXPECT_EQ(views.button->ibInspectedNormalTitle(), plat::Value("Kept"));
    EXPECT_EQ(views.image->contentMode(), 1u);
    std::vector<bool> checks;
    for (const char* id : {"b1", "i1", "l1", "gone"})
        CheckImageAXIBCommand(attributeView(id), [&](bool b) { checks.push_back(b); }, "A").run(*views.container);
    CheckImageAXIBCommand(attributeView("b1"), [&](bool b) { checks.push_back(b); }, "B").run(*views.container);
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false, false, false}));
}

}  // namespace
}  // namespace ibcommands_test
