#include <gtest/gtest.h>

#include <set>

#include "assets/import/tests/AssetWindowFixtures.h"
#include "common/ChessView.h"
#include "testing/TestSupport.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace {

using namespace mirelo;
using namespace assettest;
using namespace assetwindowtest;
using F = ORVAssetScaleFormat;

constexpr long kProjectColumnIndex = 0, kDesignColumnIndex = 1;

class AssetCellsTest : public AssetWindowTest {
protected:
    std::shared_ptr<ORVAssetProjectCellView> projectCell(long row) {
        return std::dynamic_pointer_cast<ORVAssetProjectCellView>(
            controller->assetTableView.lock()->viewAt(kProjectColumnIndex, row, true));
    }
    std::shared_ptr<ORVAssetDesignCellView> designCell(long row) {
        return std::dynamic_pointer_cast<ORVAssetDesignCellView>(
            controller->assetTableView.lock()->viewAt(kDesignColumnIndex, row, true));
    }
};

// Rows: "logo" differs from the catalog's set, "same" holds the same file, a second "logo" of
// another layer finds no set left, "spare" is the catalog's only.
TEST_F(AssetCellsTest, StatusesTheWarningRenamingAndTheRenderedWindow) {
    design.png("logo", F::png1x, 10, 10);
    design.png("same", F::png1x, 8, 8);
    imageset(catalog(), "logo.imageset", contentsListing({{"1x", "logo.png"}}));
    writePNG(catalog() + "/logo.imageset/logo.png", 12, 12);
    imageset(catalog(), "same.imageset", contentsListing({{"1x", "same.png"}}));
    writeAll(catalog() + "/same.imageset/same.png", readAll(design.file("same", F::png1x)));
    imageset(catalog(), "spare.imageset", contentsListing({{"1x", "spare.png"}}));
    writePNG(catalog() + "/spare.imageset/spare.png", 6, 4);
    auto twin = layer("logo");
    twin->identifier = "id-logo-twin";
    controller->rootLayer = layer("page", "page", {layer("logo"), layer("same"), twin});
    withCallback();
    const std::string png = folder.path() + "/window.png";
    plat::Size size;
    show([&] {
        ASSERT_EQ(controller->assets.size(), 4u);
        auto differs = projectCell(0);
        EXPECT_EQ(differs->assetLabel.lock()->stringValue(), "logo");
        EXPECT_EQ(differs->assetSizeLabel.lock()->stringValue(), "12 x 12");
        EXPECT_EQ(differs->assetStatusLabel.lock()->textColor(), plat::Color::orange());
        EXPECT_FALSE(differs->assetStatusLabel.lock()->isHidden());
        EXPECT_EQ(projectCell(1)->assetStatusLabel.lock()->textColor(), plat::Color::disabledControlText());
        auto unpaired = projectCell(2);
        EXPECT_EQ(unpaired->assetLabel.lock()->stringValue(), "No image");
        EXPECT_TRUE(unpaired->assetImageView.lock()->isHidden());
        auto spare = projectCell(3);
        EXPECT_EQ(spare->assetLabel.lock()->stringValue(), "spare");
        // Behind the picture the checkerboard view: white and light grey squares at its top left.
        auto backdrop = std::dynamic_pointer_cast<mirelo::ChessView>(spare->chessView.lock());
        ASSERT_TRUE(backdrop);
        spare->assetImageView.lock()->setHidden(true);
        auto tile = backdrop->renderImage(1.0);
        spare->assetImageView.lock()->setHidden(false);
        std::set<std::string> shades;
        for (int x = 0; x < 12; ++x) {
            auto p = tile.pixel(x, 1);
            shades.insert(std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b));
        }
        // Its grey 0.9: cairo keeps colours in 16 bits, 0.9 × 65535 = 58981, whose upper byte is 230.
        EXPECT_EQ(shades, (std::set<std::string>{"230,230,230", "255,255,255"}));
        EXPECT_TRUE(spare->assetStatusLabel.lock()->isHidden());
        EXPECT_TRUE(designCell(3)->assetHoverView.lock()->isHidden());

        // The hover view reveals the edit button.
        auto cell = designCell(1);
        auto hover = cell->assetHoverView.lock();
        auto edit = cell->assetEditButton.lock();
        EXPECT_TRUE(edit->isHidden());
        ASSERT_EQ(hover->trackingAreas().size(), 1u);
        EXPECT_EQ(hover->trackingAreas()[0]->rect, hover->frame());
        auto event = plat::Event::mouse(plat::EventType::MouseEntered, {0, 0}, nullptr);
        hover->mouseEntered(*event);
        EXPECT_FALSE(edit->isHidden());
        hover->mouseExited(*event);
        EXPECT_TRUE(edit->isHidden());

        // The warning comes after the table's cells are laid out.
        EXPECT_TRUE(controller->warningView.lock()->isHidden());
        plat::DispatchQueue::main()->async([&, cell] {
            EXPECT_EQ(controller->tableBottomIndent.lock()->constant, 76.0);
            EXPECT_FALSE(controller->warningView.lock()->isHidden());
            ASSERT_TRUE(controller->view()->window()->savePNG(png));
            size = controller->view()->window()->frame().size;

            // Renaming "same" to a name another layer's asset has appends "-1"; the rows are
            // paired again by the new names.
            auto field = cell->assetTextField.lock();
            EXPECT_FALSE(field->isEditable());
            cell->editAction(nullptr);
            EXPECT_TRUE(field->isEditable());
            field->setStringValue("logo");
            field->endEditing();
            EXPECT_FALSE(field->isEditable());
            EXPECT_EQ(controller->localAssets[1]->name, "logo-1");
            EXPECT_FALSE(row("logo-1")->remoteAsset);
            controller->skipAction(nullptr);
        });
    });
    ASSERT_EQ(outcome.calls, 1);

    // ImageMagick reads the picture at the window's size: the warning view is white inside and
    // has its light grey border at the edge.
    EXPECT_EQ(run("identify -format %wx%h " + shellQuote(png)),
              std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    const auto warning = controller->warningView.lock()->frame();
    const int top = int(plat::Window::kTitleBarHeight + warning.minY());
    EXPECT_EQ(orvtest::pngPixel(png, int(warning.minX()) + 30, top + 4), "255,255,255,255");
    EXPECT_EQ(orvtest::pngPixel(png, int(warning.minX()) + 30, top), "170,170,170,255");
    EXPECT_EQ(orvtest::pngPixel(png, int(warning.minX()), top + 30), "170,170,170,255");
}

}  // namespace
