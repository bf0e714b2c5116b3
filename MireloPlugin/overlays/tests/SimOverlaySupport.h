#pragma once
// Shared by the Simulator overlay tests: designs in the local cache and an application controller
// whose services the test chooses.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"
#include "graphics/Color.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Image.h"
#include "cache/DesignListInterfaces.h"
#include "overlays/SimulatorOverlayHost.h"
#include "runtime/KeyValue.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"

namespace simtest {

// Red, green, blue and alpha (0 to 255) of a pixel of a PNG file, as ImageMagick reads it, whether
// or not the file keeps an alpha channel.
inline std::string magickPixel(const std::string& pngFile, int x, int y) {
    std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}.";
    std::string format;
    for (const char* channel : {"r", "g", "b", "a"})
        format += std::string(format.empty() ? "" : ",") + "%[fx:round(255*" + at + channel + ")]";
    auto r = orvtest::runTool("/usr/bin/convert", {pngFile, "-format", format, "info:"});
    return r ? r->output : "convert failed";
}

// The same of a picture, written to a PNG file of its own for the reading.
inline std::string magickPixel(const plat::Image& image, int x, int y) {
    const std::string folder = plat::fs::makeTemporaryDirectory("magick-pixel");
    const std::string file = folder + "/picture.png";
    std::string pixel = image.writePNG(file) ? magickPixel(file, x, y) : "writing failed";
    plat::fs::removeItem(folder);
    return pixel;
}

// A flat design (one picture) under ~/.orvelt/xbundles/<id>/bundle.
inline void writeCachedDesign(const std::string& id, const plat::Image& picture) {
    std::string folder = plat::fs::homeFolder() + "/.orvelt/xbundles/" + id + "/bundle";
    plat::fs::createDirectory(folder, true);
    plat::fs::writeAtomically(folder + "/data.json",
                              std::string_view(R"({"data": {"id": ")" + id +
                                               R"(", "data": {"source": "xd", "layers": []}}})"));
    picture.writePNG(folder + "/document@2x.png");
}

// The same of the size in pixels, filled with the colour.
inline void writeCachedDesign(const std::string& id, int width, int height, plat::Color color) {
    auto image = plat::Image::blank({double(width), double(height)});
    image.lockFocus();
    plat::GraphicsContext::current()->setFillColor(color);
    plat::GraphicsContext::current()->fillRect(plat::Rect(0, 0, width, height));
    image.unlockFocus();
    writeCachedDesign(id, image);
}

// The application controller as the overlay sees it; alerts answer through the platform's
// presenter (an AlertScript in the test).
class FakeHost : public mirelo::SimulatorOverlayHost {
public:
    std::shared_ptr<mirelo::AuthController> authController;
    std::shared_ptr<mirelo::OrveltNetworking> networkingService;
    std::shared_ptr<mirelo::ActiveDesignsManager> designs;
    std::vector<std::shared_ptr<mirelo::MireloPluginInterface>> pluginList;
    bool enabled = true;
    std::vector<bool> enabledWrites;
    std::vector<mirelo::AlertRequest> alerts;

    std::vector<std::shared_ptr<mirelo::MireloPluginInterface>> plugins() const override { return pluginList; }
    std::shared_ptr<mirelo::AuthController> auth() const override { return authController; }
    std::shared_ptr<mirelo::OrveltNetworking> networking() const override { return networkingService; }
    std::shared_ptr<mirelo::ActiveDesignsManager> activeDesignsManager() const override { return designs; }
    bool simulatorOverlayEnabled() const override { return enabled; }
    void setSimulatorOverlayEnabled(bool on) override {
        enabled = on;
        enabledWrites.push_back(on);
    }
    std::shared_ptr<plat::Alert> showAlert(const mirelo::AlertRequest& request) override {
        alerts.push_back(request);
        auto alert = std::make_shared<plat::Alert>();
        alert->setMessageText(request.messageText.value_or("Orvelt"));
        alert->setInformativeText(request.informativeText);
        alert->setAlertStyle(request.style);
        for (auto& b : request.buttons) alert->addButton(b);
        long response = alert->runModal();
        if (request.completion) request.completion(response);
        return alert;
    }
    // Announces a change of the plugin list.
    void changePlugins(std::vector<std::shared_ptr<mirelo::MireloPluginInterface>> list) {
        plat::runtime::willChangeValueForKey(*this, mirelo::kPluginsKey);
        pluginList = std::move(list);
        plat::runtime::didChangeValueForKey(*this, mirelo::kPluginsKey);
    }
};

}  // namespace simtest
