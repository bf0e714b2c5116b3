#include <gtest/gtest.h>

#include "assets/import/AssetConfiguration.h"
#include "assets/import/ORVAssetCollisionController.h"
#include "assets/import/tests/AssetFixtures.h"
#include "dispatch/Dispatch.h"
#include "graphics/BitmapContext.h"
#include "graphics/GraphicsContext.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IDEDocuments.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace {

using namespace mirelo;
using namespace assettest;
using F = ORVAssetScaleFormat;

struct CollisionDocument : ORVIDEDocument {
    std::optional<plat::URL> address;
    std::optional<plat::URL> url() const override { return address; }
};

struct CollisionIDE : ORVIDEService {
    std::shared_ptr<CollisionDocument> open = std::make_shared<CollisionDocument>();
    std::vector<std::string> projectPaths() const override { return {}; }
    std::shared_ptr<ORVIDEDocument> document() override { return open->address ? open : nullptr; }
};

struct CollisionPlugin : XcodeProjectPlugin {
    std::shared_ptr<ORVIDEService> ide;
    std::shared_ptr<ORVIDEService> ideService() const override { return ide; }
};

class AssetCollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fs::createDirectory(plat::fs::homeFolder() + "/.orvelt");
        plugin->ide = ide;
        dialog->loadViewIfNeeded();
        dialog->plugin = plugin;
        dialog->bundleItem = design.bundle;
        dialog->targetView = std::make_shared<AXIBViewProxy>("Img-1");
    }
    // The document at that path below the test's folder.
    void documentAt(const std::string& relative) {
        const std::string path = root + "/" + relative;
        writeAll(path, "<document/>");
        ide->open->address = plat::URL::fromString("file://" + path);
    }
    std::string catalogAt(const std::string& relative) {
        std::filesystem::create_directories(root + "/" + relative);
        return root + "/" + relative;
    }
    // Runs the dialog modally with `whileShown` on its run; the dialog must close.
    void runDialog(std::function<void()> whileShown) {
        auto window = std::make_shared<plat::Window>(dialog->view()->frame(),
                                                     plat::WindowStyle::Titled | plat::WindowStyle::Closable);
        window->setContentViewController(dialog);
        plat::DispatchQueue::main()->async(std::move(whileShown));
        plat::Application::shared().runModalForWindow(window);
        EXPECT_FALSE(window->isVisible());
    }
    // A layer "logo" whose design has all three PNG scales; the catalog has "logo" already.
    void collidingLogo(const std::string& catalog) {
        design.png("logo", F::png1x, 5, 5);
        design.png("logo", F::png2x, 10, 10);
        design.png("logo", F::png3x, 15, 15);
        imageset(catalog, "logo.imageset", contentsListing({{"1x", "old.png"}}));
        writeAll(catalog + "/logo.imageset/old.png", "old");
        dialog->layer = layer("logo");
        dialog->imageset = std::make_shared<ORVAssetImageset>(catalog + "/logo.imageset");
    }
    std::string contents(const std::string& catalog, const std::string& name) {
        return catalog + "/" + name + ".imageset/Contents.json";
    }

    xcodetest::Folder folder;
    std::string root = folder.path();
    Design design;
    std::shared_ptr<CollisionIDE> ide = std::make_shared<CollisionIDE>();
    std::shared_ptr<CollisionPlugin> plugin = std::make_shared<CollisionPlugin>();
    std::shared_ptr<ORVAssetCollisionController> dialog = std::make_shared<ORVAssetCollisionController>();
};

TEST_F(AssetCollisionTest, TheCatalogSearchGoesUpToTheNearestLevelWithOne) {
    const struct {
        const char* document;
        std::vector<std::string> catalogs;
        std::vector<std::string> projects;
        std::optional<std::string> found;
    } cases[] = {
        // A sibling folder two levels up.
        {"a/b/c/Main.storyboard", {"a/shared/Assets.xcassets", "Top.xcassets"}, {}, "a/shared/Assets.xcassets"},
        // A level holding an Xcode project but no catalog ends the search.
        {"a/b/c/Main.storyboard", {"Top.xcassets"}, {"a/b/App.xcodeproj"}, std::nullopt},
        // The nearest level wins.
        {"a/b/c/Main.storyboard", {"a/b/Near.xcassets", "a/Far.xcassets"}, {}, "a/b/Near.xcassets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        std::filesystem::remove_all(root);
        for (const auto& catalog : c.catalogs) catalogAt(catalog);
        for (const auto& project : c.projects) writeAll(root + "/" + project + "/project.pbxproj", "{}");
        documentAt(c.document);
        const auto found = ORVAssetCollisionController::findAssetCatalogPath(ide);
        EXPECT_EQ(found, c.found ? std::optional<std::string>(root + "/" + *c.found) : std::nullopt);
    }
    // A link to a catalog elsewhere is not followed.
    std::filesystem::remove_all(root);
    const std::string elsewhere = catalogAt("elsewhere/Linked.xcassets");
    documentAt("app/ui/Main.storyboard");
    std::filesystem::create_symlink(elsewhere, root + "/app/Linked.xcassets");
    std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/app/ui/more");
    writeAll(root + "/app/App.xcodeproj/project.pbxproj", "{}");
    EXPECT_EQ(ORVAssetCollisionController::findAssetCatalogPath(ide), std::nullopt);
    ide->open->address.reset();
    EXPECT_EQ(ORVAssetCollisionController::findAssetCatalogPath(ide), std::nullopt);
}

// Import under the layer's own name replaces the existing set.
TEST_F(AssetCollisionTest, ImportUnderTheLayersNameReplaces) {
    const std::string catalog = catalogAt("App/Assets.xcassets");
    documentAt("App/Base.lproj/Main.storyboard");
    collidingLogo(catalog);
    runDialog([&] {
        dialog->assetNameTextField.lock()->setStringValue("logo");
        dialog->importAction(nullptr);
    });
    EXPECT_FALSE(plat::fs::exists(catalog + "/logo.imageset/old.png"));
    EXPECT_EQ(jq("[.images[].filename]", contents(catalog, "logo")), R"(["logo.png","logo@2x.png","logo@3x.png"])");
}

// Return in the name field imports under the typed name: a new set, the layer renamed and the
// renaming recorded for the design; a typed name whose set exists, or that is no single path
// component, writes nothing and keeps the dialog open.
TEST_F(AssetCollisionTest, ReturnImportsUnderANewNameAndNeverOverwritesUnasked) {
    const std::string catalog = catalogAt("App/Assets.xcassets");
    documentAt("App/Base.lproj/Main.storyboard");
    collidingLogo(catalog);
    imageset(catalog, "taken.imageset", contentsListing({}));
    std::vector<bool> openAfter;
    runDialog([&] {
        auto field = dialog->assetNameTextField.lock();
        auto window = dialog->view()->window();
        for (const char* refused : {"taken", "../logo2"}) {
            field->setStringValue(refused);
            field->keyDown(*plat::Event::key(plat::EventType::KeyDown, plat::KeyCode::Return, "\r", window));
            openAfter.push_back(window->isVisible());
        }
        field->setStringValue("logo-new");
        field->keyDown(*plat::Event::key(plat::EventType::KeyDown, plat::KeyCode::Return, "\r", window));
    });
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true}));
    EXPECT_EQ(jq(".images", contents(catalog, "taken")), "[]") << "left as it was";
    EXPECT_FALSE(plat::fs::exists(root + "/App/logo2.imageset"));
    EXPECT_EQ(readAll(catalog + "/logo.imageset/old.png"), "old");
    EXPECT_EQ(jq("[.images[].scale]", contents(catalog, "logo-new")), R"(["1x","2x","3x"])");
    EXPECT_EQ(dialog->layer->name, "logo-new");
    EXPECT_EQ(jq(".[\"id-logo\"]", *ORVAssetNameConfiguration::filePath("d1")), "\"logo-new\"");
}

// Without a catalog near the document, or without a target view, both actions only close.
TEST_F(AssetCollisionTest, WithoutACatalogOrViewNothingIsWritten) {
    const std::string catalog = catalogAt("elsewhere/Assets.xcassets");
    writeAll(root + "/App/App.xcodeproj/project.pbxproj", "{}");
    documentAt("App/Main.storyboard");
    collidingLogo(catalog);
    runDialog([&] { dialog->replaceAction(nullptr); });
    dialog->targetView = nullptr;
    documentAt("elsewhere/Main.storyboard");
    runDialog([&] {
        dialog->assetNameTextField.lock()->setStringValue("other");
        dialog->importAction(nullptr);
    });
    runDialog([&] { dialog->cancelAction(nullptr); });
    EXPECT_EQ(readAll(catalog + "/logo.imageset/old.png"), "old");
    EXPECT_FALSE(plat::fs::exists(catalog + "/other.imageset"));
}

// The buttons' titles and what the four views draw.
TEST_F(AssetCollisionTest, ButtonStylesAndDrawing) {
    auto import = dialog->importButton.lock();
    EXPECT_EQ(import->buttonType(), plat::ButtonType::MomentaryChange);
    EXPECT_EQ(import->attributedTitle().string(), "Import");
    EXPECT_EQ(dialog->cancelButton.lock()->attributedTitle().string(), "Cancel");
    EXPECT_EQ(dialog->replaceButton.lock()->attributedAlternateTitle()->string(), "Replace");

    const struct {
        std::shared_ptr<plat::View> view;
        std::vector<std::string> expected;  // the strokes' widths and dashes as recorded
    } views[] = {
        {std::make_shared<ORVAssetCollisionPlaceholderView>(plat::Rect(0, 0, 40, 30)), {"setLineDash 0 6 6", "setLineWidth 1.5", "setStrokeColor"}},
        {std::make_shared<ORVAssetCollisionWarningView>(plat::Rect(0, 0, 40, 30)), {"setFillColor", "setLineWidth 1\n"}},
        {std::make_shared<ORVAssetCollisionButton>(plat::Rect(0, 0, 40, 30)), {"setLineWidth 1.2"}},
        {std::make_shared<ORVAssetCollisionImportButton>(plat::Rect(0, 0, 40, 30)), {"setLineWidth 1.5"}},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.view->className());
        auto recorder = std::make_shared<plat::GraphicsContext::Recorder>();
        plat::BitmapContext bitmap(40, 30);
        bitmap.context().setRecorder(recorder);
        v.view->draw(bitmap.context(), v.view->bounds());
        const std::string calls = [&] {
            std::string all;
            for (const auto& line : recorder->lines()) all += line + "\n";
            return all;
        }();
        for (const auto& part : v.expected) EXPECT_NE(calls.find(part), std::string::npos) << calls;
    }
}

// The dialog as ImageMagick reads it, drawn at twice its size so that each outline covers whole
// pixels: the warning panel white inside its light grey edge, the buttons outlined in grey and
// (Import) the focus colour, the picture frames dashed.
TEST_F(AssetCollisionTest, TheRenderedDialog) {
    auto window = std::make_shared<plat::Window>(dialog->view()->frame(),
                                                 plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    window->setContentViewController(dialog);
    const std::string png = root + "/dialog.png";
    ASSERT_TRUE(window->savePNG(png, 2));
    const auto size = window->frame().size;
    EXPECT_EQ(run("identify -format %wx%h " + shellQuote(png)),
              std::to_string(2 * int(size.width)) + "x" + std::to_string(2 * int(size.height)));

    // The pixel at (x, y) points inside a view of the dialog's (flipped) content view.
    auto pixel = [&](const plat::View& view, double x, double y) {
        const auto frame = view.frame();
        return orvtest::pngPixel(png, int(2 * (frame.minX() + x)),
                                 int(2 * (plat::Window::kTitleBarHeight + frame.minY() + y)));
    };
    const plat::View* warning = nullptr;
    for (const auto& view : dialog->view()->subviews())
        if (view->className() == "ORVAssetCollisionWarningView") warning = view.get();
    ASSERT_TRUE(warning);
    const std::string lightGrey = "170,170,170,255";
    EXPECT_EQ(pixel(*warning, 6, 6), "255,255,255,255");
    EXPECT_EQ(pixel(*warning, warning->frame().width() / 2, 1), lightGrey);
    EXPECT_EQ(pixel(*dialog->cancelButton.lock(), 60, 1), "128,128,128,255");
    EXPECT_EQ(pixel(*dialog->replaceButton.lock(), 60, 1), "128,128,128,255");
    EXPECT_EQ(pixel(*dialog->importButton.lock(), 60, 1), "59,153,252,255");

    // One dash period of each frame's top edge holds stroked and open stretches.
    for (const auto& image : {dialog->sourceImageView.lock(), dialog->targetImageView.lock()}) {
        const plat::View& frame = *image->superview();
        SCOPED_TRACE(frame.className());
        int stroked = 0;
        for (int x = 20; x < 32; ++x) stroked += pixel(frame, x, 1) == lightGrey;
        EXPECT_GE(stroked, 4);
        EXPECT_LE(stroked, 8);
    }
}

}  // namespace
