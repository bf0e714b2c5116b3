// Path data and SVG files from anywhere: parsing, building the path, reading the file and the
// attribute getters never crash, and a built path holds finite points only.
#include <Vectrine/Vectrine.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void checkFinite(const plat::Path& path) {
    for (const auto& element : path.elements())
        for (const auto& p : element.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
}

const std::string& scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/vector_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    Vectrine::SVGPath parsed(text);
    if (auto path = parsed.buildPath()) {
        checkFinite(*path);
        (void)path->boundingBox();
    }
    (void)Vectrine::SVGPath::parseNumbers(text);

    // The same bytes as a whole file.
    static Vectrine::SVGServiceImp service;
    if (FILE* out = std::fopen(scratchFile().c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    if (auto item = service.processFile(scratchFile())) {
        checkFinite(item->path());
        const auto& a = item->attributes();
        (void)a.lineCapStyle();
        (void)a.lineJoinStyle();
        (void)a.miterLimit();
        (void)a.dashPattern();
        (void)a.lineDashPhase();
        (void)a.usesEvenOddFillRule();
    }
    return 0;
}
