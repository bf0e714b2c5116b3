/*
 * Helpers over the image, text, menu and outline view classes, several of them also offered as
 * runtime messages. Revealing an outline item follows one pattern: look up its row, expand its
 * parents if it has none, then look again. The two selecting functions differ in where parents
 * come from: selectItemRevealingParents asks the items through OutlineChild, selectItem asks the
 * outline view itself.
 */
#include "utilities/WindowingExtensions.h"

#include <climits>
#include <memory>

#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "runtime/Runtime.h"
#include "ui/Controls.h"
#include "ui/WindowCapture.h"

namespace mirelo {

plat::Image resized(const plat::Image& image, plat::Size size) {
    plat::Image out = plat::Image::blank(size);
    if (!out) return out;
    // Drawing between lockFocus and unlockFocus lands in the new image, so the two calls must stay
    // paired around it.
    out.lockFocus();
    if (auto* ctx = plat::GraphicsContext::current()) ctx->setInterpolation(plat::Interpolation::High);
    image.drawInRect(plat::Rect(plat::Point{}, size), plat::Rect(plat::Point{}, image.size()), plat::CompositeOp::Copy, 1.0);
    out.unlockFocus();
    return out;
}

double textHeight(const plat::Font& font, const std::string& text, double width) {
    // The view starts with no height and may not grow sideways, so sizeToFit wraps the text at the
    // given width and finds the height.
    auto view = std::make_shared<plat::TextView>(plat::Rect(0, 0, width > 0 ? width : 0, 0));
    view->textStorage() = plat::AttributedString(text, plat::TextAttributes::withFont(font));
    view->setHorizontallyResizable(false);
    view->sizeToFit();
    return view->frame().size.height;
}

void setItemsTitleColor(plat::Menu& menu, const plat::Color& colour) {
    for (auto& item : menu.items()) {
        if (!item->hasAction()) continue;
        item->setAttributedTitle(plat::AttributedString(item->title(), plat::TextAttributes::withFont(menu.font(), colour)));
    }
}

plat::Image windowListImage(const std::vector<std::uint32_t>& numbers, unsigned options, const plat::Rect& rect) {
    return plat::windowListImage(numbers, options, rect);
}

std::optional<plat::Font> fontFromFile(const std::optional<std::string>& path, double pointSize) {
    if (!path) return std::nullopt;
    return plat::Font::fromFile(path, pointSize);
}

bool findSubviewWithIdentifier(const plat::View& view, const std::optional<std::string>& identifier) {
    if (!identifier) return false;
    for (auto& sub : view.subviews())
        if (sub->identifier() == identifier) return true;
    return false;
}

long row(const plat::OutlineView& outline, const plat::ObjectPtr& item) { return outline.rowForItem(item); }

void expandParents(plat::OutlineView& outline, const plat::ObjectPtr& item, const RowLookup& lookup) {
    // Collected from the item upwards: for C inside B inside A the chain is C, B, A. An item that
    // is not an OutlineChild ends the climb.
    std::vector<plat::ObjectPtr> chain{item};
    // Bounded by the depth a real tree can have; a cycle of parents stops here.
    for (int depth = 0; depth < 10000; ++depth) {
        auto* child = dynamic_cast<const OutlineChild*>(chain.back().get());
        if (!child) break;
        plat::ObjectPtr parent = child->outlineParent();
        if (!parent) break;
        chain.push_back(parent);
    }
    // Walked backwards, since B gets a row only once A is expanded. The row is looked up afresh on
    // each step because every expansion shifts the rows below it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        long r = lookup(*it);
        if (r < 0 || r == LONG_MAX) continue;  // LONG_MAX: the platform's "not found"
        // The item found at the row is the one expanded, so the look-up may map a chain entry to a
        // different object that the outline shows in its place.
        plat::ObjectPtr shown = outline.itemAtRow(r);
        if (shown && outline.isExpandable(shown) && !outline.isItemExpanded(shown)) outline.expandItem(shown);
    }
}

void selectItemRevealingParents(plat::OutlineView& outline, const plat::ObjectPtr& item) {
    long r = row(outline, item);
    if (r < 0) {
        expandParents(outline, item, [&outline](const plat::ObjectPtr& i) { return row(outline, i); });
        // The first row is stale after expanding, so it is asked for again.
        r = row(outline, item);
        if (r < 0) return;
    }
    outline.selectRowIndexes({r}, false);
    outline.scrollRowToVisible(r);
}

// Unlike expandParents, this needs no OutlineChild, but it climbs only as far as the outline can
// name a parent. The count bounds the climb should the parents form a loop.
void expandParentsOfItem(plat::OutlineView& outline, const plat::ObjectPtr& item) {
    plat::ObjectPtr current = item;
    for (int depth = 0; depth < 10000; ++depth) {
        plat::ObjectPtr parent = outline.parentForItem(current);
        if (!outline.isExpandable(parent)) return;
        if (!outline.isItemExpanded(parent)) outline.expandItem(parent);
        if (!parent) return;
        current = parent;
    }
}

// The selection is replaced, not extended, and stays untouched when the item has no row even after
// expanding.
void selectItem(plat::OutlineView& outline, const plat::ObjectPtr& item) {
    long r = outline.rowForItem(item);
    if (r < 0) {
        expandParentsOfItem(outline, item);
        r = outline.rowForItem(item);
        if (r < 0) return;
    }
    outline.selectRowIndexes({r}, false);
}

void registerWindowingMessages() {
    // The initialiser of a local static runs once even when several threads arrive together, so no
    // method is added twice.
    static const bool done = [] {
        namespace rt = plat::runtime;
        // The windowing classes by their runtime names, where no one registered them yet.
        const std::pair<const char*, const char*> classes[] = {
            {"NSView", rt::kRootClass}, {"NSControl", "NSView"}, {"NSButton", "NSControl"},
            {"NSTableView", "NSControl"}, {"NSOutlineView", "NSTableView"}};
        // The list names each superclass before its subclasses, so a class's parent is already
        // registered when its turn comes.
        for (auto& [name, super] : classes)
            if (!rt::classExists(name)) rt::registerClass(name, super);
        // An argument that is not a text counts as no identifier, which makes the look-up answer
        // false.
        auto optionalText = [](const plat::Value& v) -> std::optional<std::string> {
            if (auto s = v.string()) return *s;
            return std::nullopt;
        };
        // The text helper is captured by value because the method outlives this function. The cast
        // covers a receiver that is not a View, which gets false.
        rt::addMethod("NSView", "findSubviewWithIdentifier:", [optionalText](plat::Object& self, const rt::Arguments& a) {
            auto* view = dynamic_cast<plat::View*>(&self);
            return plat::Value(view && findSubviewWithIdentifier(*view, a.empty() ? std::nullopt : optionalText(a[0])));
        });
        rt::addMethod("NSOutlineView", "expandParentsOfItem:", [](plat::Object& self, const rt::Arguments& a) {
            if (auto* o = dynamic_cast<plat::OutlineView*>(&self)) expandParentsOfItem(*o, a.empty() ? nullptr : a[0].object());
            return plat::Value();
        });
        // A message without arguments passes the null item; a receiver that is not an OutlineView
        // is ignored.
        rt::addMethod("NSOutlineView", "selectItem:", [](plat::Object& self, const rt::Arguments& a) {
            if (auto* o = dynamic_cast<plat::OutlineView*>(&self)) selectItem(*o, a.empty() ? nullptr : a[0].object());
            return plat::Value();
        });
        return true;
    }();
    (void)done;
}

}  // namespace mirelo
