/*
 * Shows one version's picture at a time, steps through a list of versions and builds the link that
 * compares the selected ones. showVersion records the item, then tries the cached file and falls
 * back to fetchPreview, which downloads, stores and decodes the image. Both routes end in
 * showPicture, which stops the spinner. Since loads finish later and the user may have moved on,
 * their callbacks hold the controller weakly and go through showing before they touch the views.
 */
#include "browser/PreviewViewController.h"

#include <charconv>
#include <iostream>

#include "cache/BundleRequestManager.h"
#include "dispatch/Dispatch.h"
#include "graphics/GraphicsContext.h"
#include "graphics/PictureLoader.h"
#include "service/ServiceConfiguration.h"
#include "ui/SystemImages.h"

namespace mirelo {

namespace {

// A base-10 integer: an optional sign, then digits only.
std::optional<long long> versionNumber(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // A second sign is refused here because from_chars accepts a minus itself and would read "+-5"
    // as -5.
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end is checked to refuse
    // "12a". A number too large for long long is refused through the error code.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

plat::Image PreviewViewController::cautionImage() { return plat::cautionImage(); }

void PreviewViewController::loadView() {
    auto root = std::make_shared<plat::View>(plat::Rect(0, 0, 300, 320));
    setView(root);
    thumbImageView = std::make_shared<plat::ImageView>(plat::Rect(10, 40, 280, 240));
    versionLabel = plat::TextField::label("", plat::Rect(40, 288, 220, 20));
    versionLabel->setAlignment(plat::TextAlignment::Center);
    leftButton = std::make_shared<plat::Button>(plat::Rect(10, 286, 24, 24), "<");
    rightButton = std::make_shared<plat::Button>(plat::Rect(266, 286, 24, 24), ">");
    browseChangesButton = std::make_shared<plat::Button>(plat::Rect(80, 8, 140, 24), "Browse changes");
    // Shares its middle, (150, 160), with the image view and is added after it, so it turns over
    // the centre of the picture.
    loaderIndicator = std::make_shared<plat::ProgressIndicator>(plat::Rect(142, 152, 16, 16));
    loaderIndicator->setStyle(plat::ProgressIndicator::Style::Spinning);
    loaderIndicator->setDisplayedWhenStopped(false);
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // Makes a button action from a member function. The controller is held weakly because it owns
    // the buttons that keep these actions; the actions are virtual, so an override in a subclass
    // is the one called.
    auto on = [weak](void (PreviewViewController::*action)()) {
        return [weak, action](const plat::ObjectPtr&) {
            if (auto me = std::dynamic_pointer_cast<PreviewViewController>(weak.lock())) ((*me).*action)();
        };
    };
    leftButton->setAction(on(&PreviewViewController::actionLeft));
    rightButton->setAction(on(&PreviewViewController::actionRight));
    browseChangesButton->setAction(on(&PreviewViewController::actionBrowseChanges));
    for (const plat::ViewPtr& v : {plat::ViewPtr(thumbImageView), plat::ViewPtr(versionLabel), plat::ViewPtr(leftButton),
                                   plat::ViewPtr(rightButton), plat::ViewPtr(browseChangesButton),
                                   plat::ViewPtr(loaderIndicator)})
        root->addSubview(v);
}

std::shared_ptr<PreviewViewController> PreviewViewController::showing(const std::weak_ptr<PreviewViewController>& weak,
                                                                     const MireloBundleItemPtr& item) {
    auto me = weak.lock();
    // Compares the pointers, so another item object for the same version does not count as the one
    // shown.
    return me && me->shown_ == item ? me : nullptr;
}

void PreviewViewController::showPicture(const plat::Picture& picture) {
    loaderIndicator->stopAnimation();
    thumbImageView->setImage(picture.decoded() ? picture.image : cautionImage());
}

void PreviewViewController::showVersion(const MireloBundleItemPtr& item) {
    // Asked for first, since the outlets used below are null until loadView has run.
    view();
    // Without an item the pane keeps the version it had.
    if (!item) return;
    // Set before a load starts, because showing compares the replies with it.
    shown_ = item;
    versionLabel->setStringValue(item->versionInfo());
    // Cleared at once, so the previous version's picture does not stand under the new label during
    // the load.
    thumbImageView->setImage(plat::Image());
    loaderIndicator->startAnimation();
    std::weak_ptr<PreviewViewController> weak =
        std::static_pointer_cast<PreviewViewController>(std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
    auto cached = item->cachedDocumentImagePath();
    if (!cached) return fetchPreview(item);
    plat::loadPicture(plat::PictureSource::file(*cached, plat::PictureKind::preview), [weak, item](plat::Picture picture) {
        auto me = showing(weak, item);
        if (!me) return;
        // A cached file that is no picture is fetched again; a refused one stays refused.
        if (!picture.decoded() && !picture.refused()) return me->fetchPreview(item);
        me->showPicture(picture);
    });
}

void PreviewViewController::fetchPreview(const MireloBundleItemPtr& item) {
    auto prefix = item->blobUrlPrefix.get();
    auto lent = plugin.lock();
    auto queue = lent ? lent->networkQueue : nullptr;
    // Without an address or a queue no reply will ever come, so the pane is settled here and the
    // spinner stops.
    if (!prefix || !queue) return showPicture(plat::Picture());
    auto operation = std::make_shared<BundlePreviewOperation>(std::make_shared<BundlePreviewRequest>(*prefix));
    std::weak_ptr<PreviewViewController> weak =
        std::static_pointer_cast<PreviewViewController>(std::dynamic_pointer_cast<plat::ViewController>(shared_from_this()));
    // The item is held strongly and the controller weakly: a finished download is still stored for
    // its version when the pane has closed or shows another one.
    operation->success = [weak, item](const plat::Data& data) {
        // Stored and decoded on a pictures' queue, not the session's, then shown on the main queue.
        auto thumbnail = std::make_shared<plat::Image>();
        // The shared thumbnail carries a second result from the work step to the completion, as
        // the work step can return only the full picture.
        plat::loadPictureWith(
            [item, data, thumbnail] {
                auto stored = item->storePreview(data);
                *thumbnail = stored.thumbnail;
                return stored.full;
            },
            [weak, item, thumbnail](plat::Picture picture) {
                // Set before the check, because the thumbnail belongs to the item whether or not
                // the pane still shows it.
                item->setThumbImage(*thumbnail);
                if (auto me = showing(weak, item)) me->showPicture(picture);
            });
    };
    operation->failure = [weak, item](const plat::Error& error) {
        std::cout << error.description << std::endl;
        // The views are changed on the main queue; the success path gets there through
        // loadPictureWith.
        plat::DispatchQueue::main()->async([weak, item] {
            if (auto me = showing(weak, item)) me->showPicture(plat::Picture());
        });
    };
    queue->addOperation(operation);
}

// Steps back and wraps at the start: with three items, index 0 goes to 2 and 2 to 1. An index of 7
// left from a longer list becomes 2.
void PreviewViewController::actionLeft() {
    if (items.empty()) return;
    long last = long(items.size()) - 1;
    // An index kept from a longer selection is brought inside the list before it is read.
    index = index - 1 < 0 ? last : std::min(index - 1, last);
    showVersion(items[std::size_t(index)]);
}

// Steps forward and wraps at the end: with three items, index 1 goes to 2 and 2 to 0. An index
// outside the list also returns to 0.
void PreviewViewController::actionRight() {
    if (items.empty()) return;
    long last = long(items.size()) - 1;
    index = index + 1 > last || index + 1 < 0 ? 0 : index + 1;
    showVersion(items[std::size_t(index)]);
}

// The link spans the lowest to the highest selected version: "3", "7" and "5" end in /3/7, and a
// single "4" in /4/4. Versions that are no integers are passed over, and with no usable number
// both ends are 1.
std::optional<std::string> PreviewViewController::browseChangesLink() const {
    if (!bundleId) return std::nullopt;
    std::optional<long long> low, high;
    for (const auto& item : items) {
        // The selection is read again at each call, so an item deselected since the list was set
        // is left out.
        if (!item || !item->selected()) continue;
        auto version = item->version.get();
        auto number = version ? versionNumber(*version) : std::nullopt;
        if (!number) continue;
        low = low ? std::min(*low, *number) : *number;
        high = high ? std::max(*high, *number) : *number;
    }
    auto host = ServiceAddress::inUse();
    if (!host) return std::nullopt;
    return *host + "/app#!/design-diff/" + percentEncodedIdentifier(*bundleId) + "/" + std::to_string(low.value_or(1)) +
           "/" + std::to_string(high.value_or(1));
}

void PreviewViewController::actionBrowseChanges() {
    auto content = delegate.lock();
    auto link = browseChangesLink();
    // Does nothing when the content controller is gone or no link can be made.
    if (content && link) content->openWebLink(*link);
}

}  // namespace mirelo
