#pragma once
// Small additions to the windowing classes that the viewer, inspector, library, browser lists,
// overlays and project pickers share: image scaling, wrapped text height, menu title colours,
// window captures, fonts from files, subview lookup, and revealing items deep in outline views.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/Menu.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace mirelo {

// An outline item that can name its parent (nothing for a top item).
class OutlineChild {
public:
    virtual ~OutlineChild() = default;
    virtual plat::ObjectPtr outlineParent() const = 0;
};

// A new image of the size, the whole source drawn into it with high interpolation.
plat::Image resized(const plat::Image& image, plat::Size size);

// Height a text view of that width needs for the text in the font; for a width of 0 or less,
// the height of the unwrapped text.
double textHeight(const plat::Font& font, const std::string& text, double width);

// Items with an action get their title in the menu's font and the colour; others stay as they are.
void setItemsTitleColor(plat::Menu& menu, const plat::Color& colour);

// The windows of those numbers within the rect (window-list coordinates: from the primary
// screen's top left); nothing when no window is known.
plat::Image windowListImage(const std::vector<std::uint32_t>& windowNumbers, unsigned options, const plat::Rect& rect);

// Nothing for no path or a file that holds no font.
std::optional<plat::Font> fontFromFile(const std::optional<std::string>& path, double pointSize);

// Whether a direct subview (not deeper) has the identifier; no for no identifier.
bool findSubviewWithIdentifier(const plat::View& view, const std::optional<std::string>& identifier);

// The outline's shown row of the item, negative when not shown.
long row(const plat::OutlineView& outline, const plat::ObjectPtr& item);

using RowLookup = std::function<long(const plat::ObjectPtr&)>;
// Expands the item's ancestors from the top down (and the item itself) wherever the look-up
// finds a row whose item is expandable and collapsed; ancestors without a row are skipped.
void expandParents(plat::OutlineView& outline, const plat::ObjectPtr& item, const RowLookup& lookup);
// Selects exactly the item's row, expanding its ancestors first when it has none, and scrolls
// to it; an item that still has no row leaves the selection as it was.
void selectItemRevealingParents(plat::OutlineView& outline, const plat::ObjectPtr& item);
// Expands the item's loaded parents, nearest first, walking up while they are expandable.
void expandParentsOfItem(plat::OutlineView& outline, const plat::ObjectPtr& item);
// Selects exactly the item's row (expanding parents when needed) without scrolling.
void selectItem(plat::OutlineView& outline, const plat::ObjectPtr& item);

// Registers "findSubviewWithIdentifier:" (views), "expandParentsOfItem:" and "selectItem:"
// (outline views) with the object runtime. Runs once; later calls do nothing.
void registerWindowingMessages();

}  // namespace mirelo
