#pragma once
// Inspector tests against a simulated Xcode showing a real storyboard: a plugin whose Xcode
// service shows that document, and a document that records each batch it is handed and runs its
// commands on the commands queue, as the document's own batch does on its in-process route.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/tests/IBDocumentTest.h"
#include "inspector/tests/StandInPanels.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVInspectorViewController.h"
#include "overlays/OverlayWindowController.h"

namespace inspector_test {

// Sent batches, in order; each command run in process.
class BatchRecordingDocument final : public mirelo::AXIBDocument {
public:
    using mirelo::AXIBDocument::AXIBDocument;
    void sendCommands(mirelo::AXIBCommandList commands, bool readonly) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            batches.push_back(commands);
            readonlyFlags.push_back(readonly);
        }
        mirelo::ibServiceCommandsQueue()->async([commands] {
            mirelo::IBObjectContainer container;
            for (auto& command : commands) command->run(container);
        });
    }
    std::size_t batchCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.size();
    }
    std::vector<mirelo::AXIBCommandList> batches;
    std::vector<bool> readonlyFlags;
    std::mutex mutex;
};

// The Xcode service of the test window: it shows `document` (none when null).
class ShownDocumentService final : public mirelo::ORVIDEService {
public:
    std::vector<std::string> projectPaths() const override { return {}; }
    std::shared_ptr<mirelo::ORVIDEDocument> document() override { return shown; }
    std::shared_ptr<mirelo::ORVIDEDocument> shown;
};

class TestPlugin final : public mirelo::InspectorPlugin {
public:
    std::shared_ptr<mirelo::ORVIDEService> ideService() const override { return service; }
    mirelo::MireloColorMode colorMode() const override { return mirelo::MireloColorMode::hex; }
    std::shared_ptr<mirelo::Account> account() const override { return signedIn; }
    std::shared_ptr<ShownDocumentService> service = std::make_shared<ShownDocumentService>();
    std::shared_ptr<mirelo::Account> signedIn;
};

class InspectorIBTest : public ibautomation_test::IBDocumentTest {
protected:
    void SetUp() override {
        openDocument("12.5", "storyboard", ibautomation_test::outlineShownAtStart(true));
        auto ide = std::make_shared<mirelo::AXIDEService>(window);
        document = std::make_shared<BatchRecordingDocument>(plat::URL::fromString(ib->url()), ide);
        plugin->service->shown = document;
    }
    void select(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(release->row(name));
        release->outline()->set("AXSelectedRows", rows);
    }
    // Runs the batches sent so far, then what they posted to the main queue.
    void settle() {
        waitForBatches();
        plat::RunLoop::drain();
    }

    std::shared_ptr<TestPlugin> plugin = std::make_shared<TestPlugin>();
    std::shared_ptr<BatchRecordingDocument> document;
};

// A panel with one apply button whose commands come from `makeCommand` (one per selected view,
// handed the panel's result reporter); `throwAfter` makes the queuing of that view throw.
class ButtonApplyPanel : public mirelo::ORVInspectorViewController, public mirelo::AppliableInspectorViewController {
public:
    using CommandMaker = std::function<std::shared_ptr<mirelo::AXIBCommand>(
        const std::shared_ptr<mirelo::AXIBViewProxy>&, std::function<void(mirelo::BubbleState)>)>;
    explicit ButtonApplyPanel(CommandMaker makeCommand) : makeCommand(std::move(makeCommand)) {}
    void loadView() override {
        setView(std::make_shared<plat::View>(plat::Rect{30, 0, 220, 100}));
        applyButton = std::make_shared<plat::Button>(plat::Rect{120, 40, 60, 24}, "Apply");
        view()->addSubview(applyButton);
    }
    void applyAction() {
        applyToSelectedViews(applyButton, [this](const auto& v) { apply(v, true); }, true);
    }
    void apply(const std::shared_ptr<mirelo::ORVIBView>& v, bool showResult) override {
        if (throwAfter && queued == *throwAfter) throw std::runtime_error("queuing failed");
        ++queued;
        mirelo::activeIBService()->commands.push_back(
            makeCommand(std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(v), resultReporter(applyButton, showResult)));
    }
    void applyToSelection() override {
        applyToSelectedViews(nullptr, [this](const auto& v) { apply(v, true); }, false);
    }
    const CommandMaker makeCommand;
    std::shared_ptr<plat::Button> applyButton;
    std::optional<int> throwAfter;
    int queued = 0;
};

// Holds a panel's button in a test, and notes each result bubble as it is added there: the manual
// clock's time then, and whether it is still shown 0.99 s later (a timer of the same clock, which
// fires before the bubble's 1.0 s fade can end). Batches on the XML route, and a session's
// overlays, move the manual clock on their own while a batch runs, so the fade is watched on the
// clock itself rather than from the batch's end.
class BubbleWatch final : public plat::View {
public:
    using plat::View::View;
    void didAddSubview(plat::View* view) override {
        auto* bubble = dynamic_cast<mirelo::ORVBubbleView*>(view);
        if (!bubble) return;
        auto kept = std::static_pointer_cast<mirelo::ORVBubbleView>(bubble->shared_from_this());
        bubbles.push_back(kept);
        addedAt = plat::clock().monotonic();
        std::weak_ptr<mirelo::ORVBubbleView> weak = kept;
        auto shown = shownLater;
        plat::clock().schedule(0.99, [weak, shown] {
            auto b = weak.lock();
            if (b && b->superviewPtr()) ++*shown;
        });
    }
    std::vector<std::shared_ptr<mirelo::ORVBubbleView>> bubbles;
    // When the last bubble was added.
    double addedAt = 0;
    // The bubbles still shown 0.99 s after they were added.
    std::shared_ptr<std::atomic<int>> shownLater = std::make_shared<std::atomic<int>>(0);
};

// Moves the control into a new watch laid over its container.
inline std::shared_ptr<BubbleWatch> watchBubblesOf(const std::shared_ptr<plat::View>& control) {
    auto container = control->superviewPtr();
    auto watch = std::make_shared<BubbleWatch>(container->bounds());
    container->addSubview(watch);
    control->removeFromSuperview();
    watch->addSubview(control);
    return watch;
}

// The result bubbles a view holds, bottom to top.
inline std::vector<std::shared_ptr<mirelo::ORVBubbleView>> bubblesIn(const plat::View& container) {
    std::vector<std::shared_ptr<mirelo::ORVBubbleView>> out;
    for (const auto& v : container.subviews())
        if (auto b = std::dynamic_pointer_cast<mirelo::ORVBubbleView>(v)) out.push_back(b);
    return out;
}

}  // namespace inspector_test
