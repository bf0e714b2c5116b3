#pragma once
// Feeds the font import window's outline: the workspace's projects, their groups and subgroups,
// and the font files referenced in each group (a missing one in red). Only groups can be selected.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "ui/TableView.h"

namespace mirelo {

class XCStructureOutlineDataSource;

class XCStructureOutlineDelegate {
public:
    virtual ~XCStructureOutlineDelegate() = default;
    virtual void outlineSelectionDidChange(XCStructureOutlineDataSource& sender) = 0;
};

class XCStructureOutlineDataSource : public plat::Object,
                                     public plat::OutlineViewDataSource,
                                     public plat::OutlineViewDelegate {
public:
    static constexpr const char* kProjectCell = "ProjectCell";
    static constexpr const char* kGroupCell = "DataCell";
    static constexpr const char* kFontCell = "FontCell";
    static constexpr const char* kMissingFontToolTip = "This font file is missing";

    std::string className() const override { return "XCStructureOutlineDataSource"; }

    std::weak_ptr<plat::OutlineView> outlineView;
    std::weak_ptr<XCStructureOutlineDelegate> delegate;
    std::optional<std::vector<XCProjectPtr>> projects;
    XCGroupPtr selectedGroup;

    // Shows selectedGroup selected and scrolled into view, expanding collapsed ancestors.
    void selectGroup();
    // The row of a group (same key) or project (same file path); of two, the higher; else -1.
    static long row(const plat::ObjectPtr& item, const plat::OutlineView& outline);
    // The source files among a group's children whose type has no bit outside fileType and whose
    // lower-cased path extension is among the extensions (any, without a list).
    static std::vector<XCSourceFilePtr> children(const std::vector<plat::xcode::XCGroupChild>& children, const XCGroup& group,
                                                 int fileType, const std::optional<std::vector<std::string>>& extensions);

    // Data source and delegate.
    long numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ObjectPtr child(plat::OutlineView&, long index, const plat::ObjectPtr& item) override;
    bool isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) override;
    plat::ViewPtr viewFor(plat::OutlineView&, const plat::TableColumnPtr&, const plat::ObjectPtr& item) override;
    bool shouldSelectItem(plat::OutlineView&, const plat::ObjectPtr& item) override;
    void selectionDidChange(plat::OutlineView&) override;

private:
    std::vector<plat::ObjectPtr> childItems(const plat::ObjectPtr& item) const;
    bool selecting_ = false;
};

}  // namespace mirelo
