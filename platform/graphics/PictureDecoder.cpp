/*
 * Turns PNG bytes or files into images, holding them to size caps before pixel memory is
 * allocated. A file goes from its 24-byte header through the caps to a bounded read, then shares
 * decodeCheckedPNG with in-memory bytes, which checks again, runs libpng and premultiplies the
 * pixels in place. A Picture comes back decoded, refused with a reason, or unreadable. The shared
 * mutable state is the mutex-guarded set of refused inputs, which keeps a repeated refusal from
 * being logged each time.
 */
#include "graphics/PictureDecoder.h"

#include <cairo.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"

namespace plat {

// The names also go into the keys of refused(): layer and canvasLayer share one, so the same input
// refused as both is logged once.
const char* pictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::preview: return "design preview";
        case PictureKind::layer: return "layer picture";
        case PictureKind::canvasLayer: return "layer picture";
        case PictureKind::asset: return "asset picture";
        case PictureKind::overlay: return "overlay picture";
        case PictureKind::brand: return "brand picture";
        case PictureKind::exportPreview: return "export preview";
        case PictureKind::resource: return "resource picture";
    }
    return "picture";
}

namespace {
// The kind's name after "A" or "An", capitalised for the start of a log line.
std::string aKind(PictureKind kind) {
    const std::string name = pictureKindName(kind);
    const bool vowel = !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
    return (vowel ? "An " : "A ") + name;
}
}  // namespace

// Every kind gets the same caps: 64 MiB of file and 2^26 pixels. 8192 x 8192 meets the pixel cap
// exactly and takes 256 MiB at four bytes a pixel.
PictureCaps pictureCaps(PictureKind) {
    return {std::size_t(64) << 20, std::uint32_t(Image::kMaxPixelsPerSide), std::uint64_t(1) << 26};
}

Picture Picture::made(Image image) {
    Picture p;
    if (image) {
        p.status = Status::decoded;
        p.image = std::move(image);
    }
    return p;
}

// ---- checks shared by the decoders ----------------------------------------------------------------

namespace picturecheck {

namespace {
std::mutex gRefusedMutex;
std::unordered_set<std::string>& refusedInputs() {
    // Never freed, so a thread that refuses a picture while the process exits still finds the set
    // alive.
    static auto* inputs = new std::unordered_set<std::string>();
    return *inputs;
}
// Enough for every picture a session shows; past it the set starts again (a line may then repeat).
constexpr std::size_t kMaxRememberedRefusals = 4096;
}  // namespace

void offMainThread(PictureKind kind, std::string_view what) {
    if (kind == PictureKind::resource || kind == PictureKind::canvasLayer || !isMainThread()) return;
    fault("main-thread decode", aKind(kind) + " is decoded on the main thread: " + std::string(what));
}

// identity decides whether the input is new, while source is just the label in the log line. The
// reason is returned each time, logged or not.
Picture refused(PictureKind kind, std::string_view source, std::string_view identity, const std::string& why) {
    bool first = true;
    {
        std::lock_guard lock(gRefusedMutex);
        auto& inputs = refusedInputs();
        if (inputs.size() >= kMaxRememberedRefusals) inputs.clear();
        first = inputs.insert(std::string(pictureKindName(kind)) + "\n" + std::string(identity)).second;
    }
    if (first)
        log(aKind(kind) + (source.empty() ? "" : " (" + std::string(source) + ")") + " is refused: " + why);
    Picture p;
    p.status = Picture::Status::refused;
    p.refusal = why;
    return p;
}

// Device, inode, size and change time are part of the key, so a file rewritten at the same path
// counts as new input and is logged again. If stat fails, the path alone has to do.
std::string fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return path;
    return path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

std::string bytesIdentity(const std::uint8_t* bytes, std::size_t size) {
    // FNV-1a over the whole input: the same bytes handed over twice count as one input.
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return "bytes:" + std::to_string(size) + ":" + std::to_string(h);
}

}  // namespace picturecheck

// ---- the header -----------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kPNGHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
constexpr std::size_t kPNGHeaderBytes = 24;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

}  // namespace

// PNG puts IHDR first, so width and height sit at fixed offsets 16 and 20. No checksum is tested
// and a zero side passes; libpng rejects both later.
std::optional<PixelSize> pngHeaderSize(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < kPNGHeaderBytes || std::memcmp(bytes, kPNGHead, sizeof kPNGHead) != 0) return std::nullopt;
    return PixelSize{bigEndian32(bytes + 16), bigEndian32(bytes + 20)};
}

std::optional<PixelSize> pngFileHeaderSize(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. The type is checked on the
    // open descriptor, so it describes the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint8_t head[kPNGHeaderBytes];
    std::size_t got = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A read may be interrupted or come back short. A file that ends early leaves got below
        // 24, which pngHeaderSize turns down.
        while (got < sizeof head) {
            ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
    }
    ::close(fd);
    return pngHeaderSize(head, got);
}

// ---- decoding -------------------------------------------------------------------------------------

namespace {

// Why a size is over the caps, or nothing when it is within them.
std::optional<std::string> overCaps(PixelSize size, const PictureCaps& caps) {
    const std::string text = std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
    if (size.width > caps.maxSide || size.height > caps.maxSide)
        return text + ", more than " + std::to_string(caps.maxSide) + " a side";
    // Widened first: in 32 bits 65536 x 65536 would wrap to 0 and pass.
    if (std::uint64_t(size.width) * size.height > caps.maxPixels)
        return text + ", more than " + std::to_string(caps.maxPixels) + " in all";
    return std::nullopt;
}

// What libpng's callbacks share; reached through a pointer so that a long jump leaves it intact.
struct PNGRead {
    const Bytes* bytes = nullptr;
    std::size_t pos = 0;
    cairo_surface_t* surface = nullptr;
    std::vector<png_bytep> rows;
};

void readPNGBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* read = static_cast<PNGRead*>(png_get_io_ptr(png));
    // pos never passes the size, so the subtraction cannot wrap, whereas pos + length could.
    // png_error does not return, so the copy is not reached.
    if (length > read->bytes->size() - read->pos) png_error(png, "truncated");
    std::memcpy(out, read->bytes->data() + read->pos, length);
    read->pos += length;
}

void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

// RGBA bytes in place to cairo's premultiplied native-endian ARGB32.
void premultiplyRows(cairo_surface_t* surface, int width, int height) {
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        unsigned char* p = data + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x, p += 4) {
            const std::uint32_t a = p[3];
            auto mul = [a](std::uint32_t c) {
                // Rounded division by 255 without dividing: c = 200, a = 128 gives t = 25728, then
                // (100 + 25728) >> 8 = 100, against an exact 100.39.
                std::uint32_t t = c * a + 0x80;
                return ((t >> 8) + t) >> 8;
            };
            const std::uint32_t r = a == 255 ? p[0] : mul(p[0]);
            const std::uint32_t g = a == 255 ? p[1] : mul(p[1]);
            const std::uint32_t b = a == 255 ? p[2] : mul(p[2]);
            // The four bytes are read before they are overwritten, and v is copied as a whole
            // word, which gives the host byte order cairo expects.
            const std::uint32_t v = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(p, &v, 4);
        }
    }
}

// libpng into one ARGB32 surface (no second copy of the pixels). Null when libpng refuses the bytes.
cairo_surface_t* decodeWithLibpng(const Bytes& bytes, const PictureCaps& caps) {
    PNGRead read;
    read.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PNGRead* state = &read;
    // Errors libpng raises after this point land here. The jump runs no destructors, so the
    // surface is freed by hand; the rows belong to read, declared before the setjmp, and go when
    // the function returns.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (state->surface) cairo_surface_destroy(state->surface);
        return nullptr;
    }
    png_set_read_fn(png, state, readPNGBytes);
    // The library holds itself to the caps too, whatever a header said before it.
    png_set_user_limits(png, caps.maxSide, caps.maxSide);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // The user limits cap each side but not the pixel count. A failure here comes out as
    // unreadable, since decodeCheckedPNG has already refused headers over the caps.
    if (overCaps({width, height}, caps)) png_error(png, "over the caps");
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // These transformations bring every colour type to 8-bit RGBA: 1-bit grey is expanded to 8
    // bits, then to RGB, then given a 0xff alpha. The filler leaves pixels that already have alpha
    // alone. All must be set before png_read_update_info fixes the row format.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows will point into a surface of four bytes a pixel, so a longer row could be written
    // past its end.
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "unexpected row size");
    state->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    // Cairo reports failure through a surface in an error state, not null; state already holds it,
    // so the error exit releases it.
    if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) png_error(png, "no memory");
    unsigned char* data = cairo_image_surface_get_data(state->surface);
    const int stride = cairo_image_surface_get_stride(state->surface);
    state->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = data + std::size_t(y) * std::size_t(stride);
    png_read_image(png, state->rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    premultiplyRows(state->surface, int(width), int(height));
    // The pixels were written directly into cairo's memory, so cairo has to be told. The caller
    // owns the returned surface and must destroy it.
    cairo_surface_mark_dirty(state->surface);
    cairo_surface_t* out = state->surface;
    state->surface = nullptr;
    return out;
}

}  // namespace

namespace {

Picture decodeCheckedPNG(const Bytes& png, PictureKind kind, std::string_view source) {
    const PictureCaps caps = pictureCaps(kind);
    const auto size = pngHeaderSize(png.data(), png.size());
    if (!size) return Picture::unreadable();
    if (png.size() > caps.fileBytes)
        return picturecheck::refused(kind, source, picturecheck::bytesIdentity(png.data(), png.size()),
                                     std::to_string(png.size()) + " bytes, more than " + std::to_string(caps.fileBytes));
    if (auto why = overCaps(*size, caps))
        return picturecheck::refused(kind, source, picturecheck::bytesIdentity(png.data(), png.size()), *why);
    cairo_surface_t* surface = decodeWithLibpng(png, caps);
    if (!surface) return Picture::unreadable();
    Picture picture = Picture::made(Image::fromSurface(surface, 1.0));
    cairo_surface_destroy(surface);
    return picture;
}

}  // namespace

Picture decodePNG(const Bytes& png, PictureKind kind, std::string_view source) {
    picturecheck::offMainThread(kind, source.empty() ? std::string_view("PNG bytes") : source);
    return decodeCheckedPNG(png, kind, source);
}

Picture decodePNGFile(const std::string& path, PictureKind kind) {
    picturecheck::offMainThread(kind, path);
    const PictureCaps caps = pictureCaps(kind);
    // The header first: a refused picture costs 24 bytes of reading, not its whole file.
    const auto size = pngFileHeaderSize(path);
    if (!size) return Picture::unreadable();
    if (auto why = overCaps(*size, caps)) return picturecheck::refused(kind, path, picturecheck::fileIdentity(path), *why);
    auto bytes = fs::readRegularFile(path, caps.fileBytes);
    // An oversized file and an unreadable one both come back empty, so stat tells them apart and
    // the first is reported as refused.
    if (!bytes) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > caps.fileBytes)
            return picturecheck::refused(kind, path, picturecheck::fileIdentity(path),
                                         std::to_string(st.st_size) + " bytes, more than " + std::to_string(caps.fileBytes));
        return Picture::unreadable();
    }
    // The file may have changed since its header was read, so the caps are applied again to the
    // bytes that will be decoded. Going through decodePNG instead would repeat the main-thread
    // report.
    return decodeCheckedPNG(*bytes, kind, path);
}

}  // namespace plat
