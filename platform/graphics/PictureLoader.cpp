/*
 * Runs picture decoding on background queues and delivers the result on the main queue. A
 * PictureSource carries a path or shared bytes, and decodePicture picks the PNG or PDF decoder by
 * its format, taking the bytes first when both are set. loadPicture passes that choice as the work
 * of loadPictureWith, which hops from a picture queue to the main queue.
 */
#include "graphics/PictureLoader.h"

#include <atomic>

#include "dispatch/Dispatch.h"
#include "graphics/PDFPicture.h"

namespace plat {

PictureSource PictureSource::file(std::string path, PictureKind kind, Format format) {
    PictureSource s;
    s.path = std::move(path);
    s.kind = kind;
    s.format = format;
    return s;
}

PictureSource PictureSource::data(Bytes bytes, PictureKind kind, Format format) {
    PictureSource s;
    s.bytes = std::make_shared<const Bytes>(std::move(bytes));
    s.kind = kind;
    s.format = format;
    return s;
}

Picture decodePicture(const PictureSource& source) {
    if (source.format == PictureSource::Format::pdf) {
        if (source.bytes) return renderPDF(*source.bytes, source.kind);
        return source.path.empty() ? Picture::unreadable() : renderPDFFile(source.path, source.kind);
    }
    if (source.bytes) return decodePNG(*source.bytes, source.kind);
    return source.path.empty() ? Picture::unreadable() : decodePNGFile(source.path, source.kind);
}

namespace {

// Two serial queues taken in turn.
const std::shared_ptr<DispatchQueue>& pictureQueue() {
    // Allocated once and never deleted, so no queue is destroyed at process exit. The counter is
    // atomic because loads may start on different threads.
    static auto* queues = new std::shared_ptr<DispatchQueue>[2]{DispatchQueue::serial("io.orvelt.pictures.1"),
                                                               DispatchQueue::serial("io.orvelt.pictures.2")};
    static std::atomic<unsigned> next{0};
    return queues[next.fetch_add(1) % 2];
}

}  // namespace

void loadPictureWith(std::function<Picture()> work, std::function<void(Picture)> done) {
    pictureQueue()->async([work = std::move(work), done = std::move(done)]() mutable {
        // An empty work still yields an unreadable picture, so the caller hears back.
        Picture picture = work ? work() : Picture::unreadable();
        DispatchQueue::main()->async([done = std::move(done), picture = std::move(picture)]() mutable {
            if (done) done(std::move(picture));
        });
    });
}

void loadPicture(PictureSource source, std::function<void(Picture)> done) {
    loadPictureWith([source = std::move(source)] { return decodePicture(source); }, std::move(done));
}

}  // namespace plat
