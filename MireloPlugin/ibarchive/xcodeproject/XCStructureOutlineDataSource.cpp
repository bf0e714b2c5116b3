/*
 * Feeds an outline view with projects, their groups and the font files in them, and keeps one
 * group selected. Rows are not cached: childItems derives the children of an item on each request,
 * and the count, the child lookup and a group's expandability all rest on it. Selection runs both
 * ways: a user's choice arrives in selectionDidChange, which stores the group, while selectGroup
 * brings the stored group back into the outline, expanding its parents if its row is not showing.
 * Rows are matched by group key or project path, not by object identity.
 */
#include "ibarchive/xcodeproject/XCStructureOutlineDataSource.h"

#include <algorithm>
#include <cctype>

#include "utilities/WindowingExtensions.h"

namespace mirelo {

namespace {

const std::vector<std::string> kFontExtensions{"ttf", "otf"};

// Cutting at the last slash first keeps a dot in a folder name from counting: "a.b/c" has no
// extension. A leading dot does not start one either, so ".otf" gives an empty string, while
// "Fonts/A.TTF" gives "ttf".
std::string lowerExtension(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

// A child is either a file object or a key that the owning project resolves; keys are dropped when
// there is no project or it knows no such file. The order of the input is kept.
std::vector<XCSourceFilePtr> XCStructureOutlineDataSource::children(const std::vector<plat::xcode::XCGroupChild>& children,
                                                                    const XCGroup& group, int fileType,
                                                                    const std::optional<std::vector<std::string>>& extensions) {
    std::vector<XCSourceFilePtr> out;
    auto project = owningProject(group);
    for (const auto& child : children) {
        XCSourceFilePtr file;
        if (auto* direct = std::get_if<XCSourceFilePtr>(&child))
            file = *direct;
        else if (auto* key = std::get_if<std::string>(&child); key && project)
            file = project->fileWithKey(*key);
        if (!file) continue;
        // fileType is a mask of permitted bits: a file with any bit outside it is skipped. With
        // mask 0, as childItems passes, only files of type 0 remain.
        if ((file->type() & ~fileType) != 0) continue;
        if (extensions) {
            // A file without a path gets an empty extension, which matches neither entry of
            // kFontExtensions.
            std::string ext = lowerExtension(file->path().value_or(std::string()));
            if (std::find(extensions->begin(), extensions->end(), ext) == extensions->end()) continue;
        }
        out.push_back(file);
    }
    return out;
}

// A null item stands for the root, whose children are the projects. Within a group, subgroups come
// before font files, and an item of any other kind has no children.
std::vector<plat::ObjectPtr> XCStructureOutlineDataSource::childItems(const plat::ObjectPtr& item) const {
    std::vector<plat::ObjectPtr> out;
    if (!item) {
        if (projects)
            for (const auto& p : *projects) out.push_back(p);
    } else if (auto project = std::dynamic_pointer_cast<XCProject>(item)) {
        for (auto& g : topGroups(*project)) out.push_back(g);
    } else if (auto group = std::dynamic_pointer_cast<XCGroup>(item)) {
        for (auto& g : childGroups(*group)) out.push_back(g);
        for (auto& f : children(group->children(), *group, 0, kFontExtensions)) out.push_back(f);
    }
    return out;
}

long XCStructureOutlineDataSource::numberOfChildren(plat::OutlineView&, const plat::ObjectPtr& item) {
    return long(childItems(item).size());
}

// The list is rebuilt for each call, so an index taken from an earlier count is checked again, and
// one out of range gives null.
plat::ObjectPtr XCStructureOutlineDataSource::child(plat::OutlineView&, long index, const plat::ObjectPtr& item) {
    auto items = childItems(item);
    return index >= 0 && std::size_t(index) < items.size() ? items[std::size_t(index)] : nullptr;
}

// A project can be expanded even when it is empty. A group needs a subgroup or a font file, so one
// holding only other kinds of file shows no children to open.
bool XCStructureOutlineDataSource::isItemExpandable(plat::OutlineView&, const plat::ObjectPtr& item) {
    if (std::dynamic_pointer_cast<XCProject>(item)) return true;
    if (std::dynamic_pointer_cast<XCGroup>(item)) return !childItems(item).empty();
    return false;
}

plat::ViewPtr XCStructureOutlineDataSource::viewFor(plat::OutlineView& outline, const plat::TableColumnPtr&,
                                                   const plat::ObjectPtr& item) {
    const char* identifier = std::dynamic_pointer_cast<XCProject>(item) ? kProjectCell
                             : std::dynamic_pointer_cast<XCGroup>(item) ? kGroupCell
                                                                         : kFontCell;
    auto cell = std::dynamic_pointer_cast<plat::TableCellView>(outline.makeView(identifier, shared_from_this()));
    if (!cell) return nullptr;
    cell->setObjectValue(plat::Value(item));
    if (cell->textField) {
        std::optional<std::string> text;
        if (auto project = std::dynamic_pointer_cast<XCProject>(item))
            text = displayName(*project);
        else if (auto group = std::dynamic_pointer_cast<XCGroup>(item))
            text = group->displayName();
        else if (auto file = std::dynamic_pointer_cast<XCSourceFile>(item))
            text = file->name();
        cell->textField->setStringValue(text.value_or(std::string()));
    }
    if (auto file = std::dynamic_pointer_cast<XCSourceFile>(item); file && cell->textField) {
        // Both branches set colour and tooltip, so a cell that showed another file before keeps
        // nothing of that file's state.
        if (fullPath(*file)) {
            cell->textField->setTextColor(plat::Color::disabledControlText());
            cell->textField->setToolTip("");
        } else {
            cell->textField->setTextColor(plat::Color::red());
            cell->textField->setToolTip(kMissingFontToolTip);
        }
    }
    return cell;
}

bool XCStructureOutlineDataSource::shouldSelectItem(plat::OutlineView&, const plat::ObjectPtr& item) {
    return std::dynamic_pointer_cast<XCGroup>(item) != nullptr;
}

// Selecting a project or file row is ignored here and leaves the stored group as it was.
void XCStructureOutlineDataSource::selectionDidChange(plat::OutlineView& outline) {
    long selected = outline.selectedRow();
    if (selected < 0) return;
    auto group = std::dynamic_pointer_cast<XCGroup>(outline.itemAtRow(selected));
    if (!group) return;
    // The selection this causes comes back here with the same group: told once.
    if (selectedGroup == group && outline.isRowSelected(row(group, outline)) && selecting_) return;
    // Stored before selectGroup() runs, since that method takes its group from this field and the
    // nested notification compares against it.
    selectedGroup = group;
    selecting_ = true;
    selectGroup();
    selecting_ = false;
    // The delegate is told after selecting_ is cleared, so a selection it makes itself is handled
    // as a new one.
    if (auto d = delegate.lock()) d->outlineSelectionDidChange(*this);
}

// When the outline is gone or has no rows yet, selectedGroup stays set, so a later call can still
// apply it.
void XCStructureOutlineDataSource::selectGroup() {
    auto outline = outlineView.lock();
    if (!selectedGroup || !outline || outline->numberOfRows() == 0) return;
    long r = row(selectedGroup, *outline);
    if (r < 0) {
        expandParents(*outline, selectedGroup, [&](const plat::ObjectPtr& item) { return row(item, *outline); });
        // Expanding parents inserts rows, so the position has to be looked up again; a group still
        // not found is left unselected.
        r = row(selectedGroup, *outline);
        if (r < 0) return;
    }
    outline->selectRowIndexes({r}, false);
    outline->scrollRowToVisible(r);
}

// Returns -1 when no row matches, which includes a group under a collapsed parent. Comparing keys
// and file paths lets an object from another reading of the project find its row. The scan runs
// upwards from the last row, so the lowest match wins.
long XCStructureOutlineDataSource::row(const plat::ObjectPtr& item, const plat::OutlineView& outline) {
    long rows = outline.numberOfRows();
    auto group = std::dynamic_pointer_cast<XCGroup>(item);
    auto project = std::dynamic_pointer_cast<XCProject>(item);
    for (long r = rows - 1; r >= 0; --r) {
        auto rowItem = outline.itemAtRow(r);
        if (auto g = std::dynamic_pointer_cast<XCGroup>(rowItem)) {
            if (group && g->key() == group->key()) return r;
        } else if (auto p = std::dynamic_pointer_cast<XCProject>(rowItem)) {
            if (project && p->filePath() == project->filePath()) return r;
        }
    }
    return -1;
}

}  // namespace mirelo
