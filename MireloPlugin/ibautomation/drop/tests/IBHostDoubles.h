#pragma once
// Small stand-ins for what sits above Interface Builder automation (the plugin, the preview panel
// with its inspector panels, the canvas, the import), for the drop and conflict tests.
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/commands/LayerCommands.h"
#include "ibautomation/drop/IBCollaborators.h"

namespace ibhost_test {

// A window's IDE service that shows one document.
class ShownDocumentService : public mirelo::ORVIDEService {
public:
    std::vector<std::string> projectPaths() const override { return {}; }
    std::shared_ptr<mirelo::ORVIDEDocument> document() override { return shown; }
    std::shared_ptr<mirelo::ORVIDEDocument> shown;
};

class HostPlugin : public mirelo::XcodeProjectPlugin {
public:
    explicit HostPlugin(std::shared_ptr<mirelo::ORVIDEService> service) : service(std::move(service)) {}
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return service; }
    std::shared_ptr<mirelo::ORVIDEService> service;
};

// An Interface Builder document that keeps the batches it is given, answers canvasHasItem from a
// count and counts Undo presses.
class KeepingIBDocument : public mirelo::AXIBDocument {
public:
    using mirelo::AXIBDocument::AXIBDocument;
    struct Batch {
        mirelo::AXIBCommandList commands;
        bool readonly;
    };
    void sendCommands(mirelo::AXIBCommandList commands, bool readonly) override {
        std::lock_guard lock(mutex);
        batches.push_back({std::move(commands), readonly});
    }
    // The label shows for this many more checks.
    bool canvasHasItem(const std::string& label) override {
        checkedLabels.push_back(label);
        if (itemShownFor <= 0) return false;
        --itemShownFor;
        return true;
    }
    void undo() override { ++undos; }

    std::vector<Batch> takeBatches() {
        std::lock_guard lock(mutex);
        return std::move(batches);
    }

    int itemShownFor = 0;
    int undos = 0;
    std::vector<std::string> checkedLabels;
    std::mutex mutex;
    std::vector<Batch> batches;
};

// A panel that writes what it did into a shared journal. Applying queues the panel's name as the
// view's accessibility identifier; checking queues GetAlphaAXIBCommand and answers whether the
// alpha read equals `alpha` (rounded to two decimals), or gives `answers` in order when set.
class JournalPanel : public mirelo::IBInspectorPanel {
public:
    JournalPanel(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name(std::move(name)), journal(std::move(journal)) {}
    bool isAppliable() const override { return appliable; }
    void apply(const std::shared_ptr<mirelo::ORVIBView>& view) override {
        journal->push_back("apply " + name);
        view->setAccessibilityIdentifier(name);
    }
    bool isImageOrTextPanel() const override { return imageOrText; }
    bool isChecking() const override { return checking; }
    void checkApplied(const std::shared_ptr<mirelo::ORVIBView>& view, std::function<void(bool)> completion) override {
        journal->push_back("check " + name);
        if (!answers.empty()) {
            for (bool answer : answers) completion(answer);
            return;
        }
        auto proxy = std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(view);
        const double wanted = alpha;
        mirelo::activeIBService()->commands.push_back(std::make_shared<mirelo::GetAlphaAXIBCommand>(
            proxy, [completion, wanted](std::optional<double> read) {
                completion(read && std::round(*read * 100) == std::round(wanted * 100));
            }));
    }
    std::string conflictDescription() const override { return name; }

    std::string name;
    std::shared_ptr<std::vector<std::string>> journal;
    bool appliable = true, imageOrText = false, checking = false;
    double alpha = 1;
    std::vector<bool> answers;
};

class ListedPreviewPanel : public mirelo::IBPreviewPanel {
public:
    mirelo::LayerPtr selectedLayer() const override { return selected; }
    void setSelectedLayer(const mirelo::LayerPtr& layer) override { selected = layer; }
    void showLayer(const mirelo::LayerPtr& layer) override {
        shown.push_back(layer);
        current = sectionsFor ? sectionsFor(layer) : std::vector<mirelo::IBInspectorSection>{};
    }
    std::vector<mirelo::IBInspectorSection> inspectorSections() const override { return current; }
    std::vector<mirelo::IBInspectorSection> applyAllSections() const override { return current; }
    std::shared_ptr<mirelo::XcodeProjectPlugin> applyAllPlugin() const override { return plugin.lock(); }

    std::function<std::vector<mirelo::IBInspectorSection>(const mirelo::LayerPtr&)> sectionsFor;
    std::vector<mirelo::IBInspectorSection> current;
    mirelo::LayerPtr selected;
    std::vector<mirelo::LayerPtr> shown;
    std::weak_ptr<mirelo::XcodeProjectPlugin> plugin;
};

class ChosenCanvas : public mirelo::IBCanvasSelection {
public:
    mirelo::LayerPtr currentLayer() const override { return current; }
    void selectOnly(const mirelo::LayerPtr& layer) override {
        current = layer;
        ++redraws;
    }
    mirelo::LayerPtr current;
    int redraws = 0;
};

inline mirelo::LayerPtr namedLayer(std::optional<std::string> name, std::optional<std::string> identifier = {},
                                   std::optional<std::string> type = {}) {
    auto layer = std::make_shared<mirelo::Layer>();
    layer->name = std::move(name);
    layer->identifier = std::move(identifier);
    if (type) layer->type = *type;
    return layer;
}

}  // namespace ibhost_test
