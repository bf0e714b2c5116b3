#pragma once
// The search field of both browser lists: it keeps the searches made in it in its own menu and
// draws the number of matches, with the list's noun, inside its right end.
#include <optional>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Window.h"

namespace mirelo {

enum class CountItemIn { projects = 0, designs = 1 };

class CountItemSearchField : public plat::SearchField {
public:
    explicit CountItemSearchField(plat::Rect frame = plat::Rect());
    std::string className() const override { return "CountItemSearchField"; }

    const std::vector<std::string>& recents() const { return recents_; }
    // Repeats are dropped (first occurrence kept) and the menu is built again.
    void setRecents(std::vector<std::string> recents);
    void addRecent(const std::string& text);

    std::optional<CountItemIn> countItemIn;
    std::optional<long> count;

    // "12 designs", "1 project"; empty when there is no positive count.
    std::string countText() const;
    std::shared_ptr<plat::Menu> buildSearchMenu() const;
    // The recent search at the tag becomes the text, announced as typed.
    void onRecentClick(long tag);
    void clearRecents();

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    void recentsChanged();
    std::vector<std::string> recents_;
};

}  // namespace mirelo
