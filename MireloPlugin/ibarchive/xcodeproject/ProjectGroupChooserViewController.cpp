/*
 * Runs the step between choosing a target group and the actual import. make() registers a view
 * builder, fills the list of groups and then loads the view, whose combo box asks this controller
 * for its rows. One index links everything: row n of the combo box is items[n], both when its text
 * is produced and when the button starts the import. The outcome is either an alert that closes
 * the controller when it is answered, or a direct dismissal followed by onCompletion.
 */
#include "ibarchive/xcodeproject/ProjectGroupChooserViewController.h"

#include "common/ORVAlertService.h"
#include "foundation/Log.h"

namespace mirelo {

namespace {

// The function-local static runs its initialiser on the first call only, so later controllers
// reuse the same registration. The builder therefore captures nothing and gets its controller
// through the owner argument.
void registerNibOnce() {
    static const bool registered = [] {
        plat::Nib::registerNib(ProjectGroupChooserViewController::kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<ProjectGroupChooserViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 320, 72));
            auto combo = std::make_shared<plat::ComboBox>(plat::Rect(16, 38, 288, 24));
            combo->setUsesDataSource(true);
            combo->setDataSource(std::static_pointer_cast<plat::ComboBoxDataSource>(controller));
            auto button = std::make_shared<plat::Button>(plat::Rect(224, 8, 80, 24), "Import");
            button->setTargetAction(controller, &ProjectGroupChooserViewController::actionImport);
            view->addSubview(combo);
            view->addSubview(button);
            controller->setView(view);
            // Both outlets are weak pointers: they do not keep the controls alive, so code using
            // them has to lock and test them.
            controller->groupComboBox = combo;
            controller->importButton = button;
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

std::shared_ptr<ProjectGroupChooserViewController> ProjectGroupChooserViewController::make(
    const std::shared_ptr<XcodeProjectPlugin>& plugin, std::vector<FilePair> files, std::optional<int> fileType) {
    registerNibOnce();
    auto controller = std::make_shared<ProjectGroupChooserViewController>();
    controller->plugin = plugin;
    controller->files = std::move(files);
    controller->fileType = fileType;
    auto ide = plugin ? plugin->ideService() : nullptr;
    // The list has to be filled before view() below, because viewDidLoad reads items to choose the
    // initial selection. Without a plugin the IDE service is null and is passed on as such.
    controller->items = MireloImportService::groups(FontImporter::projects(ide.get()));
    controller->view();
    return controller;
}

void ProjectGroupChooserViewController::viewDidLoad() {
    auto button = importButton.lock();
    auto combo = groupComboBox.lock();
    if (button) button->setEnabled(true);
    if (!combo) return;
    combo->reloadData();
    if (items.empty())
        combo->setStringValue("");
    else
        combo->selectItemAtIndex(0);
}

// An index out of range, a missing group or a group without a display name gives an empty value.
// Project "Demo" with group "Fonts" gives "Demo – Fonts".
plat::Value ProjectGroupChooserViewController::objectValueForItem(plat::ComboBox&, long index) {
    if (index < 0 || std::size_t(index) >= items.size()) return {};
    const auto& entry = items[std::size_t(index)];
    auto name = entry.group ? entry.group->displayName() : std::nullopt;
    if (!name) return {};
    return plat::Value(entry.projectName + " \u2013 " + *name);
}

void ProjectGroupChooserViewController::actionImport(const plat::ObjectPtr&) {
    // Nothing to import into: the button does nothing.
    if (items.empty()) return;
    auto combo = groupComboBox.lock();
    long index = combo ? combo->indexOfSelectedItem() : 0;
    // With three items, -1 becomes 0 and 5 becomes 2. The early return for an empty list is a
    // precondition here: the upper bound would otherwise be -1, below the lower one.
    index = std::clamp(index, 0L, long(items.size()) - 1);
    // This strong reference lasts to the end of the method, so onCompletion can still be read
    // after dismissSelf().
    auto self = std::static_pointer_cast<ProjectGroupChooserViewController>(shared_from_this());
    auto fail = [&](const std::string& informative) {
        // The alert's callback holds the controller weakly, so a pending alert does not prolong
        // its life.
        std::weak_ptr<ProjectGroupChooserViewController> weak = self;
        ORVAlertService::showAlert(std::string("Import file"), informative, nullptr, plat::AlertStyle::Critical, {"OK"},
                                   true, [weak](long) {
                                       if (auto controller = weak.lock()) controller->dismissSelf();
                                   });
    };
    std::vector<bool> added;
    try {
        // Passing no targets means all targets of the group's project.
        added = MireloImportService::addFiles(files, fileType, *items[std::size_t(index)].group, std::nullopt);
    } catch (const MireloImportServiceError& e) {
        plat::log(std::string("import files error: ") + e.what());
        fail("Import error!\n" + (e.path() ? *e.path() + ": the file is not there" : "The group's project is no longer open"));
        return;
    } catch (const std::exception& e) {
        // The file and the reason: a refused import changed nothing of the project.
        plat::log(std::string("import files error: ") + e.what());
        fail("Import error!\n" + std::string(e.what()));
        return;
    }
    // A different file of the same name already in the group's folder is the user's and stays: the
    // file was not added, and saying so is the only honest answer.
    std::string notAdded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The result runs parallel to files, so the same index gives the name to report.
        if (i < added.size() && added[i]) continue;
        notAdded += (notAdded.empty() ? "" : ", ") + files[i].fileName;
    }
    if (!notAdded.empty()) {
        plat::log("import files: not added, a different file of the name is there: " + notAdded);
        fail("Import error!\nNot imported: " + notAdded);
        return;
    }
    dismissSelf();
    // Reached only when no file was turned down; each failure path above returns without calling
    // it.
    if (onCompletion) onCompletion();
}

}  // namespace mirelo
