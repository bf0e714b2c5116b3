#include "service/BundleAssetImage.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/Files.h"

namespace mirelo {

namespace {

// Pixels per side at most, so that a page of absurd size cannot exhaust memory.
constexpr double kMaxPixels = 8192;

}  // namespace

plat::Image imageFromPDFFile(const std::string& path) {
    auto bytes = plat::fs::readFile(path);
    if (!bytes) return {};
    return imageFromPDFData(*bytes);
}

plat::Image imageFromPDFData(const plat::Data& bytes) {
    if (bytes.empty()) return {};
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    PopplerDocument* raw = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (error) g_error_free(error);
    if (!raw) return {};
    std::unique_ptr<PopplerDocument, void (*)(PopplerDocument*)> document(
        raw, [](PopplerDocument* d) { g_object_unref(d); });
    if (poppler_document_get_n_pages(document.get()) < 1) return {};
    std::unique_ptr<PopplerPage, void (*)(PopplerPage*)> page(poppler_document_get_page(document.get(), 0),
                                                              [](PopplerPage* p) {
                                                                  if (p) g_object_unref(p);
                                                              });
    if (!page) return {};
    double width = 0, height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // A media box number too long for a double reads as infinity: no size to draw at.
    if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return {};
    double scale = std::min(2.0, kMaxPixels / std::max(width, height));
    int pixelWidth = std::max(1, static_cast<int>(width * scale + 0.5));
    int pixelHeight = std::max(1, static_cast<int>(height * scale + 0.5));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page.get(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    plat::Image image = plat::Image::fromSurface(surface, scale);
    cairo_surface_destroy(surface);
    // The page's own size, not the whole pixels it was drawn into.
    if (image) image.setSize({width, height});
    return image;
}

plat::Image getAssetImageFor(const MireloBundleItem& item, const Layer& layer) {
    if (!layer.originalName || !plat::fs::isSafePathComponent(*layer.originalName)) return {};
    for (auto format : kAllAssetScaleFormats) {
        auto path = item.assetPath(*layer.originalName, format);
        bool isDirectory = false;
        if (!path || !plat::fs::exists(*path, &isDirectory) || isDirectory) continue;
        plat::Image image =
            format == ORVAssetScaleFormat::pdf ? imageFromPDFFile(*path) : plat::Image::fromFile(*path);
        if (image) return image;
    }
    return {};
}

}  // namespace mirelo
