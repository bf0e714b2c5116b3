#pragma once
// Feeds the font import window's list of target checkboxes and remembers, for the rest of the
// process, which target names the user checked. Main thread only.
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "ui/TableView.h"

namespace mirelo {

class XCTargetSelectorDataSource;

class XCTargetSelectorDelegate {
public:
    virtual ~XCTargetSelectorDelegate() = default;
    virtual void targetSelectionDidChange(XCTargetSelectorDataSource& sender) = 0;
};

// Targets equal by key, as the editor's targets compare.
struct TargetKeyHash {
    std::size_t operator()(const XCTargetPtr& t) const { return t ? t->hash() : 0; }
};
struct TargetKeyEqual {
    bool operator()(const XCTargetPtr& a, const XCTargetPtr& b) const { return a && b ? a->isEqual(*b) : a == b; }
};
using TargetSet = std::unordered_set<XCTargetPtr, TargetKeyHash, TargetKeyEqual>;

class XCTargetSelectorDataSource : public plat::Object, public plat::TableViewDataSource, public plat::TableViewDelegate {
public:
    static constexpr const char* kCell = "Cell";
    static constexpr int kCheckboxTag = 10;

    std::string className() const override { return "XCTargetSelectorDataSource"; }

    std::weak_ptr<plat::TableView> tableView;
    std::weak_ptr<XCTargetSelectorDelegate> delegate;
    TargetSet selectedTargets;
    XCProjectPtr project;

    // Target names checked in this process, shared by every selector.
    static std::set<std::string>& rememberedTargetNames();

    // Chooses the checked targets for the project and reloads the table.
    void reloadTargets();
    // The checkbox button's action: checks or unchecks its row's target, then tells the delegate.
    void checkboxChecked(const plat::ObjectPtr& sender);

    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    bool shouldSelectRow(plat::TableView&, long) override { return false; }

private:
    std::vector<XCTargetPtr> targets() const;
};

}  // namespace mirelo
