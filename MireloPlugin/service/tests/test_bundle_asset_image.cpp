/*
 * Checks how getAssetImageFor picks a picture for a layer out of an item's assets folder, and how
 * PDF files and bytes become images. The tests first write PNG or PDF files into that folder
 * through the fixture, then ask for an image and look at its size and pixels. The image requests
 * go through fixture helpers that run the decoder on another thread and hand the result back.
 */
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "graphics/PDFPicture.h"
#include "model/Layer.h"
#include "service/BundleAssetImage.h"
#include "service/BundleItem.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

class AssetImageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on the folder
    // being there.
    void SetUp() override { ASSERT_TRUE(plat::fs::createDirectory(assets, true)); }

    // The assertion only leaves this helper when the write fails; the calling test carries on and
    // reports the missing image later.
    void writePNG(const std::string& name, double side) {
        plat::Image image = plat::Image::blank(plat::Size{side, side});
        ASSERT_TRUE(image.writePNG(assets + "/" + name));
    }
    // A one-page red PDF of 20 x 10 points (unless told otherwise), drawn by cairo's PDF writer.
    void writePDF(const std::string& name, double width = 20, double height = 10) {
        std::string path = assets + "/" + name;
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        // The context holds a reference to the surface, so both have to be released before cairo
        // finishes the PDF. A test that read the file earlier could find it incomplete.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The decoders are kept off the main thread: each call runs on a thread of its own.
    plat::Image assetImage(const LayerPtr& l) {
        plat::Image image;
        // The lambda fills a local by reference, so the helper depends on offMainThread returning
        // only after the call is done.
        orvtest::offMainThread([&] { image = getAssetImageFor(item, *l); });
        return image;
    }
    static plat::Image pdfFile(const std::string& path) {
        plat::Image image;
        orvtest::offMainThread([&] { image = plat::renderPDFFile(path, plat::PictureKind::asset).image; });
        return image;
    }
    static plat::Image pdfData(const plat::Data& bytes) {
        plat::Image image;
        orvtest::offMainThread([&] { image = plat::renderPDF(bytes, plat::PictureKind::asset).image; });
        return image;
    }
    LayerPtr layer(std::optional<std::string> name) {
        auto l = std::make_shared<Layer>();
        l->originalName = std::move(name);
        return l;
    }

    // Members are built in the order they are declared: the temporary home has to exist before the
    // assets path below is worked out.
    orvtest::TempHome home;
    MireloBundleItem item{"v1", "Home",       "b",          std::nullopt, std::nullopt, std::nullopt,
                          "1",  std::nullopt, std::nullopt, std::nullopt, "ready",      ORVPlatrofmType::iOS};
    // Dereferenced without a check, so the item above must keep an id that yields a path.
    std::string assets = *item.assetsPath();
};

}  // namespace

TEST_F(AssetImageTest, FirstVariantThatLoadsWins) {
    writePNG("icon@2x.png", 8);
    writePDF("icon.pdf");
    plat::Image image = assetImage(layer("icon"));
    ASSERT_TRUE(image);
    // The width tells the two files apart: the PNG is 8 pixels wide, while the 20 point PDF would
    // come out 40 wide.
    EXPECT_EQ(image.pixelWidth(), 8) << "the 2x PNG, not the PDF";

    // A 1x file that is no image is passed over; the PDF serves when no PNG loads.
    ASSERT_TRUE(plat::fs::writeAtomically(assets + "/icon.png", std::string_view("not a png")));
    EXPECT_EQ(assetImage(layer("icon")).pixelWidth(), 8);
    plat::fs::removeItem(assets + "/icon@2x.png");
    plat::Image pdf = assetImage(layer("icon"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf.size(), (plat::Size{20, 10}));
    // Two pixels are drawn per point, so 20 points give 40 pixels while size() stays in points.
    EXPECT_EQ(pdf.pixelWidth(), 40);
    EXPECT_EQ(pdf.pixel(5, 5), (plat::RGBA8{255, 0, 0, 255}));
}

TEST_F(AssetImageTest, NoNameOrUnsafeNameGivesNothing) {
    writePNG("icon.png", 4);
    // This is the file that the name "." would lead to once ".png" is added. Like sub/x.png below,
    // it exists, so an empty result comes from refusing the name and not from a missing file.
    writePNG("..png", 4);
    ASSERT_TRUE(plat::fs::createDirectory(assets + "/sub", true));
    writePNG("sub/x.png", 4);
    for (auto name : {std::optional<std::string>(), std::optional<std::string>("sub/x"),
                      std::optional<std::string>("."), std::optional<std::string>("")})
        EXPECT_FALSE(assetImage(layer(name))) << name.value_or("(none)");
    EXPECT_FALSE(assetImage(layer("missing")));
    // The counterpart to the refusals: a plain name in the same folder still loads.
    EXPECT_TRUE(assetImage(layer("icon")));
    EXPECT_FALSE(pdfFile(assets + "/icon.png"));
}

TEST_F(AssetImageTest, PDFBytesGiveTheirFirstPageAtThePagesOwnSize) {
    writePDF("odd.pdf", 20.25, 10);
    auto bytes = plat::fs::readFile(assets + "/odd.pdf");
    ASSERT_TRUE(bytes);
    plat::Image image = pdfData(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.size(), (plat::Size{20.25, 10})) << "not the whole pixels it was drawn into";
    // 20.25 points at two pixels each make 40.5, rounded up to 41 so that the page's edge is kept.
    EXPECT_EQ(image.pixelWidth(), 41);
    EXPECT_EQ(image.pixel(5, 5), (plat::RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(pdfFile(assets + "/odd.pdf").size(), image.size());
    const std::string text = "%PDF-1.4 not really";
    // The header alone looks like a PDF, but no document follows it.
    EXPECT_FALSE(pdfData(plat::Data(text.begin(), text.end())));
    EXPECT_FALSE(pdfData({}));
}

TEST_F(AssetImageTest, APageOfInfiniteSizeGivesNoImage) {
    // A media box number too long for a double: poppler reads the width as infinity.
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 1" +
                            std::string(400, '0') + " 10] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    ASSERT_TRUE(plat::fs::writeAtomically(assets + "/endless.pdf", pdf));
    auto r = plat::runProcess("/usr/bin/pdfinfo", {assets + "/endless.pdf"});
    // Confirms the premise first: 1 followed by 400 zeros is beyond the largest double, about
    // 1.8e308. If poppler read some finite width, the checks below would be testing something
    // else.
    ASSERT_TRUE(r && r->output.find("inf x 10 pts") != std::string::npos) << "poppler reads another size";
    EXPECT_FALSE(pdfData(plat::Data(pdf.begin(), pdf.end())));
    EXPECT_FALSE(pdfFile(assets + "/endless.pdf"));
}
