#pragma once
// The summary of a project that the designs browser shows in place of its designs: the project's
// colours and fonts, brand-book items first and marked, each list under a heading with an import
// button. The fonts button opens the window's font import window; the colours button is answered
// by the browser's palette ("actionImportColors:", added to this class at run time) and hidden
// while nothing answers it.
#include <memory>
#include <string>
#include <vector>

#include "assets/fonts/LibraryFontCell.h"
#include "assets/library/LibraryColorCell.h"
#include "assets/library/ProjectSummaryDelegate.h"
#include "browser/BrowserHost.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "service/ProjectItem.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

class ProjectSummaryViewController : public plat::ViewController,
                                     public BrowserProjectSummary,
                                     public plat::TableViewDataSource,
                                     public plat::TableViewDelegate {
public:
    static constexpr const char* kNibName = "ProjectSummaryViewController";
    static constexpr const char* kColorCellIdentifier = "SummaryColorCellReuseIdentifier";
    static constexpr const char* kFontCellIdentifier = "SummaryFontCellReuseIdentifier";
    static constexpr double kRowHeight = 55.0;
    static constexpr const char* kNoFontsWindowMessage = "ERROR: FontsViewController is nil";
    static constexpr const char* kActionImportColors = "actionImportColors:";

    // Registers the nib "ProjectSummaryViewController" (done when the library loads): made without
    // an owner it gives a new controller, whose view it then builds when loaded.
    static void registerNib();
    // A controller from the nib, as the designs browser makes it (view not loaded yet).
    static std::shared_ptr<ProjectSummaryViewController> make();

    ProjectSummaryViewController() : plat::ViewController(kNibName) {}
    std::string className() const override { return kNibName; }

    std::weak_ptr<plat::TextField> colorsLabel;
    std::weak_ptr<plat::TableView> projectColorsTableView;
    std::weak_ptr<plat::TextField> fontsLabel;
    std::weak_ptr<plat::TableView> projectFontsTableView;
    std::weak_ptr<plat::Button> colorsImportButton;
    std::weak_ptr<plat::Button> fontsImportButton;
    std::vector<FontItemPtr> projectFonts;
    std::vector<ColorItemPtr> projectColors;
    std::weak_ptr<ProjectSummaryDelegate> delegate;
    std::weak_ptr<MireloProjectItem> currentProject;

    // The view from the nib, white, both tables with their cells and rows 55 points high.
    void loadView() override;
    // Shows the project's colours and fonts, brand-book items first.
    void update(const MireloProjectItemPtr& project) override;
    // The browser hands over the window's content controller.
    void setDelegate(const std::weak_ptr<BrowserContentController>& content) override;

    void configureColorCell(LibraryColorCell& cell, const ColorItem& item);
    void configureFontCell(LibraryFontCell& cell, const FontItem& font);
    // The fonts button: the window's font import window for the project's fonts.
    void actionImportFonts(const plat::ObjectPtr& sender);
    // The colours button: whatever answers "actionImportColors:" for this class.
    void colorsButtonPressed(const plat::ObjectPtr& sender);

    // The font row's text: original name and style, each word once.
    static std::string fontRowText(const FontItem& font);

    long numberOfRows(plat::TableView& table) override;
    plat::ViewPtr viewFor(plat::TableView& table, const plat::TableColumnPtr&, long row) override;

    plat::Value valueForKey(const std::string& key) const override;
};

// Answers the summary's colours button with the code snippets' colour palette window ("Color
// pallete"), through the browser's palette methods. At launch, on the main thread.
void installSummaryColorPalette();

}  // namespace mirelo
