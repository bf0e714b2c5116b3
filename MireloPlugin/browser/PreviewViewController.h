#pragma once
// The preview pane of the version popover: one selected version at a time as its document image
// with its version text, left and right buttons that step through the selected versions, and a
// button that opens the service's web comparison of them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class PreviewViewController : public plat::ViewController {
public:
    std::string className() const override { return "PreviewViewController"; }
    // The system's caution image, shown when a version has no picture.
    static plat::Image cautionImage();

    // Outlets, made by loadView.
    std::shared_ptr<plat::ImageView> thumbImageView;
    std::shared_ptr<plat::Button> leftButton;
    std::shared_ptr<plat::Button> rightButton;
    std::shared_ptr<plat::Button> browseChangesButton;
    std::shared_ptr<plat::TextField> versionLabel;
    std::shared_ptr<plat::ProgressIndicator> loaderIndicator;

    // The selected versions in row order, and the place the step buttons reached.
    std::vector<MireloBundleItemPtr> items;
    long index = 0;
    // The window's plugin, whose network queue fetches the images.
    std::weak_ptr<const BrowserPlugin> plugin;
    // The window's content controller, which opens web pages.
    std::weak_ptr<BrowserContentController> delegate;
    // The design whose versions are shown.
    std::optional<std::string> bundleId;

    void loadView() override;

    virtual void actionBrowseChanges();
    virtual void actionLeft();
    virtual void actionRight();
    // Shows the version from the cache, else fetches its image; `index` stays. Both are decoded
    // off the main thread; the spinner turns meanwhile.
    virtual void showVersion(const MireloBundleItemPtr& item);

    // The web comparison of the selected versions; nothing without a design or a service address.
    std::optional<std::string> browseChangesLink() const;

private:
    // The service's picture of the version, stored in the cache and decoded off the main thread.
    void fetchPreview(const MireloBundleItemPtr& item);
    // The picture, or the caution image for one that is unreadable or refused.
    void showPicture(const plat::Picture& picture);
    // This controller while it still shows `item`.
    static std::shared_ptr<PreviewViewController> showing(const std::weak_ptr<PreviewViewController>& weak,
                                                          const MireloBundleItemPtr& item);

    // Only the reply for the version shown last lands: an earlier one would put another
    // version's image under the label.
    MireloBundleItemPtr shown_;
};

}  // namespace mirelo
