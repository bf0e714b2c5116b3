#pragma once
// The dialog for a layer whose asset is to be set on an Interface Builder view while the asset
// catalog near the open document already holds an image set of the layer's name: Import writes
// the layer's asset under the name in the field, Replace overwrites the existing set, Cancel
// closes; the first two then set the asset on the view. Whoever opens it sets its data fields and
// runs its window modally (closing stops the modal run). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "assets/import/XCAssetsService.h"
#include "foundation/Notification.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class AXIBViewProxy;

// The dashed frame around an empty picture.
class ORVAssetCollisionPlaceholderView final : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVAssetCollisionPlaceholderView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVAssetCollisionWarningView final : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVAssetCollisionWarningView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVAssetCollisionButton : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "ORVAssetCollisionButton"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVAssetCollisionImportButton final : public plat::Button {
public:
    using plat::Button::Button;
    std::string className() const override { return "ORVAssetCollisionImportButton"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Entries looked at per folder level while searching for a catalog.
inline constexpr std::size_t kMaxCatalogSearchEntries = 100000;

class ORVAssetCollisionController final : public plat::ViewController {
public:
    ORVAssetCollisionController() = default;
    ~ORVAssetCollisionController() override;
    std::string className() const override { return "ORVAssetCollisionController"; }

    std::weak_ptr<ORVAssetCollisionImportButton> importButton;
    std::weak_ptr<ORVAssetCollisionButton> cancelButton, replaceButton;
    std::weak_ptr<plat::TextField> warningLabel, renamedToLabel;
    std::weak_ptr<plat::ImageView> sourceImageView, targetImageView;
    std::weak_ptr<plat::TextField> assetNameTextField;

    LayerPtr layer;
    std::weak_ptr<XcodeProjectPlugin> plugin;
    std::shared_ptr<ORVAssetImageset> imageset;
    MireloBundleItemPtr bundleItem;
    std::shared_ptr<AXIBViewProxy> targetView;
    std::optional<plat::NotificationCenter::Token> windowObserver;

    void loadView() override;
    void viewDidLoad() override;

    void importAction(const plat::ObjectPtr& sender);
    void replaceAction(const plat::ObjectPtr& sender);
    void cancelAction(const plat::ObjectPtr& sender);

    // The first asset catalog below the open document's folder or one of its ancestors (the nearest
    // level that has one); a level holding an Xcode project but no catalog ends the search.
    // Symbolic links are not followed.
    static std::optional<std::string> findAssetCatalogPath(const std::shared_ptr<ORVIDEService>& ideService);
    static void styleButton(plat::Button& button, const std::string& title, const plat::Color& color,
                            const plat::Color& alternateColor, const plat::Font& font);

private:
    void close();
    void reportImportError();
};

}  // namespace mirelo
