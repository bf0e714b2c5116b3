#pragma once
// Tag chips: filter chips of a project's tags (with how many designs carry each), design chips of
// one design's tags (a click removes the tag), the background of a tag list, and the flow layout
// that places chips left to right in wrapping rows.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/View.h"

namespace mirelo {

class TagView;
class TagsViewController;
using TagViewPtr = std::shared_ptr<TagView>;

// What a filter chip's owner (the design list) offers its chips.
class TagChipOwner {
public:
    virtual ~TagChipOwner() = default;
    // The owner's filter chips, the "Unselect tags" chip last.
    virtual std::vector<TagViewPtr>& tags() = 0;
    // While set, the next reload of the design table filters in full.
    virtual void setNewProjectAvailable(bool available) = 0;
    virtual std::shared_ptr<plat::TableView> bundlesTableView() const = 0;
};

class TagView : public plat::View {
public:
    static constexpr const char* kUnselectIdentifier = "unselect";
    using plat::View::View;
    std::string className() const override { return "TagView"; }

    std::optional<std::string> originalText;
    std::optional<std::string> tagText;
    std::optional<long> count;
    std::weak_ptr<TagChipOwner> delegate;
    bool isActive = false;

    bool acceptsFirstMouse() const { return true; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void mouseDown(const plat::Event& event) override;
    // The click's effect, also for the owner's tests.
    void click();
};

class BundleTagView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "BundleTagView"; }

    std::optional<std::string> tagText;
    // Held strongly, as the popover's chips keep their controller.
    std::shared_ptr<TagsViewController> delegate;

    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void mouseDown(const plat::Event& event) override;
    void click();
};

class BundleTagContentView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "BundleTagContentView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class FlowLayoutService {
public:
    FlowLayoutService() = delete;
    static constexpr double kChipHeight = 22.0;
    static constexpr double kMargin = 8.0;
    static constexpr double kGap = 4.0;
    static constexpr std::size_t kLongestShownTag = 30;
    static constexpr std::size_t kActiveChipsForUnselect = 5;

    // One chip per tag in code-point order of the names, then the hidden "Unselect tags" chip;
    // nothing at all for no tags.
    static std::vector<TagViewPtr> makeTagViews(const std::map<std::string, long>& tagsCount,
                                                const std::shared_ptr<TagChipOwner>& owner);
    static std::vector<std::shared_ptr<BundleTagView>> makeBundleTagViews(std::vector<std::string> tags,
                                                                          const std::shared_ptr<TagsViewController>& owner);
    // Puts exactly these views into the container in wrapping rows and returns the container's
    // new frame: width bounds.width - 20, 26 points per row.
    static plat::Rect layout(const plat::ViewPtr& container, const std::vector<plat::ViewPtr>& views,
                             const plat::Rect& bounds);
};

}  // namespace mirelo
