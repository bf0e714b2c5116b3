/*
 * Keeps a list of distinct searches, offers them in the field's menu and paints a match count near
 * the field's right end. Changes to the list end in recentsChanged, which builds a new menu,
 * because the entries refer to searches by position. Picking an entry or clearing the list goes on
 * to typeText, while the count is taken from the public fields at each draw.
 */
#include "browser/CountItemSearchField.h"

#include <algorithm>

#include "graphics/AttributedString.h"
#include "graphics/GraphicsContext.h"
#include "ui/Menu.h"

namespace mirelo {

namespace {
constexpr long kMaximumRecents = 20;
constexpr double kCountHeight = 13;
}  // namespace

// The list is still empty here, so buildSearchMenu returns before it needs weak_from_this, which
// yields nothing during construction.
CountItemSearchField::CountItemSearchField(plat::Rect frame) : plat::SearchField(frame) { recentsChanged(); }

void CountItemSearchField::setRecents(std::vector<std::string> recents) {
    recents_.clear();
    // The search runs before the move, so a text is compared while it is still intact: "a", "b",
    // "a" becomes "a", "b".
    for (auto& text : recents)
        if (std::find(recents_.begin(), recents_.end(), text) == recents_.end()) recents_.push_back(std::move(text));
    recentsChanged();
}

void CountItemSearchField::addRecent(const std::string& text) {
    // Goes through setRecents so that a repeated search keeps its earlier place and the menu is
    // built again.
    auto next = recents_;
    next.push_back(text);
    setRecents(std::move(next));
}

void CountItemSearchField::recentsChanged() {
    setMaximumRecents(kMaximumRecents);
    setSearchMenuTemplate(buildSearchMenu());
}

std::string CountItemSearchField::countText() const {
    if (!count || *count <= 0) return {};
    std::string text = std::to_string(*count);
    // Without a noun the bare number is shown.
    if (!countItemIn) return text;
    text += *countItemIn == CountItemIn::designs ? " design" : " project";
    if (*count > 1) text += "s";
    return text;
}

std::shared_ptr<plat::Menu> CountItemSearchField::buildSearchMenu() const {
    auto menu = std::make_shared<plat::Menu>("Search Menu");
    if (recents_.empty()) {
        menu->addItem("No recent searches");
        return menu;
    }
    menu->addItem("Recent Searches")->setEnabled(false);
    // The actions hold the field weakly: a menu does not keep its field alive, and a click after
    // the field is gone does nothing. This method is const, so the pointer is const and the
    // actions must cast that away.
    std::weak_ptr<const plat::Object> weak = weak_from_this();
    for (std::size_t i = 0; i < recents_.size(); ++i) {
        auto item = menu->addItem(recents_[i], [weak, i](const plat::ObjectPtr&) {
            auto self = std::const_pointer_cast<plat::Object>(weak.lock());
            if (auto field = std::dynamic_pointer_cast<CountItemSearchField>(self)) field->onRecentClick(long(i));
        });
        item->setTag(long(i));
    }
    menu->addItem(plat::MenuItem::separator());
    menu->addItem("Clear Recents", [weak](const plat::ObjectPtr&) {
        auto self = std::const_pointer_cast<plat::Object>(weak.lock());
        if (auto field = std::dynamic_pointer_cast<CountItemSearchField>(self)) field->clearRecents();
    });
    return menu;
}

void CountItemSearchField::onRecentClick(long tag) {
    // A menu built before the list shrank may still send an old position, so the range is checked
    // here.
    if (tag < 0 || tag >= long(recents_.size())) return;
    typeText(recents_[std::size_t(tag)]);
}

void CountItemSearchField::clearRecents() {
    recents_.clear();
    recentsChanged();
    typeText("");
}

void CountItemSearchField::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::SearchField::draw(ctx, dirty);
    std::string text = countText();
    if (text.empty()) return;
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Center;
    plat::TextAttributes attributes = plat::TextAttributes::withFont(plat::Font::systemFont(9), plat::Color::gray());
    attributes.paragraphStyle = paragraph;
    plat::AttributedString count(text, attributes);
    double w = count.size().width;
    // The box ends 26 points before the right edge. In a field 200 by 22 with a text 50 wide it
    // starts at x 124, y 3.5.
    plat::Rect r(bounds().width() - w - 26, (bounds().height() - kCountHeight - 2) / 2, w, kCountHeight);
    // The measured height centres the text in the 13 point box: a height of 11 moves it down by 1.
    double h = count.boundingRect(plat::Size{w, 0}).height();
    ctx.saveGState();
    ctx.clipToRect(r);
    count.drawInRect(ctx, plat::Rect(r.x(), r.y() + (kCountHeight - h) / 2, w, h));
    ctx.restoreGState();
}

}  // namespace mirelo
