// Shadows in PDF documents: rasterised at the density the document asks for, over what was drawn
// rather than the whole page. pdfimages reads the masks back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/Process.h"
#include "graphics/BitmapContext.h"

using namespace plat;

namespace {

struct Mask {
    int width = 0, height = 0, pixelsPerInch = 0;
};

// The soft masks of the document, as pdfimages lists them.
std::vector<Mask> masks(const Bytes& pdf) {
    std::string path = std::string(std::getenv("HOME")) + "/shadow.pdf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
    auto run = runProcess("pdfimages", {"-list", path});
    EXPECT_TRUE(run && run->exitStatus == 0);
    std::vector<Mask> found;
    std::istringstream lines(run ? run->output : "");
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, number, type, color, comp, bpc, enc, interp, object, id;
        Mask m;
        if (fields >> page >> number >> type >> m.width >> m.height >> color >> comp >> bpc >> enc >>
                interp >> object >> id >> m.pixelsPerInch &&
            type == "smask")
            found.push_back(m);
    }
    return found;
}

Bytes shadowedSquare(Size page, double pixelsPerPoint) {
    PDFContext pdf(page, pixelsPerPoint);
    GraphicsContext& ctx = pdf.context();
    ctx.setShadow({3, -3}, 2, Color::black());
    ctx.setFillColor(Color::red());
    ctx.fillRect({10, 10, 20, 20});
    return pdf.finish();
}

}  // namespace

TEST(PDFShadows, MasksAtTheAskedDensityCoverWhatWasDrawn) {
    auto once = masks(shadowedSquare({100, 100}, 1));
    auto twice = masks(shadowedSquare({100, 100}, 2));
    ASSERT_EQ(once.size(), 1u);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(once[0].pixelsPerInch, 72);
    EXPECT_EQ(twice[0].pixelsPerInch, 144);
    // The square, its blur and a margin: far less than the page.
    EXPECT_GT(once[0].width, 20);
    EXPECT_LT(once[0].width, 50);

    // A page far larger than the drawing does not make a larger mask.
    auto large = masks(shadowedSquare({10000, 10000}, 2));
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].width, twice[0].width);
    EXPECT_EQ(large[0].height, twice[0].height);
}
