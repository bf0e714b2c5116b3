#pragma once
// The library panel's switch bar: four tab buttons, the pressed one on and showing its active
// image, each selecting its item of the tab controller's tab view. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "graphics/Image.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class ORVLibrarySwitchViewController : public plat::ViewController {
public:
    std::string className() const override { return "ORVLibrarySwitchViewController"; }
    std::shared_ptr<ORVLibrarySwitchViewController> selfPtr() {
        return std::static_pointer_cast<ORVLibrarySwitchViewController>(shared_from_this());
    }

    std::weak_ptr<plat::Button> assetsButton, colorsButton, fontsButton, layersButton;
    std::shared_ptr<plat::TabView> tabView;
    std::optional<plat::Image> tabAssetsImage, tabAssetsActiveImage, tabColorsImage, tabColorsActiveImage,
        tabFontsImage, tabFontsActiveImage, tabLayersImage, tabLayersActiveImage;
    const std::string tabAssetsImageName = "tab-assets", tabAssetsActiveImageName = "tab-assets-active";
    const std::string tabColorsImageName = "tab-colors", tabColorsActiveImageName = "tab-colors-active";
    const std::string tabFontsImageName = "tab-fonts", tabFontsActiveImageName = "tab-fonts-active";
    const std::string tabLayersImageName = "tab-layers", tabLayersActiveImageName = "tab-layers-active";

    // The eight images of the bundle; a missing one stays empty.
    void loadImages(const std::shared_ptr<plat::Bundle>& bundle);
    // Assets on, the other three off.
    void resetButtons();
    void assetsAction(const plat::ObjectPtr& sender);
    void colorsAction(const plat::ObjectPtr& sender);
    void fontsAction(const plat::ObjectPtr& sender);
    void layersAction(const plat::ObjectPtr& sender);
    void switchTab(const std::shared_ptr<plat::Button>& button, const std::optional<plat::Image>& activeImage,
                   const std::string& identifier);
    // The pressed button on, every other off with its plain image.
    void selectButton(const std::shared_ptr<plat::Button>& button);

    void loadView() override;

private:
    struct Tab {
        std::shared_ptr<plat::Button> button;
        const std::optional<plat::Image>* plain;
        const std::optional<plat::Image>* active;
    };
    std::array<Tab, 4> tabs() const;
};

}  // namespace mirelo
