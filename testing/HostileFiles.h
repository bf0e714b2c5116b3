#pragma once
// Pictures and PDFs small on disk that ask a decoder for far more than they weigh, made here
// quickly (repeated compressed blocks rather than compressing it all), for the tests of the bounded
// decoders and of the windows that show such files.
#include <cstdint>
#include <string>
#include <vector>

namespace orvtest {

using FileBytes = std::vector<std::uint8_t>;

// A zlib stream of `count` copies of `unit`, with its true checksum, made in a few milliseconds
// whatever its inflated size.
FileBytes deflatedRepeat(const std::string& unit, std::uint64_t count);

// A PNG of one IDAT whose rows (filter bytes included) inflate from `idat`, with `chunks` (type and
// data: "PLTE", "tRNS"...) before it.
struct PNGChunk {
    std::string type;
    FileBytes data;
};
FileBytes pngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const FileBytes& idat,
                  bool interlaced = false, const std::vector<PNGChunk>& chunks = {});
// A PNG of width x height pixels all of `pixel` (its bytes as the colour type stores one), plain or
// interlaced (Adam7).
FileBytes uniformPNG(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const FileBytes& pixel,
                     bool interlaced = false, const std::vector<PNGChunk>& chunks = {});
// A one-bit grey PNG of width x height black pixels: 20,000 x 20,000 is about 48 KB and 400 million
// pixels (1.6 GB as a bitmap).
FileBytes blackPNG(std::uint32_t width, std::uint32_t height);

// A one-page PDF of width x height points whose content stream is `content`, flate-compressed
// unless `compress` is false; `extraObjects` are written as objects 5, 6, ... ("<< ... >>" or
// "<< ... >>\nstream\n...\nendstream") and `resources` is the page's resource dictionary.
FileBytes pdfFile(const FileBytes& content, bool compress = true, double width = 20, double height = 20,
                  const std::vector<std::string>& extraObjects = {}, const std::string& resources = "<< >>");
FileBytes pdfFile(const std::string& content, bool compress = true, double width = 20, double height = 20,
                  const std::vector<std::string>& extraObjects = {}, const std::string& resources = "<< >>");
// A PDF whose page fills `count` rectangles (5,000,000: about 60 KB on disk).
FileBytes rectanglesPDF(std::uint64_t count);
// A PDF whose content stream inflates to `count` NUL bytes (1 GiB from about 1 MB).
FileBytes zerosPDF(std::uint64_t count);

// Writes bytes to a file (owner-only); false when it cannot.
bool writeFileBytes(const std::string& path, const FileBytes& bytes);

}  // namespace orvtest
