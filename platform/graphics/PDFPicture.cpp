#include "graphics/PDFPicture.h"

#include <cairo.h>
#include <gio/gio.h>
#include <poppler.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"

// Processor time of the thread that draws, from when it was made: a render's cost is the work
// its PDF asks for, the same on a busy machine as on an idle one (real time would refuse a large
// drawing whenever the user's machine is busy building). Made and asked on the drawing thread.
class OrvRenderBudget {
public:
    explicit OrvRenderBudget(double seconds) : limit_(seconds), start_(seconds_(CLOCK_THREAD_CPUTIME_ID)) {}
    bool spent() const { return seconds_(CLOCK_THREAD_CPUTIME_ID) - start_ > limit_; }
    static double seconds_(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

private:
    double limit_;
    double start_;
};

// A memory stream whose reads fail once its render's time is up: poppler reads the document's
// bytes through it as it draws (forms and content streams included), so a page past its time
// reads as ended and the drawing stops soon after. Defined at file level: GObject's type macros
// name their functions from these names.
struct OrvBoundedPDFStream {
    GMemoryInputStream parent;
    const OrvRenderBudget* budget;
    std::atomic<bool>* timedOut;
};
struct OrvBoundedPDFStreamClass {
    GMemoryInputStreamClass parentClass;
};
G_DEFINE_TYPE(OrvBoundedPDFStream, orv_bounded_pdf_stream, G_TYPE_MEMORY_INPUT_STREAM)

static gssize orv_bounded_pdf_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                          GError** error) {
    auto* self = reinterpret_cast<OrvBoundedPDFStream*>(stream);
    if (self->budget && self->budget->spent()) {
        if (self->timedOut) self->timedOut->store(true);
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the render's time is up");
        return -1;
    }
    return G_INPUT_STREAM_CLASS(orv_bounded_pdf_stream_parent_class)->read_fn(stream, buffer, count, cancellable, error);
}

static void orv_bounded_pdf_stream_class_init(OrvBoundedPDFStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = orv_bounded_pdf_stream_read;
}

static void orv_bounded_pdf_stream_init(OrvBoundedPDFStream* self) {
    self->timedOut = nullptr;
    self->budget = nullptr;
}

namespace plat {

PDFRenderLimits pdfRenderLimits(PictureKind kind) {
    PDFRenderLimits limits;
    // The application's own export of a layer may be a large drawing; it draws with a spinner.
    if (kind == PictureKind::exportPreview) {
        limits.fileBytes = std::size_t(64) << 20;
        limits.content.decodedBytes = std::size_t(64) << 20;
        limits.content.operations = 4'000'000;
        limits.content.picturePixels = std::uint64_t(1) << 26;
        limits.drawingOperations = 4'000'000;
        limits.seconds = 10;
        limits.maxPixelsPerSide = 8192;
    }
    return limits;
}

namespace {

// poppler sets up its process-wide settings with the first document; two first documents at once
// would race there.
std::mutex gDocumentMutex;

template <class T>
struct GUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct RenderState {
    explicit RenderState(double seconds) : budget(seconds) {}
    OrvRenderBudget budget;
    std::uint64_t operationCap = 0;
    std::uint64_t operations = 0;
    std::atomic<bool> timedOut{false};
    bool tooManyOperations = false;
    cairo_surface_t* target = nullptr;
    bool finished = false;
};

// After every drawing operation that reaches the page: past the cap or the time, the page's
// surface is finished, so every later operation draws nothing. The thread's clock is asked every
// 64th operation: asking costs a system call, and a page may hold millions of them.
void countOperation(cairo_surface_t*, cairo_surface_t*, void* data) {
    auto* state = static_cast<RenderState*>(data);
    if (state->finished) return;
    ++state->operations;
    if (state->operations > state->operationCap) state->tooManyOperations = true;
    if (state->operations % 64 == 0 && state->budget.spent()) state->timedOut = true;
    if (state->tooManyOperations || state->timedOut) {
        state->finished = true;
        cairo_surface_finish(state->target);
    }
}

GPtr<PopplerDocument> openDocument(const std::shared_ptr<const Bytes>& bytes, const OrvRenderBudget* budget,
                                   std::atomic<bool>* timedOut) {
    auto* stream = static_cast<OrvBoundedPDFStream*>(g_object_new(orv_bounded_pdf_stream_get_type(), nullptr));
    stream->budget = budget;
    stream->timedOut = timedOut;
    GBytes* data = g_bytes_new(bytes->data(), bytes->size());
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), data);
    g_bytes_unref(data);
    GError* error = nullptr;
    PopplerDocument* document = nullptr;
    {
        std::lock_guard lock(gDocumentMutex);
        document = poppler_document_new_from_stream(G_INPUT_STREAM(stream), goffset(bytes->size()), nullptr, nullptr, &error);
    }
    if (error) g_error_free(error);
    // The document keeps its own reference to the stream.
    g_object_unref(stream);
    return GPtr<PopplerDocument>(document);
}

GPtr<PopplerPage> firstPage(PopplerDocument* document, Size* size) {
    if (!document || poppler_document_get_n_pages(document) < 1) return {};
    GPtr<PopplerPage> page(poppler_document_get_page(document, 0));
    if (!page) return {};
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // A media box number too long for a double reads as infinity: no size to draw at.
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return {};
    *size = {width, height};
    return page;
}

// What a render gave, as the caller waiting on it sees it.
struct RenderJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Picture picture;
    std::string refusal;  // a cut render's reason
    // The drawing thread's processor clock and its reading when the render began, for the waiter.
    bool started = false;
    clockid_t clock{};
    double startSeconds = 0;
};

std::string secondsText(double seconds) {
    std::string text = std::to_string(seconds);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void render(const std::shared_ptr<const Bytes>& bytes, const PDFRenderLimits& limits, RenderJob& job) {
    {
        std::lock_guard lock(job.mutex);
        job.started = pthread_getcpuclockid(pthread_self(), &job.clock) == 0;
        if (job.started) job.startSeconds = OrvRenderBudget::seconds_(job.clock);
    }
    RenderState state(limits.seconds);
    state.operationCap = limits.drawingOperations;
    Picture picture;
    std::string refusal;
    auto document = openDocument(bytes, &state.budget, &state.timedOut);
    Size page;
    auto pdfPage = firstPage(document.get(), &page);
    if (pdfPage) {
        const double scale = std::min(limits.scale, double(limits.maxPixelsPerSide) / std::max(page.width, page.height));
        const int pixelWidth = std::max(1, int(page.width * scale + 0.5));
        const int pixelHeight = std::max(1, int(page.height * scale + 0.5));
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
        if (cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
            state.target = target;
            cairo_surface_t* observer = cairo_surface_create_observer(target, CAIRO_SURFACE_OBSERVER_NORMAL);
            cairo_surface_observer_add_fill_callback(observer, countOperation, &state);
            cairo_surface_observer_add_stroke_callback(observer, countOperation, &state);
            cairo_surface_observer_add_paint_callback(observer, countOperation, &state);
            cairo_surface_observer_add_mask_callback(observer, countOperation, &state);
            cairo_surface_observer_add_glyphs_callback(observer, countOperation, &state);
            cairo_t* cr = cairo_create(observer);
            cairo_scale(cr, scale, scale);
            poppler_page_render(pdfPage.get(), cr);
            cairo_destroy(cr);
            cairo_surface_finish(observer);
            cairo_surface_destroy(observer);
            if (state.tooManyOperations) {
                refusal = "more than " + std::to_string(limits.drawingOperations) + " drawing operations";
            } else if (state.timedOut || state.budget.spent()) {
                refusal = "not drawn within " + secondsText(limits.seconds) + " s";
            } else {
                cairo_surface_flush(target);
                picture = Picture::made(Image::fromSurface(target, scale));
                // The page's own size, not the whole pixels it was drawn into.
                if (picture.decoded()) picture.image.setSize(page);
            }
        }
        cairo_surface_destroy(target);
    } else if (state.timedOut) {
        refusal = "not read within " + secondsText(limits.seconds) + " s";
    }
    pdfPage.reset();
    document.reset();
    std::lock_guard lock(job.mutex);
    job.picture = std::move(picture);
    job.refusal = std::move(refusal);
    job.finished = true;
    job.done.notify_all();
}

Picture renderChecked(const Bytes& pdf, PictureKind kind, std::string_view source, std::string_view identity,
                      const PDFRenderLimits& limits) {
    if (pdf.empty()) return Picture::unreadable();
    if (pdf.size() > limits.fileBytes)
        return picturecheck::refused(kind, source, identity,
                                     std::to_string(pdf.size()) + " bytes of PDF, more than " + std::to_string(limits.fileBytes));
    const pdfscan::Verdict verdict = pdfscan::scan(pdf.data(), pdf.size(), limits.content);
    if (!verdict.admitted) return picturecheck::refused(kind, source, identity, "a PDF with " + verdict.refusal);
    // The render runs on a worker of its own, so that this wait ends whatever poppler does. The
    // render keeps to its processor time itself; one that has not noticed it a quarter of a second
    // past it (drawing inside a transparency group reaches no check until the group ends) is given
    // up by its drawing thread's clock, and one that waits rather than works (behind another
    // document's first reading, or on a machine far busier than its processors) after three times
    // its time in real time. A render given up goes on alone until the bytes it reads end, its
    // result unused.
    auto job = std::make_shared<RenderJob>();
    auto bytes = std::make_shared<const Bytes>(pdf);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(3 * limits.seconds + 1));
    DispatchQueue::global(QoS::UserInitiated)->async([job, bytes, limits] { render(bytes, limits, *job); });
    std::unique_lock lock(job->mutex);
    bool finished = false;
    while (!(finished = job->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return job->finished; }))) {
        if (std::chrono::steady_clock::now() > giveUp) break;
        if (job->started && OrvRenderBudget::seconds_(job->clock) - job->startSeconds > limits.seconds + 0.25) break;
    }
    if (!finished) return picturecheck::refused(kind, source, identity, "a PDF not drawn within " + secondsText(limits.seconds) + " s");
    if (!job->refusal.empty()) return picturecheck::refused(kind, source, identity, "a PDF " + job->refusal);
    return std::move(job->picture);
}

std::optional<Bytes> readPDF(const std::string& path, std::size_t cap, bool* tooLarge) {
    auto bytes = fs::readRegularFile(path, cap);
    if (!bytes) {
        struct stat st {};
        *tooLarge = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > cap;
    }
    return bytes;
}

}  // namespace

Picture renderPDF(const Bytes& pdf, PictureKind kind, std::string_view source) {
    return renderPDF(pdf, kind, source, pdfRenderLimits(kind));
}

Picture renderPDF(const Bytes& pdf, PictureKind kind, std::string_view source, const PDFRenderLimits& limits) {
    picturecheck::offMainThread(kind, source.empty() ? std::string_view("PDF bytes") : source);
    return renderChecked(pdf, kind, source, picturecheck::bytesIdentity(pdf.data(), pdf.size()), limits);
}

Picture renderPDFFile(const std::string& path, PictureKind kind) {
    picturecheck::offMainThread(kind, path);
    const PDFRenderLimits limits = pdfRenderLimits(kind);
    bool tooLarge = false;
    auto bytes = readPDF(path, limits.fileBytes, &tooLarge);
    if (!bytes) {
        if (tooLarge)
            return picturecheck::refused(kind, path, picturecheck::fileIdentity(path),
                                         "a PDF of more than " + std::to_string(limits.fileBytes) + " bytes");
        return Picture::unreadable();
    }
    return renderChecked(*bytes, kind, path, picturecheck::fileIdentity(path), limits);
}

std::optional<Size> pdfPageSize(const std::string& path, PictureKind kind) {
    picturecheck::offMainThread(kind, path);
    const PDFRenderLimits limits = pdfRenderLimits(kind);
    bool tooLarge = false;
    auto bytes = readPDF(path, limits.fileBytes, &tooLarge);
    if (!bytes || bytes->empty()) return std::nullopt;
    const pdfscan::Verdict verdict = pdfscan::scan(bytes->data(), bytes->size(), limits.content);
    if (!verdict.admitted) {
        picturecheck::refused(kind, path, picturecheck::fileIdentity(path), "a PDF with " + verdict.refusal);
        return std::nullopt;
    }
    std::atomic<bool> timedOut{false};
    // Read on this thread, which its budget measures.
    const OrvRenderBudget budget(limits.seconds);
    auto document = openDocument(std::make_shared<const Bytes>(std::move(*bytes)), &budget, &timedOut);
    Size size;
    if (!firstPage(document.get(), &size)) return std::nullopt;
    return size;
}

}  // namespace plat
