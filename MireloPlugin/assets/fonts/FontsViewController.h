#pragma once
// The "Merge fonts" window: lists a design's or brand book's fonts with a check box and a status,
// downloads the brand fonts that are not on disk yet, lets the user pick the group and targets,
// and puts the chosen fonts into the Xcode project. Runs modally on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Error.h"
#include "foundation/Notification.h"
#include "ibarchive/xcodeproject/MireloImportService.h"
#include "ibarchive/xcodeproject/XCStructureOutlineDataSource.h"
#include "ibarchive/xcodeproject/XCTargetSelectorDataSource.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "model/Brandbook.h"
#include "model/FontItem.h"
#include "net/URL.h"
#include "net/URLSession.h"
#include "runtime/KeyValue.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

// The outcome of one showing of the window.
struct FontsImportResult {
    struct Imported {
        // Per imported font its PostScript name, else its original name, else "Unknown".
        std::vector<std::string> fonts;
        // The chosen group's folder on disk; "" when it has none.
        std::string destination;
    };
    struct Failed {
        plat::Error error;
    };
    struct Cancelled {};
    struct Skipped {};
    std::variant<Imported, Failed, Cancelled, Skipped> value;
};

// A row of the font table: the check box (bound to isChecked, enabled by isEnabled), the name and
// the status, kept up to date while the font changes.
class FontCell : public plat::TableCellView {
public:
    explicit FontCell(plat::Rect frame) : plat::TableCellView(frame) {}
    std::string className() const override { return "FontCell"; }
    std::shared_ptr<plat::Button> checkbox;
    std::shared_ptr<plat::TextField> statusField;
    void showFont(const FontItemPtr& font);

private:
    std::vector<std::unique_ptr<plat::runtime::Observation>> observations_;
};

class FontsViewController : public plat::ViewController,
                            public XCStructureOutlineDelegate,
                            public XCTargetSelectorDelegate,
                            public plat::TableViewDataSource,
                            public plat::TableViewDelegate {
public:
    static constexpr const char* kNibName = "FontsViewController";
    static constexpr const char* kCellIdentifier = "FontCell";
    static constexpr const char* kWindowTitle = "Merge fonts";
    static constexpr double kRowHeight = 50.0;
    // The folder of the brand fonts, below the home folder.
    static constexpr const char* kBrandbooksFolder = ".orvelt/brandbooks/";

    struct ActiveDownload {
        plat::URL url;
        FontItemPtr font;
        std::string filePath;
    };

    FontsViewController();
    ~FontsViewController() override;
    std::string className() const override { return "FontsViewController"; }

    std::weak_ptr<plat::View> loadingView;
    std::weak_ptr<plat::View> importView;
    std::weak_ptr<plat::Button> importButton;
    std::weak_ptr<plat::TableView> fontsTableView;
    std::weak_ptr<plat::ProgressIndicator> loadingIndicator;
    std::shared_ptr<XCStructureOutlineDataSource> outlineDataSource;
    std::shared_ptr<XCTargetSelectorDataSource> targetsDataSource;
    std::weak_ptr<plat::Button> skipButton;
    // Under the group list: the workspace's projects that could not be opened, and why.
    std::weak_ptr<plat::TextField> refusedProjectsLabel;
    std::weak_ptr<plat::ScrollView> groupsScrollView;
    std::weak_ptr<plat::LayoutConstraint> cancelButtonConstraint;
    std::vector<FontItemPtr> dataSource;
    std::shared_ptr<MireloProjectBrandbook> brandbook;
    std::shared_ptr<plat::URLSession> urlSession;
    std::shared_ptr<plat::DispatchQueue> queue;
    std::optional<plat::NotificationCenter::Token> windowObserver;
    std::vector<FontItemPtr> forceImportFonts;
    std::shared_ptr<ORVIDEService> ideService;
    std::function<void(const FontsImportResult&)> closeCallback;
    // Records a usage event ("merged-fonts-xc"): the usage-event service unless replaced.
    std::function<void(const std::string&)> trackUsage;

    // Returns after the window has closed.
    void show(std::vector<FontItemPtr> fonts, std::shared_ptr<MireloProjectBrandbook> brandbook,
              std::vector<FontItemPtr> forceImportFonts);

    // Actions of the interface file.
    void actionImport(const plat::ObjectPtr& sender);
    void actionCancel(const plat::ObjectPtr& sender);
    void actionCancelLoading(const plat::ObjectPtr& sender);
    void actionSkip(const plat::ObjectPtr& sender);
    void checkboxValueChanged(const plat::ObjectPtr& sender);

    void outlineSelectionDidChange(XCStructureOutlineDataSource& sender) override;
    void targetSelectionDidChange(XCTargetSelectorDataSource& sender) override;

    long numberOfRows(plat::TableView&) override { return long(dataSource.size()); }
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kRowHeight; }
    bool shouldSelectRow(plat::TableView&, long) override { return false; }

    void viewWillDisappear() override;

    // A group of the first project holding font files first, then by project, then by preferred
    // name. `projectNames` are the lower-case display names in project order.
    static bool compareGroups(const GroupEntry& a, const GroupEntry& b, const std::vector<std::string>& projectNames,
                              const std::vector<std::string>& preferredNames);
    void updateImportButton();
    // Above the groups: the projects that could not be opened, after the note that Xcode did not
    // answer when it did not.
    void showRefusedProjects(const std::vector<std::string>& refused,
                             const std::optional<std::string>& note = std::nullopt);
    // Statuses, check boxes and local files of the fonts; starts the downloads of brand fonts not
    // on disk yet.
    void refreshStatuses(const std::vector<FontItemPtr>& fonts, const std::shared_ptr<MireloProjectBrandbook>& book);
    // 1 when no target of the shown project holds the file, 0 when all do, -1 when some do.
    int fontState(const std::string& fileName) const;
    // The folder of the brand book's fonts; nothing unless the id is one safe path component.
    static std::optional<std::string> brandbookFolder(const std::optional<std::string>& id);
    // One download's completion, on the session's queue: keeps only a 200 reply whose body is a
    // font, written atomically, then hands on the outcome.
    static void saveDownloadedFont(const std::optional<plat::Data>& body,
                                   const std::shared_ptr<plat::HTTPURLResponse>& response,
                                   const std::optional<plat::Error>& error, const std::string& filePath,
                                   const std::function<void(bool)>& continuation);
    // Decides on the session's queue; writes the font on the main queue.
    static void downloadFinished(const std::weak_ptr<FontsViewController>& window, bool success,
                                 const FontItemPtr& font, const std::string& filePath, const plat::URL& url);
    // Removes the first download of that address; true when none is left.
    bool removeActiveDownload(const plat::URL& url);
    void finishLoading();
    std::vector<ActiveDownload> activeDownloads() const;

    // Whether the bytes are a font FreeType can open.
    static bool isFontFile(const plat::Data& bytes);

private:
    void importFonts();
    void importSucceeded(const std::vector<FontItemPtr>& chosen);
    void close(const FontsImportResult& result);
    void cancelTasksAndClose(FontsImportResult result);
    void removeWindowObserver();
    std::vector<XCTargetPtr> stateTargets() const;
    static int stateAmong(const std::vector<XCTargetPtr>& targets, const std::string& fileName);
    void applyState(FontItem& font, int state) const;
    static void setNoFile(FontItem& font);

    std::vector<ActiveDownload> activeUrls_;
    // The targets fontState looks at, as of the last pass (read by completions off the main thread).
    std::vector<XCTargetPtr> passTargets_;
    std::shared_ptr<plat::Window> window_;
};

}  // namespace mirelo
