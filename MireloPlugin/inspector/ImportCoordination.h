#pragma once
// What the inspector's apply buttons ask of the asset library's import coordinator: it imports
// the fonts and assets the Xcode project lacks through its import windows first, then applies
// inside one writable transaction of its own. The asset library implements it and registers its
// maker in InspectorHost (makeImportCoordinator); the inspector only calls it.
#include <functional>
#include <memory>
#include <vector>

#include "graphics/Geometry.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "model/FontInspectorDelegate.h"
#include "model/Layer.h"
#include "model/MireloTextModel.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVIBView;

// Thrown by the coordinator when the user closes one of its import windows.
enum class MireloImportCoordinatorError { cancelled };

// One view and the run style it gets (AXIBViewProxy::applyTextStyle with the run's PostScript name).
struct TextStyleApplyItem {
    std::shared_ptr<ORVIBView> view;
    TextStyleModelPtr textStyle;
    ParagraphStyleModelPtr paragraphStyle;  // may be null
    plat::Size size;                        // the text layer's size in points
};

// One view and the text layer whose whole text it gets.
struct TextApplyItem {
    std::shared_ptr<ORVIBView> view;
    LayerPtr layer;
};

// One view and the asset layer whose image it shows.
struct AssetApplyItem {
    std::shared_ptr<ORVIBView> view;
    LayerPtr asset;
};

class ImportCoordinator {
public:
    virtual ~ImportCoordinator() = default;
    // Each throws MireloImportCoordinatorError::cancelled when the user cancels an import window,
    // and passes any other error on.
    virtual void applyAssets(const std::vector<AssetApplyItem>& items, const MireloBundleItemPtr& bundle) = 0;
    virtual void applyTextStyles(const std::vector<TextStyleApplyItem>& items,
                                 const MireloProjectItemPtr& project, const MireloBundleItemPtr& bundle) = 0;
    virtual void applyTexts(const std::vector<TextApplyItem>& items, const MireloProjectItemPtr& project,
                            const MireloBundleItemPtr& bundle,
                            const std::shared_ptr<FontInspectorDelegate>& fontProvider) = 0;
};

// Makes a coordinator whose import windows the presenter shows, for the window's Xcode service.
using ImportCoordinatorMaker =
    std::function<std::shared_ptr<ImportCoordinator>(const std::shared_ptr<plat::ViewController>& presenter,
                                                     const std::shared_ptr<ORVIDEService>& ideService)>;

}  // namespace mirelo
