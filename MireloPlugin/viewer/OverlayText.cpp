/*
 * Keeps measured text sizes per thread, so each thread's table needs no lock, and draws a line of
 * text whose size the caller already knows.
 */
#include "viewer/OverlayText.h"

#include <unordered_map>

#include "graphics/GraphicsContext.h"
#include "graphics/KeptTextLayouts.h"

namespace mirelo {

plat::Size overlayTextSize(const plat::AttributedString& text, const std::string& style) {
    constexpr std::size_t kMaxEntries = 512;
    thread_local std::unordered_map<std::string, plat::Size> sizes;
    // The separator keeps style and characters apart: "a" with "bc" and "ab" with "c" give
    // different keys.
    std::string key = style + '\x1f' + text.string();
    if (auto it = sizes.find(key); it != sizes.end()) return it->second;
    if (sizes.size() >= kMaxEntries) sizes.clear();
    plat::Size size = text.size();
    sizes.emplace(std::move(key), size);
    return size;
}

void drawOverlayText(plat::GraphicsContext& ctx, const plat::AttributedString& text, plat::Point p, plat::Size size) {
    ctx.record("drawText", {p.x, p.y}, text.string());
    auto recorder = ctx.recorder();
    // Recording is off here so that drawKept adds no records after the single drawText above.
    ctx.setRecorder(nullptr);
    plat::textlayout::drawKept(ctx, text, {p.x, ctx.isFlipped() ? p.y : p.y + size.height});
    ctx.setRecorder(recorder);
}

}  // namespace mirelo
