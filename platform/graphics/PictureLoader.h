#pragma once
// Pictures from outside are decoded off the main thread and handed back to it: a view shows its
// placeholder meanwhile, and drops the picture when it no longer shows what asked for it.
#include <functional>
#include <memory>
#include <string>

#include "graphics/PictureDecoder.h"

namespace plat {

// A picture to decode: a file, or bytes, in PNG or PDF.
struct PictureSource {
    enum class Format { png, pdf };
    std::string path;
    std::shared_ptr<const Bytes> bytes;
    Format format = Format::png;
    PictureKind kind = PictureKind::preview;

    static PictureSource file(std::string path, PictureKind kind, Format format = Format::png);
    static PictureSource data(Bytes bytes, PictureKind kind, Format format = Format::png);
};

// The bounded decoder of the source's format (off the main thread).
Picture decodePicture(const PictureSource& source);

// Runs `work` on one of the pictures' queues (at most two decodes at once, so that a page of
// pictures costs the memory of two), then `done` with its result on the main queue.
void loadPictureWith(std::function<Picture()> work, std::function<void(Picture)> done);
// The same for one source.
void loadPicture(PictureSource source, std::function<void(Picture)> done);

}  // namespace plat
