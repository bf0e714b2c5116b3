#pragma once
// The independent readers of our PDF documents: pdfinfo for the page, pdftoppm for its pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/Process.h"
#include "graphics/Image.h"

namespace pictavotest {

struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int x, int y) const {
        std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline std::string scratchPath(const std::string& name) {
    return std::string(std::getenv("HOME")) + "/" + name;
}

inline std::string writePdf(const plat::Bytes& bytes, const std::string& name) {
    std::string path = scratchPath(name + ".pdf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// pdfinfo's fields with their runs of spaces folded to one: "Pages: 1", "Page size: 100 x 50 pts".
inline std::string pdfInfo(const plat::Bytes& bytes) {
    auto run = plat::runProcess("pdfinfo", {writePdf(bytes, "info")});
    EXPECT_TRUE(run && run->exitStatus == 0) << (run ? run->errorOutput : "pdfinfo did not start");
    return run ? std::regex_replace(run->output, std::regex(": +"), ": ") : "";
}

// The page at 72 dots per inch: one pixel per point.
inline Pixels rasterise(const plat::Bytes& bytes, const std::string& name = "page") {
    std::string pdf = writePdf(bytes, name);
    std::string prefix = scratchPath(name);
    auto run = plat::runProcess("pdftoppm", {"-r", "72", "-singlefile", pdf, prefix});
    Pixels out;
    if (!run || run->exitStatus != 0) {
        ADD_FAILURE() << "pdftoppm failed: " << (run ? run->errorOutput : "did not start");
        return out;
    }
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> out.width >> out.height >> maxValue;
    in.get();
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
    EXPECT_EQ(magic, "P6");
    return out;
}

}  // namespace pictavotest
