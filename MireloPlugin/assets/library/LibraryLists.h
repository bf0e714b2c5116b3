#pragma once
// What the library panel uses of the window and of its assets, colours and font lists. The lists
// are view controllers of their own; the panel reaches each through one of these interfaces,
// bound when the tabs are built (bindLibraryLists).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "model/ColorItem.h"
#include "model/FontItem.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "service/ProjectItem.h"
#include "ui/ViewController.h"
#include "viewer/CanvasCollaborators.h"

namespace mirelo {

class LayerProjection;

// Hex text to colour name.
using LibraryColorNames = std::map<std::string, std::string>;

// The window's content controller as the panel reaches it.
class LibraryContent {
public:
    virtual ~LibraryContent() = default;
    virtual MireloBundleItemPtr libraryBundleItem() const = 0;
    virtual MireloProjectItemPtr libraryProjectItem() const = 0;
    // The plugin's colour notation; nothing when the plugin is gone.
    virtual std::optional<MireloColorMode> libraryColorMode() const = 0;
    virtual void importAssets() = 0;
    virtual void importFonts() = 0;
};

// The Assets tab.
class LibraryAssetsList {
public:
    virtual ~LibraryAssetsList() = default;
    virtual void setCanvas(const std::shared_ptr<LayerProjection>& projection,
                           const std::shared_ptr<CanvasPreviewPanel>& panel, const LayerPtr& root) = 0;
    // Shows rows for the given asset layers of the design.
    virtual void reload(const std::vector<LayerPtr>& assets, const MireloBundleItemPtr& design,
                        const LayerPtr& root) = 0;
    // Selects the rows of the given layers, deselecting the rest.
    virtual void selectLayers(const std::vector<LayerPtr>& layers) = 0;
};

// The Colors tab.
class LibraryColorsList {
public:
    virtual ~LibraryColorsList() = default;
    // Shows the given colours (brand-book colours first) in the notation.
    virtual void reload(const std::vector<ColorItemPtr>& colors, const LayerPtr& root,
                        MireloColorMode mode) = 0;
    // Sets the list's notation and reloads its table.
    virtual void setColorMode(MireloColorMode mode) = 0;
};

// The Fonts tab.
class LibraryFontList {
public:
    virtual ~LibraryFontList() = default;
    // The rows of the root layer's fonts, with the colour names and notation.
    virtual std::vector<FontItemPtr> fontList(const LayerPtr& root, const LibraryColorNames& names,
                                              MireloColorMode mode) = 0;
    virtual void setLayerProjection(const std::shared_ptr<LayerProjection>& projection) = 0;
    // The rows shown; the outline reloads.
    virtual void showNodes(const std::vector<FontItemPtr>& nodes) = 0;
    virtual void reloadOutline() = 0;
};

struct LibraryListBindings {
    std::shared_ptr<LibraryAssetsList> assets;
    std::shared_ptr<LibraryColorsList> colors;
    std::shared_ptr<LibraryFontList> fonts;
};

// The font list of the Fonts tab, made from its nib; none when the nib is missing.
std::shared_ptr<plat::ViewController> makeLibraryFontList(const std::shared_ptr<plat::Bundle>& bundle);

// The interfaces over the lists made from their scenes and nib; a list that is missing or of
// another kind gives none.
LibraryListBindings bindLibraryLists(const std::shared_ptr<plat::ViewController>& assets,
                                     const std::shared_ptr<plat::ViewController>& colors,
                                     const std::shared_ptr<plat::ViewController>& fonts);

}  // namespace mirelo
