/*
 * Runs the tag popover: it builds the views, fills the chips and suggestions from the host's open
 * design, and turns clicks and typed text into requests. Adding and deleting both end in send()
 * and leave the local lists alone; the chips change when a refresh notification brings a new
 * collection. refreshTags() rebuilds everything from the model, while applyRefreshedTags() takes
 * the tags from the notification. Both then make the chips, lay them out and update the
 * suggestions, which leave out tags the design already has.
 */
#include "browser/TagsViewController.h"

#include <algorithm>

#include "foundation/Notification.h"
#include "ui/Popover.h"

namespace mirelo {

namespace {

// Strips blanks at both ends and keeps inner ones: " dark mode " gives "dark mode". Text of blanks
// alone gives an empty string, which addTags() uses to drop the piece.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

TagsViewController::TagsViewController() = default;

TagsViewController::~TagsViewController() {
    // The notification center holds the closures by token, so each one registered in loadView() is
    // taken out here.
    for (auto token : observers_) plat::NotificationCenter::defaultCenter().removeObserver(token);
}

void TagsViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 300, 320));
    setView(root);
    tagsScrollView = std::make_shared<plat::ScrollView>(plat::Rect(0, 200, 300, kEmptyAreaHeight));
    noTagsInDesignLabel = plat::TextField::label("This design has no tags yet", plat::Rect(10, 215, 280, 17));
    tagTextField = std::make_shared<plat::TextField>(plat::Rect(10, 165, 280, 24));
    tagTextField->setPlaceholderString("Add tags, separated by commas");
    // The suggestions, from the top of their area down, inset as the texts above them are.
    auto suggestions = std::make_shared<plat::ScrollView>(plat::Rect(10, 10, 280, 145));
    tagsTableView = std::make_shared<plat::TableView>(suggestions->bounds());
    tagsTableView->addTableColumn(std::make_shared<plat::TableColumn>("TagCell"));
    suggestions->setDocumentView(tagsTableView);
    for (const plat::ViewPtr& v : {plat::ViewPtr(tagsScrollView), plat::ViewPtr(noTagsInDesignLabel),
                                   plat::ViewPtr(tagTextField), plat::ViewPtr(suggestions)})
        root->addSubview(v);
    tagsContentView = std::make_shared<BundleTagContentView>(tagsScrollView->bounds());
    // Flipped, so that the first row of chips lies at the top and further rows grow downwards.
    tagsContentView->setFlipped(true);
    tagsScrollView->setDocumentView(tagsContentView);

    // Needs a shared_ptr that already owns the controller, so this wiring cannot move into the
    // constructor.
    auto self = std::dynamic_pointer_cast<TagsViewController>(shared_from_this());
    tagsTableView->setDataSource(self);
    tagsTableView->setDelegate(self);
    tagTextField->setDelegate(self);
    // The closures hold the controller weakly; a strong capture would let the notification center
    // keep it alive and the destructor would not run.
    std::weak_ptr<TagsViewController> weak = self;
    auto& center = plat::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(plat::kPopoverWillCloseNotification, nullptr, nullptr,
                                            [weak](const plat::Notification&) {
                                                // The closure does not check which popover is
                                                // closing, so the close of another one clears the
                                                // field as well.
                                                if (auto s = weak.lock()) s->tagTextField->setStringValue("");
                                            }));
    observers_.push_back(center.addObserver(kTagsRefreshNotification, nullptr, nullptr,
                                            [weak](const plat::Notification& n) {
                                                if (auto s = weak.lock()) s->applyRefreshedTags(n.object);
                                            }));
}

void TagsViewController::refreshTags() {
    // Asks for the view first so that loadView() has run and the controls used below exist.
    view();
    tagsViewHeight = kEmptyAreaHeight;
    tagTextField->setStringValue("");
    tagsList.clear();
    // Empties the table now, because updateSuggestions() returns without reloading when there is
    // no design list.
    tagsTableView->reloadData();
    for (auto v : std::vector<plat::ViewPtr>(tagsContentView->subviews())) v->removeFromSuperview();
    tagViews.clear();
    tagsContentView->setFrame(tagsScrollView->bounds());
    // Stays empty when the content controller, the design or its collection is absent, which leads
    // to the "no tags" label.
    std::vector<std::string> tags;
    if (auto content = host.contentController.lock())
        if (auto design = content->bundleItem())
            if (auto collection = design->tags.get()) tags = collection->array().value_or(std::vector<std::string>{});
    tagViews = FlowLayoutService::makeBundleTagViews(tags, std::dynamic_pointer_cast<TagsViewController>(shared_from_this()));
    layoutTagViews();
    updateSuggestions(tags);
}

void TagsViewController::layoutTagViews() {
    if (tagViews.empty()) {
        for (auto v : std::vector<plat::ViewPtr>(tagsContentView->subviews())) v->removeFromSuperview();
        tagsViewHeight = kEmptyAreaHeight;
        noTagsInDesignLabel->setHidden(false);
        return;
    }
    std::vector<plat::ViewPtr> views(tagViews.begin(), tagViews.end());
    // The view is 300 wide, so the chips wrap within 300 and the returned frame is 280 wide.
    auto frame = FlowLayoutService::layout(tagsContentView, views, view()->bounds());
    // Three rows are 78 high and give 78 + 16 = 94. Nine rows would be 234, so the area stops at
    // 210 + 16 = 226 and the rest is scrolled.
    tagsViewHeight = std::min(kLargestChipsHeight, frame.height()) + kAreaPadding;
    tagsScrollView->setFrame(plat::Rect(tagsScrollView->frame().x(), tagsScrollView->frame().y(),
                                        tagsScrollView->frame().width(), tagsViewHeight));
    tagsScrollView->contentView()->setFrame(frame);
    tagsScrollView->contentView()->scrollToPoint(plat::Point{0, 0});
    noTagsInDesignLabel->setHidden(true);
}

void TagsViewController::updateSuggestions(const std::vector<std::string>& designTags) {
    // An earlier call may have disabled the table for a message row, so it starts out enabled
    // again.
    tagsTableView->setEnabled(true);
    auto content = host.contentController.lock();
    auto designs = content ? content->bundlesList() : nullptr;
    if (!designs) return;
    auto all = designs->allTags();
    tagsList.clear();
    if (all.empty()) {
        // A message takes the place of the suggestions as an ordinary row. suggestionSelected()
        // sends whatever text its row holds, so the table is disabled while a message is shown.
        tagsList = {kNoTags};
        tagsTableView->setEnabled(false);
    } else {
        // With project tags a, b and c and a design that has b, the suggestions are a and c, in
        // the order allTags() gives them.
        for (const auto& tag : all)
            if (std::find(designTags.begin(), designTags.end(), tag) == designTags.end()) tagsList.push_back(tag);
        if (tagsList.empty()) {
            tagsList = {kAllTagsSelected};
            tagsTableView->setEnabled(false);
        }
    }
    tagsTableView->reloadData();
}

void TagsViewController::applyRefreshedTags(const plat::ObjectPtr& object) {
    auto collection = std::dynamic_pointer_cast<BundleTagCollection>(object);
    auto tags = collection ? collection->array() : std::nullopt;
    // An object of another type or a collection without an array leaves the popover as it is. An
    // empty array is a valid update: it removes the chips and shows the label.
    if (!tags) return;
    tagViews = FlowLayoutService::makeBundleTagViews(*tags, std::dynamic_pointer_cast<TagsViewController>(shared_from_this()));
    layoutTagViews();
    updateSuggestions(*tags);
}

// The chip stays in place until the service's update arrives.
void TagsViewController::deleteTag(const std::string& tag) { send("project:tags:delete", {tag}); }

void TagsViewController::addTags(const std::vector<std::string>& tags) {
    // A piece that is blank or only spaces is no tag; none left, nothing is sent.
    std::vector<std::string> pieces;
    for (const auto& tag : tags)
        if (auto piece = trimmed(tag); !piece.empty()) pieces.push_back(piece);
    if (!pieces.empty()) send("project:tags:add", pieces);
}

// Adding and deleting share this payload and differ only in the event name; a deletion carries a
// list of one tag.
void TagsViewController::send(const std::string& event, const std::vector<std::string>& tags) {
    auto content = host.contentController.lock();
    auto design = content ? content->bundleItem() : nullptr;
    auto bundleId = design ? design->bundle.get() : std::nullopt;
    auto project = content ? content->projectItem() : nullptr;
    if (!bundleId || !project || !host.realtime) return;
    // Checked after the design and project, so the alert appears only for a request that could
    // otherwise be sent.
    if (!host.realtime->isConnected()) {
        host.realtime->errorAlert();
        return;
    }
    boost::json::array list;
    for (const auto& tag : tags) list.emplace_back(tag);
    host.realtime->emit(event, boost::json::object{{"bundleId", *bundleId}, {"projectId", project->id}, {"tags", list}});
}

void TagsViewController::submitTagText() {
    std::string text = tagTextField->stringValue();
    // Editing can end with nothing typed, and that must not produce a request.
    if (text.empty()) return;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Cuts at each comma, and the rest after the last one is added below. "red,,blue" gives "red",
    // "" and "blue", and addTags() drops the empty piece. Without a comma the whole text is one
    // piece.
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        pieces.push_back(text.substr(start, comma - start));
    pieces.push_back(text.substr(start));
    addTags(pieces);
    // Clearing the field keeps a second end of editing from sending the same tags again.
    tagTextField->setStringValue("");
}

void TagsViewController::suggestionSelected() {
    long row = tagsTableView->selectedRow();
    if (row < 0 || row >= long(tagsList.size())) return;
    addTags({tagsList[std::size_t(row)]});
    // Lets the same row be picked again. If deselecting reports another selection change, the row
    // is negative by then and the check above ends it.
    tagsTableView->deselectAll();
}

long TagsViewController::numberOfRows(plat::TableView&) { return long(tagsList.size()); }

plat::Value TagsViewController::objectValue(plat::TableView&, const plat::TableColumnPtr&, long row) {
    if (row < 0 || row >= long(tagsList.size())) return {};
    return plat::Value(tagsList[std::size_t(row)]);
}

plat::ViewPtr TagsViewController::viewFor(plat::TableView&, const plat::TableColumnPtr&, long row) {
    // Rows are checked against the current list, since tagsList can be replaced before the table
    // reloads.
    if (row < 0 || row >= long(tagsList.size())) return nullptr;
    auto cell = plat::TextField::label(tagsList[std::size_t(row)], plat::Rect(0, 0, 280, kSuggestionHeight));
    cell->setIdentifier(std::string("TagCell"));
    return cell;
}

void TagsViewController::selectionDidChange(plat::TableView& table) {
    // Compares identity, so a change in some other table is not taken for a chosen suggestion.
    if (&table == tagsTableView.get()) suggestionSelected();
}

void TagsViewController::controlTextDidEndEditing(plat::TextField& field) {
    if (&field == tagTextField.get()) submitTagText();
}

}  // namespace mirelo
