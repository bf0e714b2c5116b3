/*
 * Resolves fonts by name or from a file into a shared Face record, then turns that record and a
 * size into a pango description. Names go through a cached fontconfig search. A file is read into
 * memory, parsed by FreeType, and registered with fontconfig as a sealed in-memory copy, so that
 * pango can find it by family. One mutex covers both routes, and the metrics come from
 * textsupport.
 */
#include "graphics/Font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pango.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "graphics/TextSupport.h"

namespace plat {

namespace {
// Guards the name cache, the shared FreeType library and the set of registered fonts. It is not
// recursive, so code that holds it must not call lookup or fromFile.
std::mutex gFontMutex;

std::string patternString(FcPattern* p, const char* object, int index = 0) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, index, &s) == FcResultMatch && s) return reinterpret_cast<const char*>(s);
    return {};
}

int patternInt(FcPattern* p, const char* object, int fallback) {
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

std::shared_ptr<Font::Face> faceFromPattern(FcPattern* p) {
    auto f = std::make_shared<Font::Face>();
    f->family = patternString(p, FC_FAMILY);
    f->postscriptName = patternString(p, FC_POSTSCRIPT_NAME);
    f->fullName = patternString(p, FC_FULLNAME);
    if (f->fullName.empty()) f->fullName = f->family;
    f->style = patternString(p, FC_STYLE);
    f->file = patternString(p, FC_FILE);
    double w = 0;
    // The weight is read as a double, then as an integer, and is regular if neither is there.
    // FcWeightToOpenType then maps fontconfig's scale to the CSS-like one, for example 80 to 400
    // and 200 to 700.
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) != FcResultMatch) w = patternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
    f->weight = FcWeightToOpenType(int(w));
    f->slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
    f->width = patternInt(p, FC_WIDTH, FC_WIDTH_NORMAL);
    return f;
}

// A font can carry several values for one name object, such as translations, so the index advances
// until fontconfig reports no further value.
bool hasName(FcPattern* p, const char* object, const std::string& name) {
    for (int i = 0;; ++i) {
        FcChar8* s = nullptr;
        if (FcPatternGetString(p, object, i, &s) != FcResultMatch) return false;
        if (name == reinterpret_cast<const char*>(s)) return true;
    }
}

// Fonts known to fontconfig whose given name object equals `name` exactly.
std::shared_ptr<Font::Face> findByName(const char* object, const std::string& name) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_STYLE, FC_FILE, FC_WEIGHT,
                                       FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    std::shared_ptr<Font::Face> found;
    // Fontconfig's own string matching is looser than equality, for instance in letter case, so
    // each candidate is checked again by hasName. The first exact match wins.
    for (int i = 0; set && i < set->nfont && !found; ++i)
        if (hasName(set->fonts[i], object, name)) found = faceFromPattern(set->fonts[i]);
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

std::shared_ptr<const Font::Face> lookup(const std::string& name) {
    std::lock_guard lock(gFontMutex);
    static std::map<std::string, std::shared_ptr<const Font::Face>> cache;
    // Misses are cached as null pointers too, so an unknown name costs the fontconfig searches
    // only once.
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const Font::Face> f = findByName(FC_POSTSCRIPT_NAME, name);
    if (!f) f = findByName(FC_FULLNAME, name);
    cache[name] = f;
    return f;
}

// Unlike Font::named, this never yields null: when the lookup fails, a hand-made face with no file
// still gives pango a family and weight to match.
std::shared_ptr<const Font::Face> systemFace(const char* ps, const char* family, int weight) {
    if (auto f = lookup(ps)) return f;
    auto f = std::make_shared<Font::Face>();
    f->family = family;
    f->postscriptName = ps;
    f->fullName = family;
    f->weight = weight;
    return f;
}
}  // namespace

Font::Font(std::shared_ptr<const Face> face, double size) : face_(std::move(face)), size_(size) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, face_->family.c_str());
    pango_font_description_set_weight(d, PangoWeight(face_->weight));
    pango_font_description_set_style(d, face_->slant == FC_SLANT_ITALIC    ? PANGO_STYLE_ITALIC
                                        : face_->slant == FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                           : PANGO_STYLE_NORMAL);
    PangoStretch stretch = PANGO_STRETCH_NORMAL;
    // Fontconfig widths collapse into four stretches: 75 and below is condensed, 87
    // semi-condensed, 113 stays normal, and 125 and above is expanded.
    if (face_->width <= FC_WIDTH_CONDENSED) stretch = PANGO_STRETCH_CONDENSED;
    else if (face_->width < FC_WIDTH_NORMAL) stretch = PANGO_STRETCH_SEMI_CONDENSED;
    else if (face_->width >= FC_WIDTH_EXPANDED) stretch = PANGO_STRETCH_EXPANDED;
    pango_font_description_set_stretch(d, stretch);
    // An absolute size is in device units and escapes pango's resolution scaling. With PANGO_SCALE
    // at 1024, size 13 becomes 13312.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    desc_ = std::shared_ptr<PangoFontDescription>(d, pango_font_description_free);
}

std::optional<Font> Font::named(const std::string& name, double pointSize) {
    if (name.empty()) return std::nullopt;
    auto face = lookup(name);
    if (!face) return std::nullopt;
    return Font(face, pointSize);
}

Font Font::systemFont(double s) {
    static auto face = systemFace("DejaVuSans", "DejaVu Sans", 400);
    return Font(face, s);
}

Font Font::boldSystemFont(double s) {
    static auto face = systemFace("DejaVuSans-Bold", "DejaVu Sans", 700);
    return Font(face, s);
}

Font Font::monospacedFont(double s) {
    static auto face = systemFace("DejaVuSansMono", "DejaVu Sans Mono", 400);
    return Font(face, s);
}

namespace {

// The bytes of a regular file of at most `cap` bytes, read through one descriptor: what is checked
// is what is used, whatever the path names a moment later.
std::optional<std::vector<unsigned char>> readFontFile(const std::string& path, std::size_t cap) {
    // O_NONBLOCK lets the open of a named pipe return at once, so that the file type check below
    // gets to reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    struct stat info {};
    // A regular file only: FreeType would wait on a named pipe and read a device without end.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) <= cap) {
        bytes.emplace(std::size_t(info.st_size));
        std::size_t got = 0;
        // A read may return less than asked or be interrupted by a signal, so it repeats until the
        // size from fstat is reached. If the file ends early or a read fails, the partial bytes
        // are dropped.
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got != bytes->size()) bytes.reset();
    }
    ::close(fd);
    return bytes;
}

// A sealed copy of checked bytes, kept open for the life of the process: fontconfig and pango open
// the font by a path, and this one leads to exactly these bytes. Empty when none can be made.
std::string sealedCopy(const std::vector<unsigned char>& bytes) {
    // Without MFD_ALLOW_SEALING the later F_ADD_SEALS call would fail.
    const int fd = ::memfd_create("orvelt-font", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // Seals go on only after the last write, since F_SEAL_WRITE forbids further ones. F_SEAL_SEAL
    // then fixes the set of seals itself.
    if (done != bytes.size() || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return {};
    }
    // The descriptor stays open on purpose: the path names it by number and would lead nowhere, or
    // to another file, once it was closed.
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

bool Font::isFontData(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size == 0 || size > kMaxFileBytes) return false;
    // A library of its own for each call keeps this check independent of gFontMutex and of the
    // instance in fromFile.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    const bool opened = FT_New_Memory_Face(library, bytes, FT_Long(size), 0, &face) == 0;
    if (opened) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return opened;
}

std::optional<Font> Font::fromFile(const std::optional<std::string>& path, double pointSize) {
    if (!path || path->empty()) return std::nullopt;
    auto bytes = readFontFile(*path, kMaxFileBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    std::shared_ptr<Face> face;
    {
        std::lock_guard lock(gFontMutex);
        // Created on first use under the lock and kept for the life of the process. If
        // initialisation fails it stays null, and each call returns nothing.
        static FT_Library library = [] {
            FT_Library l = nullptr;
            FT_Init_FreeType(&l);
            return l;
        }();
        FT_Face ft = nullptr;
        // FreeType reads from this buffer without copying it, so bytes must outlive the face,
        // which is released right after the query.
        if (!library || FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), 0, &ft) != 0) return std::nullopt;
        // The caller's path is recorded in the pattern, so filePath() reports it even though
        // fontconfig is later given the sealed copy's path.
        FcPattern* p = FcFreeTypeQueryFace(ft, reinterpret_cast<const FcChar8*>(path->c_str()), 0, nullptr);
        FT_Done_Face(ft);
        if (!p) return std::nullopt;
        face = faceFromPattern(p);
        FcPatternDestroy(p);
        // Each distinct font is handed to fontconfig once, as the sealed copy of the bytes checked.
        static std::set<std::size_t> added;
        // The key is a hash of the content, not the path, so the same font reached by two paths is
        // registered once.
        const std::size_t key = std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!added.count(key)) {
            const std::string sealed = sealedCopy(*bytes);
            if (!sealed.empty() && FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(sealed.c_str()))) {
                // Recorded only after success, so a failed copy or registration is tried again on
                // the next call.
                added.insert(key);
                // Runs with gFontMutex held, so it must not come back into lookup or fromFile.
                textsupport::fontsChanged();
            }
        }
    }
    if (face->family.empty()) return std::nullopt;
    return Font(face, pointSize);
}

Font Font::withSize(double s) const { return Font(face_, s); }
const PangoFontDescription* Font::pangoDescription() const { return desc_.get(); }

double Font::ascender() const { return textsupport::metrics(*this).ascent; }
// The metrics' descent is negated here to give the sign the header promises.
double Font::descender() const { return -textsupport::metrics(*this).descent; }
double Font::lineHeight() const { return textsupport::metrics(*this).height; }

}  // namespace plat
