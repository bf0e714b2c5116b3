#pragma once
// The popover with the open design's tags: chips that remove a tag when clicked, a field that
// adds tags (several at once, comma-separated), and the project's other tags as suggestions.
// Changes go to the service over the realtime connection; the popover shows them when the
// service's update comes back ("TagsRefreshNotification").
#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "browser/TagViews.h"
#include "ui/Containers.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace mirelo {

inline constexpr const char* kTagsRefreshNotification = "TagsRefreshNotification";

class TagsViewController : public plat::ViewController,
                           public plat::TableViewDataSource,
                           public plat::TableViewDelegate,
                           public plat::TextFieldDelegate {
public:
    static constexpr double kEmptyAreaHeight = 51.0;
    static constexpr double kLargestChipsHeight = 210.0;
    static constexpr double kAreaPadding = 16.0;
    static constexpr double kSuggestionHeight = 30.0;
    static constexpr const char* kNoTags = "You don't have any tags. Please, create them.";
    static constexpr const char* kAllTagsSelected = "You've selected all tags. Well done!";

    TagsViewController();
    ~TagsViewController() override;
    std::string className() const override { return "TagsViewController"; }

    BrowserHost host;

    std::shared_ptr<plat::TextField> noTagsInDesignLabel;
    std::shared_ptr<plat::TextField> tagTextField;
    std::shared_ptr<plat::ScrollView> tagsScrollView;
    std::shared_ptr<plat::TableView> tagsTableView;
    double tagsViewHeight = kEmptyAreaHeight;
    std::vector<std::string> tagsList;
    std::vector<std::shared_ptr<BundleTagView>> tagViews;
    std::shared_ptr<plat::View> tagsContentView;

    void loadView() override;
    void refreshTags();
    void layoutTagViews();
    void updateSuggestions(const std::vector<std::string>& designTags);
    // The object of a "TagsRefreshNotification": a tag collection with the design's new tags.
    void applyRefreshedTags(const plat::ObjectPtr& object);
    void deleteTag(const std::string& tag);
    void addTags(const std::vector<std::string>& tags);
    void submitTagText();
    void suggestionSelected();

    long numberOfRows(plat::TableView&) override;
    plat::Value objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    plat::ViewPtr viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) override;
    std::optional<double> heightOfRow(plat::TableView&, long) override { return kSuggestionHeight; }
    void selectionDidChange(plat::TableView& table) override;
    void controlTextDidEndEditing(plat::TextField& field) override;

private:
    void send(const std::string& event, const std::vector<std::string>& tags);
    std::vector<std::uint64_t> observers_;
};

}  // namespace mirelo
