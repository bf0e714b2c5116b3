#include "graphics/KeptTextLayouts.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "graphics/TextSupport.h"

namespace plat::textlayout {

namespace {

struct LayoutUnref {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

struct KeptLayout {
    AttributedString text;
    std::unique_ptr<PangoLayout, LayoutUnref> layout;
};

}  // namespace

void drawKept(GraphicsContext& ctx, const AttributedString& text, Point topLeft) {
    if (text.string().size() > kMaxKeptTextBytes) return draw(ctx, text, topLeft, 0);
    // By characters; texts alike in characters but not in attributes take each other's place.
    thread_local std::unordered_map<std::string, KeptLayout> kept;
    auto found = kept.find(text.string());
    // A layout of a context the fonts have changed since lays the text out again.
    PangoContext* context = textsupport::context();
    if (found == kept.end() || !(found->second.text == text) || pango_layout_get_context(found->second.layout.get()) != context) {
        if (found == kept.end() && kept.size() >= kMaxKeptLayouts) kept.clear();
        KeptLayout made{text, std::unique_ptr<PangoLayout, LayoutUnref>(textsupport::makeLayout(text, 0))};
        found = kept.insert_or_assign(text.string(), std::move(made)).first;
    }
    textsupport::drawLayout(ctx, found->second.layout.get(), topLeft, 0);
}

}  // namespace plat::textlayout
