#pragma once
// The one way a picture from outside (a design's preview, layer and document pictures, exported
// assets, overlay and brand pictures) becomes an image: its width, height and pixel count are read
// from the file's header and checked against its kind's caps before a byte is decoded, and the
// decoder itself is held to the same sizes. Decoding from outside never runs on the main thread
// (test builds fail a test that does); PictureLoader brings the result back to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/Image.h"

namespace plat {

// Where a picture comes from: each kind has its caps and its name in the log. `resource` is the
// application's own (its bundle's pictures, the pictures it draws itself): it may be decoded on the
// main thread. `canvasLayer` is a layer picture the design page's canvas draws as it renders, on
// the main thread, where the canvas and the layer tree it reads live: the one picture from outside
// still decoded there, bounded like every other.
enum class PictureKind { preview, layer, canvasLayer, asset, overlay, brand, exportPreview, resource };
const char* pictureKindName(PictureKind kind);

struct PictureCaps {
    std::size_t fileBytes = 0;    // a PNG file (or the bytes handed over)
    std::uint32_t maxSide = 0;    // pixels a side
    std::uint64_t maxPixels = 0;  // width x height
};
// A picture at most 32,767 pixels a side (cairo's limit) and 2^26 pixels (256 MiB decoded), from a
// PNG of at most 64 MiB, whatever its kind.
PictureCaps pictureCaps(PictureKind kind);

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// What a decode gave: the image, or no image because the bytes are no picture we read
// (unreadable), or because the picture is over its kind's caps or took too long (refused, shown as
// such and logged once, with `refusal` saying why).
struct Picture {
    enum class Status { decoded, unreadable, refused };
    Status status = Status::unreadable;
    Image image;
    std::string refusal;
    bool decoded() const { return status == Status::decoded; }
    bool refused() const { return status == Status::refused; }

    static Picture unreadable() { return {}; }
    static Picture made(Image image);
};

// The width and height a PNG's header announces (its signature, then IHDR as the first chunk, as
// libpng requires); nothing when the bytes start no PNG.
std::optional<PixelSize> pngHeaderSize(const std::uint8_t* bytes, std::size_t size);
// The same from the first bytes of a regular file (a named pipe or device is never waited on).
std::optional<PixelSize> pngFileHeaderSize(const std::string& path);

// Decodes a PNG into a premultiplied ARGB32 image (size in points = pixels). `source` names it in
// the log line of a refusal (a path, a design id); empty says only the kind.
Picture decodePNG(const Bytes& png, PictureKind kind, std::string_view source = {});
// The same from a regular file of at most the kind's file cap.
Picture decodePNGFile(const std::string& path, PictureKind kind);

// How a refusal is told: one log line per refused input (a file by its path, size and time, bytes
// by their content) for the life of the process, so that a row shown again logs nothing new.
// Also checks that a picture from outside is not decoded on the main thread. For the decoders.
namespace picturecheck {
void offMainThread(PictureKind kind, std::string_view what);
Picture refused(PictureKind kind, std::string_view source, std::string_view identity, const std::string& why);
// What identifies the file at `path` now (its device, inode, size and change time).
std::string fileIdentity(const std::string& path);
std::string bytesIdentity(const std::uint8_t* bytes, std::size_t size);
}  // namespace picturecheck

}  // namespace plat
