#pragma once
// The popover in which the user picks the group of the open Xcode project that receives files:
// a combo box of "<project> – <group>" and an import button that copies, references and saves.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ibarchive/xcodeproject/MireloImportService.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ProjectGroupChooserViewController : public plat::ViewController, public plat::ComboBoxDataSource {
public:
    static constexpr const char* kNibName = "ProjectGroupChooserViewController";

    // Lists the groups of the projects of the plugin's workspace; the view comes from the nib of
    // the class's name.
    static std::shared_ptr<ProjectGroupChooserViewController> make(const std::shared_ptr<XcodeProjectPlugin>& plugin,
                                                                   std::vector<FilePair> files, std::optional<int> fileType);
    std::string className() const override { return "ProjectGroupChooserViewController"; }

    std::weak_ptr<plat::Button> importButton;
    std::weak_ptr<plat::ComboBox> groupComboBox;
    std::vector<FilePair> files;
    std::vector<GroupEntry> items;
    std::optional<int> fileType;
    std::weak_ptr<XcodeProjectPlugin> plugin;
    std::function<void()> onCompletion;

    void viewDidLoad() override;
    void actionImport(const plat::ObjectPtr& sender);

    long numberOfItems(plat::ComboBox&) override { return long(items.size()); }
    plat::Value objectValueForItem(plat::ComboBox&, long index) override;

    ProjectGroupChooserViewController() : plat::ViewController(kNibName) {}
};

}  // namespace mirelo
