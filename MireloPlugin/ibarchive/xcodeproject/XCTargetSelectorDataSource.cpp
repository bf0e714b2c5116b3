/*
 * Keeps a set of checked targets in step with a table that shows one checkbox row per target of
 * the project. A reload picks the set by target name before the table asks for its cells, each
 * cell takes its state from the set, and a click changes the set and the remembered names before
 * the delegate hears of it. Rows are positions in the project's target list, which is fetched
 * afresh on each use, so each lookup checks its range.
 */
#include "ibarchive/xcodeproject/XCTargetSelectorDataSource.h"

#include "ui/Controls.h"

namespace mirelo {

std::set<std::string>& XCTargetSelectorDataSource::rememberedTargetNames() {
    static std::set<std::string> names;
    return names;
}

std::vector<XCTargetPtr> XCTargetSelectorDataSource::targets() const {
    return project ? project->targets() : std::vector<XCTargetPtr>{};
}

void XCTargetSelectorDataSource::reloadTargets() {
    if (!project) {
        selectedTargets.clear();
    } else {
        // The names are a copy, so those of the present selection widen this match without being
        // remembered. With App remembered, a project of App and Demo gets only App checked; one of
        // Demo and Tool matches nothing and gets both.
        std::set<std::string> names = rememberedTargetNames();
        for (const auto& t : selectedTargets) names.insert(t->name());
        TargetSet taken;
        auto all = targets();
        for (const auto& t : all)
            if (names.count(t->name())) taken.insert(t);
        if (taken.empty()) {
            taken.insert(all.begin(), all.end());
            for (const auto& t : all) rememberedTargetNames().insert(t->name());
        }
        selectedTargets = std::move(taken);
    }
    if (auto table = tableView.lock()) table->reloadData();
}

void XCTargetSelectorDataSource::checkboxChecked(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    auto table = tableView.lock();
    if (!button || !table || !project) return;
    // The row is not stored with the button, so its centre is looked up in the table; the frame is
    // in the superview's coordinates and has to be converted first.
    plat::Rect frame = button->frame();
    plat::Point centre{frame.midX(), frame.midY()};
    plat::Point inTable = table->convertPoint(centre, button->superview());
    long row = table->rowAtPoint(inTable);
    auto all = targets();
    if (row < 0 || std::size_t(row) >= all.size()) return;
    const auto& target = all[std::size_t(row)];
    if (button->state() == plat::ControlState::On) {
        selectedTargets.insert(target);
        rememberedTargetNames().insert(target->name());
    } else {
        selectedTargets.erase(target);
        rememberedTargetNames().erase(target->name());
    }
    if (auto d = delegate.lock()) d->targetSelectionDidChange(*this);
}

long XCTargetSelectorDataSource::numberOfRows(plat::TableView&) { return long(targets().size()); }

plat::Value XCTargetSelectorDataSource::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    auto all = targets();
    if (row < 0 || std::size_t(row) >= all.size()) return {};
    return plat::Value(all[std::size_t(row)]);
}

plat::ViewPtr XCTargetSelectorDataSource::viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) {
    auto all = targets();
    if (row < 0 || std::size_t(row) >= all.size()) return nullptr;
    auto cell = table.makeView(kCell, shared_from_this());
    if (!cell) return nullptr;
    if (auto button = std::dynamic_pointer_cast<plat::Button>(cell->viewWithTag(kCheckboxTag))) {
        const auto& target = all[std::size_t(row)];
        button->setState(selectedTargets.count(target) ? plat::ControlState::On : plat::ControlState::Off);
        button->setTitle(target->name());
        auto self = std::static_pointer_cast<XCTargetSelectorDataSource>(shared_from_this());
        button->setTargetAction(self, &XCTargetSelectorDataSource::checkboxChecked);
    }
    return cell;
}

}  // namespace mirelo
