#pragma once
// The one way a PDF from outside (an asset's PDF, a design's PDF export) becomes a picture: poppler
// draws its first page only after the pre-scan (PDFScan) has admitted the file, and the drawing
// itself is held to a count of drawing operations and to a time, past which the page's surface
// takes no more drawing and the document's bytes read as ended; a render cut short, or not done by
// its time, is refused (never a partial picture). Never on the main thread, as for PictureDecoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/Geometry.h"
#include "graphics/PDFScan.h"
#include "graphics/PictureDecoder.h"

namespace plat {

struct PDFRenderLimits {
    std::size_t fileBytes = std::size_t(32) << 20;
    pdfscan::Limits content;
    // Drawing operations (fills, strokes, paints, masks, glyph runs) reaching the page.
    std::uint64_t drawingOperations = 1'000'000;
    // The whole render, reading the document included, in seconds of the drawing thread's
    // processor time; a render that waits instead is given up after three times that (and a
    // second) of real time.
    double seconds = 3;
    double scale = 2;                       // pixels per point
    std::uint32_t maxPixelsPerSide = 2048;  // fewer pixels per point for a larger page
};
PDFRenderLimits pdfRenderLimits(PictureKind kind);

// The first page drawn at the limits' scale (fewer pixels for a page larger than maxPixelsPerSide
// at that scale); the image's size is the page's size in points. `source` names the input in the
// log line of a refusal.
Picture renderPDF(const Bytes& pdf, PictureKind kind, std::string_view source = {});
Picture renderPDF(const Bytes& pdf, PictureKind kind, std::string_view source, const PDFRenderLimits& limits);
// The same from a regular file of at most the limits' file size.
Picture renderPDFFile(const std::string& path, PictureKind kind);

// The first page's size in points of a PDF the pre-scan admits; nothing is drawn.
std::optional<Size> pdfPageSize(const std::string& path, PictureKind kind);

}  // namespace plat
