// Each user action that reaches Xcode or the Simulator, with that application hung or answering
// each request only after 2 s or 5 s (the main window's toolbar button also 1 s), on the system
// clock: a thread of its own samples the main queue every 50 ms, and the longest the main thread
// went without running a sample is the longest the action held it. The platform's time-out is 6 s,
// and an action's main-thread part waits on applications at most that long in all: it may take
// that and a second more. One test per action family and pace, each its own process, so that ctest
// runs them side by side; each also asks that the action gave up on a hung application once (the
// log names it once), and on a slow one at most once, and that what the user sees of a refused
// action names the application that did not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Marionet/ActionBudget.h"
#include "Marionet/AXSimulatorWindow.h"
#include "Marionet/AXWindow.h"
#include "accessibility/AX.h"
#include "assets/fonts/FontsViewController.h"
#include "assets/import/ORVAssetController.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "ibautomation/AXIDEService.h"
#include "inspector/ORVBubbleView.h"
#include "inspector/ORVBorderViewController.h"
#include "inspector/ORVImageViewController.h"
#include "inspector/ORVInspectorHeaderViewController.h"
#include "inspector/ORVRadiusViewController.h"
#include "inspector/ORVShadowViewController.h"
#include "inspector/ORVSizeViewController.h"
#include "inspector/TextInspectorViewController.h"
#include "overlays/DesignOverlayManager.h"
#include "overlays/tests/SimOverlaySupport.h"
#include "shell/ControlPanelController.h"
#include "shell/OrveltPluginController.h"
#include "shell/OrveltToolbarButton.h"
#include "shell/tests/XibWindowFixture.h"
#include "testing/desktop/SimulatorFixtures.h"
#include "ui/Application.h"
#include "viewer/LayerProjection.h"
#include "viewer/LayersTreeController.h"
#include "viewer/MireloCanvasController.h"

using namespace mirelo;

namespace {

using Clock = std::chrono::steady_clock;

// Posts a sample to the main queue every 50 ms of real time; each sample that runs notes how long
// it has been since the one before.
class MainQueueTicker {
public:
    MainQueueTicker() : state_(std::make_shared<State>()) {
        state_->last = Clock::now();
        thread_ = std::thread([state = state_] {
            // Bounded: a test that forgot to end it stops sampling after five minutes.
            for (int i = 0; i < 6000 && !state->stop; ++i) {
                plat::DispatchQueue::main()->async([state] {
                    std::lock_guard lock(state->mutex);
                    const auto now = Clock::now();
                    state->largest = std::max(state->largest, std::chrono::duration<double>(now - state->last).count());
                    state->last = now;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~MainQueueTicker() {
        state_->stop = true;
        thread_.join();
    }
    MainQueueTicker(const MainQueueTicker&) = delete;
    MainQueueTicker& operator=(const MainQueueTicker&) = delete;

    // Seconds; the gap still open counts too.
    double largestGap() const {
        std::lock_guard lock(state_->mutex);
        return std::max(state_->largest, std::chrono::duration<double>(Clock::now() - state_->last).count());
    }

private:
    struct State {
        std::mutex mutex;
        Clock::time_point last;
        double largest = 0;
        std::atomic<bool> stop{false};
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

constexpr double kLongestHold = plat::ax::kDefaultMessagingTimeout + 1.0;

enum class Action {
    apply,
    applyAll,
    outlineRowClick,
    mergeAssets,
    fontWindow,
    conflictsCheck,
    dropOntoXcode,
    simulatorOverlayAttaching,
    simulatorOverlayDrawing,
    // The toolbar button opens and closes the main window, ten times in a row.
    toolbarOpenClose,
    // The main window shown, closed and attached while a layout pass waits on Xcode.
    overlayWhileWorkersBusy,
    // A second Apply clicked while the first waits on Xcode: each is an action of its own.
    queuedActions
};
// How the application answers: not at all, or each request after so many seconds.
enum class Pace { hung, slow2, slow5, slow1 };

struct Case {
    Action family;
    Pace pace;
    // For Action::apply: which of kApplyButtons.
    std::size_t button = 0;
};
// Named by the test's own name (caseName below); nothing more in ctest's names.
void PrintTo(const Case&, std::ostream*) {}

// The Apply button of a panel, if the controller is that panel.
template <class Panel, class ButtonType, std::weak_ptr<ButtonType> Panel::*member>
std::shared_ptr<plat::Button> buttonOf(const std::shared_ptr<plat::ViewController>& controller) {
    auto panel = std::dynamic_pointer_cast<Panel>(controller);
    return panel ? std::shared_ptr<plat::Button>((panel.get()->*member).lock()) : nullptr;
}
// Every panel's Apply that reaches Xcode (the fill's opens its popover, the gradient's says it is
// coming), and the fixture layer whose inspector shows it (the
// styled design: 0 an image, 2 a shape with fills, radius, border and shadows, 3 a text, whose
// panels show for a design of a project).
struct ApplyButton {
    const char* name;
    std::size_t layer;
    std::shared_ptr<plat::Button> (*pick)(const std::shared_ptr<plat::ViewController>&);
};
const ApplyButton kApplyButtons[] = {
    {"Size", 0, buttonOf<ORVSizeViewController, ORVInspectorButton, &ORVSizeViewController::applySizeButton>},
    {"Position", 0, buttonOf<ORVSizeViewController, ORVInspectorButton, &ORVSizeViewController::applyPositionButton>},
    {"Opacity", 2, buttonOf<ORVSizeViewController, ORVInspectorButton, &ORVSizeViewController::applyOpacityButton>},
    {"Image", 0, buttonOf<ORVImageViewController, ORVInspectorButton, &ORVImageViewController::applyImageButton>},
    {"Radius", 2, buttonOf<ORVRadiusViewController, ORVInspectorButton, &ORVRadiusViewController::applyButton>},
    {"Border", 2, buttonOf<ORVBorderViewController, ORVInspectorButton, &ORVBorderViewController::applyBorderButton>},
    {"Shadow", 2, buttonOf<ORVShadowViewController, ORVInspectorButton, &ORVShadowViewController::applyShadowButton>},
    {"TextStyle", 3, buttonOf<TextInspectorViewController, ORVInspectorButton, &TextInspectorViewController::applyButton>},
    {"Text", 3,
     buttonOf<AttributedTextInspectorViewController, ORVInspectorButton,
              &AttributedTextInspectorViewController::applyAttributedTextButton>},
};

class HungApplicationAction : public orvtest::XibWindowTest, public ::testing::WithParamInterface<Case> {
protected:
    orvtest::DesktopSession::Options sessionOptions() const override {
        auto options = XibWindowTest::sessionOptions();
        options.manualClock = false;
        // The session's own watchdog, with this test's bound.
        options.longestBlock = kLongestHold;
        return options;
    }
    // The application stops answering, or answers slowly, as the case says.
    void stall(const plat::ax::NodePtr& application) const {
        switch (GetParam().pace) {
            case Pace::hung: application->hang(); break;
            case Pace::slow2: application->setResponseTime(2); break;
            case Pace::slow5: application->setResponseTime(5); break;
            case Pace::slow1: application->setResponseTime(1); break;
        }
    }
    // A hung application is given up once; a slow one at most once (it may answer in time).
    void expectGaveUp(long times) const {
        if (GetParam().pace == Pace::hung) {
            EXPECT_EQ(times, 1) << log.text();
        } else {
            EXPECT_LE(times, 1) << log.text();
        }
    }
    void TearDown() override {
        if (overlays) {
            auto controllers = overlays->overlayWindowControllers;
            for (const auto& controller : controllers) controller->close();
        }
        overlays.reset();
        simulator.reset();
        XibWindowTest::TearDown();
    }

    void SetUp() override {
        XibWindowTest::SetUp();
        // The design with a shape and a text beside its images, so that every panel shows.
        ASSERT_TRUE(viewertest::writeFixtureDesign("d1", {"--styled"}));
    }
    // The fixture design open on the canvas, its layer at `layer` chosen.
    std::shared_ptr<PreviewPanelController> openDesign(std::size_t layer = 0) {
        content->openBundle(fixtureDesign());
        EXPECT_TRUE(session->pumpUntil([&] { return content->rootLayer != nullptr; }));
        auto panel = std::dynamic_pointer_cast<PreviewPanelController>(content->previewPanelController());
        if (panel && content->rootLayer && layer < content->rootLayer->layers.size())
            panel->selectLayer(content->rootLayer->layers[layer]);
        session->advance(0.2);
        return panel;
    }
    // The button the inspector shows: looked for in its sections and their panels.
    std::shared_ptr<plat::Button> findButton(const PreviewPanelController& panel, const ApplyButton& which) const {
        std::function<std::shared_ptr<plat::Button>(const std::shared_ptr<plat::ViewController>&, int)> look =
            [&](const std::shared_ptr<plat::ViewController>& controller, int depth) -> std::shared_ptr<plat::Button> {
            if (!controller || depth > 3) return nullptr;
            if (auto button = which.pick(controller)) return button;
            if (auto section = std::dynamic_pointer_cast<Inspectable>(controller))
                for (const auto& child : section->viewControllers())
                    if (auto button = look(child, depth + 1)) return button;
            return nullptr;
        };
        for (const auto& controller : panel.inspectorViewControllers)
            if (auto button = look(controller, 0)) return button;
        return nullptr;
    }
    // Log lines that tell an action (not an overlay's layout pass) gave up on the application.
    long gaveUp(const std::string& application) const {
        const auto messages = log.messages();
        return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.rfind(application, 0) == 0 &&
                   m.find("did not answer accessibility requests within 6 s: its further requests in this action") !=
                       std::string::npos;
        });
    }
    // The alerts shown since `from` and whether each names the application ("Xcode did not answer").
    std::vector<std::string> alertsSince(std::size_t from) const {
        std::vector<std::string> texts;
        const auto shown = alerts.presented();
        for (std::size_t i = from; i < shown.size(); ++i) texts.push_back(shown[i].messageText + " | " + shown[i].informativeText);
        return texts;
    }
    // The state of the last result bubble shown beside the button, if one shows.
    static std::optional<BubbleState> bubbleBeside(const plat::ViewPtr& button) {
        auto container = button ? button->superviewPtr() : nullptr;
        if (!container) return std::nullopt;
        std::optional<BubbleState> last;
        for (const auto& view : container->subviews())
            if (auto bubble = std::dynamic_pointer_cast<ORVBubbleView>(view)) last = bubble->state();
        return last;
    }
    // What the user is told of an action that gave up on the application: a hung one always, a
    // slow one when it gave up; the words name the application.
    void expectToldOf(const std::string& application, long gaveUpLines, bool told, const std::string& what) const {
        if (GetParam().pace == Pace::hung || gaveUpLines > 0) {
            EXPECT_TRUE(told) << what << " says nothing of " << application << "\n" << log.text();
        }
    }
    // A click on the toolbar button's image, as the user makes it.
    void clickToolbarButton() {
        auto plugin = session->plugins()[0];
        auto overlay = plugin->buttonWindowController();
        auto button = plugin->toolbarButton();
        ASSERT_TRUE(overlay && overlay->window() && button);
        const plat::Point at = button->convertPointToWindow(plat::Point{16, button->bounds().size.height / 2});
        auto& app = plat::Application::shared();
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, overlay->window()));
        app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, overlay->window()));
    }
    bool mainWindowShown() const {
        auto main = session->plugins()[0]->existingWindowController();
        return main && main->isWindowLoaded() && main->window()->isVisible();
    }
    // Runs the main queue until the main window's controller's queue has run what it holds.
    void drainMainWindowQueue() {
        auto main = session->plugins()[0]->existingWindowController();
        if (!main) return;
        std::atomic<bool> done{false};
        main->queue()->async([&] { done = true; });
        EXPECT_TRUE(session->pumpUntil([&] { return done.load(); }, 60));
        session->pump();
    }
    // A window shown modally from now on (an import window, which waits for the user) is
    // cancelled once it shows: looked for every 50 ms, at most 400 times; true once one was.
    std::shared_ptr<std::atomic<bool>> cancelModalOnceShown() {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto look = std::make_shared<std::function<void()>>();
        auto tries = std::make_shared<int>(0);
        *look = [tries, cancelled, again = std::weak_ptr<std::function<void()>>(look)] {
            auto& app = plat::Application::shared();
            if (app.modalWindow()) {
                *cancelled = true;
                return app.abortModal();
            }
            if (++*tries > 400) return;
            if (auto next = again.lock()) plat::DispatchQueue::main()->after(0.05, *next);
        };
        plat::DispatchQueue::main()->async(*look);
        looks_.push_back(look);
        return cancelled;
    }
    std::vector<std::shared_ptr<std::function<void()>>> looks_;
    // Runs the main queue for a moment of real time, as the run loop would between events.
    void settle() { session->advance(0.3); }
    void act(Action family);

    plat::LogCapture log;
    std::shared_ptr<DesignOverlayManager> overlays;
    std::unique_ptr<orvtest::desktop::FakeXcode> installation;
    std::unique_ptr<orvtest::desktop::LaterSimulatorWindowFixture> simulator;
};

// The action of the family with its application hung, sampled, and what it left behind.
void HungApplicationAction::act(Action family) {
    auto& xcode = session->xcode(0);
    const std::string xcodeName = "Xcode (" + std::to_string(xcode.app.pid) + ")";
    switch (family) {
        case Action::apply: {
            const auto& which = kApplyButtons[GetParam().button];
            if (which.layer == 3)
                content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
                    "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt));
            auto panel = openDesign(which.layer);
            ASSERT_TRUE(panel && !panel->inspectorViewControllers.empty());
            auto apply = findButton(*panel, which);
            ASSERT_TRUE(apply) << which.name << "'s Apply is not shown";
            const plat::Data before = plat::fs::readFile(xibPath).value_or(plat::Data{});
            stall(xcode.app.element);
            MainQueueTicker ticker;
            apply->performClick();
            // The button says why nothing was applied: Xcode did not answer, not an empty selection.
            const auto bubble = bubbleBeside(apply);
            settle();
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            expectGaveUp(gaveUp(xcodeName));
            EXPECT_NE(bubble, std::optional<BubbleState>(BubbleState::Failed)) << "\"Please select views\"";
            expectToldOf("Xcode", gaveUp(xcodeName), bubble == BubbleState::NotAnswered, "the apply");
            EXPECT_TRUE(alerts.presented().empty()) << "the apply's bubble says it: no alert besides";
            // Stopped by its deadline, the apply queued nothing: the XIB is as it was.
            waitForBatches();
            EXPECT_EQ(plat::fs::readFile(xibPath).value_or(plat::Data{}), before);
            break;
        }
        case Action::applyAll: {
            auto panel = openDesign();
            ASSERT_TRUE(panel && panel->headerViewController);
            auto header = std::dynamic_pointer_cast<ORVInspectorHeaderViewController>(panel->headerViewController);
            ASSERT_TRUE(header);
            header->loadViewIfNeeded();
            auto applyAll = header->applyAllButton.lock();
            ASSERT_TRUE(applyAll);
            const plat::Data before = plat::fs::readFile(xibPath).value_or(plat::Data{});
            stall(xcode.app.element);
            MainQueueTicker ticker;
            applyAll->performClick();
            const auto bubble = bubbleBeside(applyAll);
            settle();
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            expectGaveUp(gaveUp(xcodeName));
            const auto told = alertsSince(0);
            expectToldOf("Xcode", gaveUp(xcodeName),
                         bubble == BubbleState::NotAnswered ||
                             (told.size() == 1 && told[0].rfind("Xcode did not answer", 0) == 0),
                         "Apply All");
            EXPECT_LE(told.size() + (bubble == BubbleState::NotAnswered ? 1 : 0), 1u) << ::testing::PrintToString(told);
            waitForBatches();
            EXPECT_EQ(plat::fs::readFile(xibPath).value_or(plat::Data{}), before);
            break;
        }
        case Action::outlineRowClick: {
            auto panel = openDesign();
            ASSERT_TRUE(panel);
            auto tree = std::dynamic_pointer_cast<LayersTreeController>(content->layersTreeView());
            auto outline = tree ? tree->outlineView.lock() : nullptr;
            ASSERT_TRUE(outline && outline->numberOfRows() >= 2);
            // A click on a row as the user makes it: the window's event, at the row's middle.
            auto click = [&](long row) {
                auto r = outline->rectOfRow(row);
                auto at = outline->convertPointToWindow({r.midX(), r.midY()});
                auto window = outline->window();
                auto& app = plat::Application::shared();
                app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseDown, at, window));
                app.sendEvent(plat::Event::mouse(plat::EventType::LeftMouseUp, at, window));
            };
            // The header follows the selection of our outlines, asking Xcode what it shows, from
            // its appearance on. Its view lies in the window, but the stand-in tells only the
            // controllers of the window's controller tree that they appeared, and the preview
            // panel keeps the header outside it: it is told here.
            ASSERT_TRUE(panel->headerViewController);
            panel->headerViewController->notifyAppear();
            click(1);
            settle();
            ASSERT_EQ(outline->selectedRow(), 1);
            stall(xcode.app.element);
            MainQueueTicker ticker;
            const std::size_t alertsBefore = alerts.presented().size();
            click(0);
            settle();
            expectGaveUp(gaveUp(xcodeName));
            // Found hung by that click, Xcode is not asked again on the next one.
            click(1);
            settle();
            EXPECT_EQ(outline->selectedRow(), 1);
            expectGaveUp(gaveUp(xcodeName));
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            // The click that gave up on Xcode says so, once.
            const auto told = alertsSince(alertsBefore);
            EXPECT_LE(told.size(), 1u) << ::testing::PrintToString(told);
            expectToldOf("Xcode", gaveUp(xcodeName),
                         told.size() == 1 && told[0].rfind("Xcode did not answer", 0) == 0, "the row click");
            break;
        }
        case Action::mergeAssets: {
            openDesign();
            auto assets = std::dynamic_pointer_cast<ORVAssetController>(content->assetController());
            ASSERT_TRUE(assets);
            stall(xcode.app.element);
            MainQueueTicker ticker;
            // The window runs modally: once it shows, it is cancelled from within its run. Looked
            // for every 50 ms, at most 200 times; nothing of it outlives the test.
            struct Look {
                std::weak_ptr<ORVAssetController> assets;
                bool shown = false;
                int tries = 0;
            };
            auto look = std::make_shared<Look>();
            look->assets = assets;
            auto cancelOnceShown = std::make_shared<std::function<void()>>();
            *cancelOnceShown = [look, again = std::weak_ptr<std::function<void()>>(cancelOnceShown)] {
                auto shownAssets = look->assets.lock();
                auto window = shownAssets ? shownAssets->view()->window() : nullptr;
                if (window && window->isVisible()) {
                    look->shown = true;
                    shownAssets->cancelAction(nullptr);
                    return;
                }
                if (++look->tries > 200) return;
                if (auto next = again.lock()) plat::DispatchQueue::main()->after(0.05, *next);
            };
            plat::DispatchQueue::main()->async(*cancelOnceShown);
            content->importAssets();
            settle();
            EXPECT_TRUE(look->shown) << "the window opens, without the workspace's catalogs";
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            expectGaveUp(gaveUp(xcodeName));
            // The window said why it lists no catalog of the workspace.
            auto note = assets->warningLabel.lock();
            expectToldOf("Xcode", gaveUp(xcodeName),
                         note && note->stringValue().rfind("Xcode did not answer", 0) == 0, "\"Merge assets\"");
            EXPECT_TRUE(alerts.presented().empty()) << "the window says it: no alert besides";
            break;
        }
        case Action::fontWindow: {
            // A font of the project that the design uses: the font window opens for it.
            auto project = std::make_shared<MireloProjectItem>("p1", std::nullopt, std::nullopt, std::nullopt,
                                                               std::nullopt, std::nullopt, std::nullopt,
                                                               std::nullopt, std::nullopt, std::nullopt);
            auto font = std::make_shared<FontItem>();
            font->fontName = "Lato";
            font->usages = std::vector<std::string>{"d1"};
            project->fonts = std::optional<std::vector<FontItemPtr>>({font});
            content->setMireloProjectItem(project);
            openDesign();
            stall(xcode.app.element);
            MainQueueTicker ticker;
            cancelModalOnceShown();
            const auto logged = log.messages().size();
            content->importFonts();
            settle();
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            expectGaveUp(gaveUp(xcodeName));
            EXPECT_TRUE(alerts.presented().empty()) << "the window opens, without the workspace's groups";
            (void)logged;
            // The window said why it lists no group of the workspace.
            auto fonts = std::dynamic_pointer_cast<FontsViewController>(content->fontsViewController());
            auto note = fonts ? fonts->refusedProjectsLabel.lock() : nullptr;
            expectToldOf("Xcode", gaveUp(xcodeName),
                         note && !note->isHidden() && note->stringValue().rfind("Xcode did not answer", 0) == 0,
                         "the font window");
            break;
        }
        case Action::conflictsCheck:
        case Action::dropOntoXcode: {
            content->setMireloProjectItem(std::make_shared<MireloProjectItem>(
                "p1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt));
            content->openBundle(fixtureDesign());
            ASSERT_TRUE(session->pumpUntil([&] {
                return content->rootLayer != nullptr && content->projection && content->projection->canvasView.lock();
            }));
            auto canvas = content->projection->canvasView.lock();
            ASSERT_TRUE(canvas);
            auto ide = std::dynamic_pointer_cast<AXIDEService>(session->plugins()[0]->ideService());
            ASSERT_TRUE(ide);
            auto canvasController = std::dynamic_pointer_cast<MireloCanvasController>(content->mireloCanvasController());
            ASSERT_TRUE(canvasController);
            auto check = canvasController->findConflictsButton.lock();
            ASSERT_TRUE(check);
            // Where Xcode's window lies, read while it answers (by an action of the test's).
            const auto frame = [&] {
                Marionet::ActionBudget read;
                return ide->hostWindow->cgFrame();
            }();
            settle();
            // A drop whose views were found (Xcode slow but in time) opens the asset import
            // window, which waits for the user.
            if (family == Action::dropOntoXcode) cancelModalOnceShown();
            stall(xcode.app.element);
            MainQueueTicker ticker;
            if (family == Action::conflictsCheck) {
                check->performClick();
            } else {
                // A layer of the design dropped in artboard mode onto Xcode's window.
                auto artboard = canvas->artboardManager();
                artboard->isArtboardMode = true;
                artboard->layerIds.set("drop-1", content->rootLayer->layers[0]);
                canvas->draggingSessionEnded({frame.x() + frame.width() / 2, frame.y() + frame.height() / 2},
                                             plat::DragOperations::Copy);
            }
            settle();
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            expectGaveUp(gaveUp(xcodeName));
            if (GetParam().pace == Pace::hung) {
                EXPECT_EQ(editor->closes, 0) << "nothing reached the XIB";
            }
            // A batch the action handed on runs on its own queue, as slowly as Xcode answers: Xcode
            // answers at once again, so that it ends before the session does.
            xcode.app.element->setResponseTime(0);
            waitForBatches();
            break;
        }
        case Action::simulatorOverlayAttaching:
        case Action::simulatorOverlayDrawing: {
            installation = std::make_unique<orvtest::desktop::FakeXcode>();
            installation->addDeviceType("iPhone 8", 375, 667, 2);
            orvtest::desktop::LaterSimulatorWindowFixture::Options o;
            o.frame = plat::Rect(1020, 90, 375, 689);
            o.contentGroup = plat::Rect(1020, 112, 375, 667);
            simulator = std::make_unique<orvtest::desktop::LaterSimulatorWindowFixture>(
                orvtest::desktop::LaterSimulatorWindowFixture::make(*installation, o));
            // A Simulator overlay of the application, made as the application makes it, which
            // attaches to the Simulator's window.
            overlays = DesignOverlayManager::make();
            overlays->pluginController = session->controller();
            auto& manager = *overlays;
            ASSERT_TRUE(session->pumpUntil([&] { return !manager.overlayWindowControllers.empty(); }));
            // The Simulator stops answering as its window is reported, before the overlay attaches;
            // the window comes with the number the monitor asked on its queue.
            auto window = Marionet::AXWindow::create<Marionet::AXSimulatorXC9Window>(
                simulator->window->handle(), simulator->window->windowNumber());
            const std::string simulatorName = "Simulator (" + std::to_string(simulator->app.pid) + ")";
            if (family == Action::simulatorOverlayAttaching) {
                stall(simulator->app.element);
                MainQueueTicker ticker;
                manager.didFindWindow(*manager.monitors[0], window);
                settle();
                EXPECT_LE(ticker.largestGap(), kLongestHold);
                EXPECT_EQ(manager.overlayWindowControllers.size(), 2u) << "attached all the same";
                // Nothing of attaching waits for the Simulator on the main thread: the window's
                // number came with it, and the passes ask the rest on the overlay's queue.
                EXPECT_EQ(gaveUp(simulatorName), 0) << log.text();
                break;
            }
            // The overlay attached to a Simulator that answers, showing a design; then the
            // Simulator stalls, and the overlay is drawn in each blending, twice each, as its
            // window shows it.
            manager.didFindWindow(*manager.monitors[0], window);
            settle();
            ASSERT_EQ(manager.overlayWindowControllers.size(), 2u);
            auto controller = manager.overlayWindowControllers.back();
            simtest::writeCachedDesign("red", 750, 1334, plat::Color::red());
            auto design = std::make_shared<MireloBundleItem>();
            design->id = std::optional<std::string>("red");
            controller->showOverlay(design);
            settle();
            auto overlay = controller->overlayWindow();
            ASSERT_TRUE(overlay);
            stall(simulator->app.element);
            MainQueueTicker ticker;
            for (long index : {1, 2, 3}) {
                controller->model()->setBlendingModeButtonIndex(index);
                for (int i = 0; i < 2; ++i) {
                    overlay->renderImage();
                    settle();
                }
            }
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            break;
        }
        case Action::toolbarOpenClose: {
            // Shown once over Xcode while it answered, the main window now shows again at once or
            // closes at each click; Xcode's assistant editor follows on the window's queue, as
            // slowly as Xcode answers, and the main thread waits for none of it.
            ASSERT_TRUE(mainWindowShown());
            stall(xcode.app.element);
            MainQueueTicker ticker;
            for (int round = 0; round < 10; ++round) {
                clickToolbarButton();
                ASSERT_TRUE(session->pumpUntil([&] { return !mainWindowShown(); }, 5)) << "close " << round;
                clickToolbarButton();
                ASSERT_TRUE(session->pumpUntil([&] { return mainWindowShown(); }, 5)) << "open " << round;
            }
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            // Xcode answers again: the last click's change is the one made, and the window lies over
            // the assistant editor it opened.
            xcode.app.element->setResponseTime(0);
            drainMainWindowQueue();
            EXPECT_TRUE(xcode.assistantShown());
            EXPECT_TRUE(mainWindowShown());
            // Each message of a change Xcode did not answer names Xcode (the window opened and
            // closed at each click: no click was refused).
            const auto told = alertsSince(0);
            for (const auto& text : told) EXPECT_EQ(text.rfind("Xcode did not answer", 0), 0u) << text;
            break;
        }
        case Action::overlayWhileWorkersBusy: {
            auto plugin = session->plugins()[0];
            auto main = std::dynamic_pointer_cast<XcodeOverlayWindowController>(plugin->existingWindowController());
            auto panel = content->controlPanelController();
            ASSERT_TRUE(main && panel && panel->attachButton);
            ASSERT_TRUE(mainWindowShown());
            stall(xcode.app.element);
            // A layout pass on the window's queue waits on Xcode.
            auto passing = std::make_shared<std::atomic<bool>>(false);
            main->queue()->async([passing] { *passing = true; });
            main->updateLayout();
            ASSERT_TRUE(session->pumpUntil([&] { return passing->load(); }, 5));
            MainQueueTicker ticker;
            // Detached, closed, shown (attached again, as the toolbar button opens it), detached and
            // attached, as the user clicks: none of it waits behind the pass.
            panel->attachButton->performClick();
            EXPECT_EQ(main->attachState(), AttachState::detached);
            clickToolbarButton();
            EXPECT_TRUE(session->pumpUntil([&] { return !mainWindowShown(); }, 5));
            clickToolbarButton();
            EXPECT_TRUE(session->pumpUntil([&] { return mainWindowShown(); }, 5));
            EXPECT_EQ(main->attachState(), AttachState::attached);
            panel->attachButton->performClick();
            EXPECT_EQ(main->attachState(), AttachState::detached);
            panel->attachButton->performClick();
            EXPECT_EQ(main->attachState(), AttachState::attached);
            settle();
            EXPECT_LE(ticker.largestGap(), 2.0) << "the main thread waited behind the pass";
            xcode.app.element->setResponseTime(0);
            drainMainWindowQueue();
            EXPECT_TRUE(xcode.assistantShown());
            EXPECT_TRUE(mainWindowShown());
            break;
        }
        case Action::queuedActions: {
            auto panel = openDesign(0);
            ASSERT_TRUE(panel && !panel->inspectorViewControllers.empty());
            auto apply = findButton(*panel, kApplyButtons[0]);
            ASSERT_TRUE(apply);
            stall(xcode.app.element);
            MainQueueTicker ticker;
            // The user clicks again a second after the first click, while the first still waits on
            // Xcode: the second click is an action of its own, with a deadline of its own.
            auto secondDone = std::make_shared<std::atomic<bool>>(false);
            auto secondBubble = std::make_shared<std::optional<BubbleState>>();
            std::thread user([apply, secondDone, secondBubble] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                plat::DispatchQueue::main()->async([apply, secondDone, secondBubble] {
                    apply->performClick();
                    *secondBubble = bubbleBeside(apply);
                    *secondDone = true;
                });
            });
            apply->performClick();
            user.join();
            EXPECT_TRUE(session->pumpUntil([&] { return secondDone->load(); }, 20));
            settle();
            EXPECT_LE(ticker.largestGap(), kLongestHold);
            EXPECT_EQ(gaveUp(xcodeName), 2) << "each click asked Xcode itself\n" << log.text();
            EXPECT_EQ(*secondBubble, std::optional<BubbleState>(BubbleState::NotAnswered));
            waitForBatches();
            break;
        }
    }
}

TEST_P(HungApplicationAction, HoldsTheMainThreadOneTimeOutAtMost) { act(GetParam().family); }

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* families[] = {"Apply",
                                     "ApplyAll",
                                     "OutlineRowClick",
                                     "OpeningMergeAssets",
                                     "OpeningTheFontWindow",
                                     "ConflictsCheck",
                                     "DropOntoXcode",
                                     "SimulatorOverlayAttaching",
                                     "SimulatorOverlayDrawing",
                                     "ToolbarButtonOpensAndClosesTenTimes",
                                     "MainWindowWhileItsPassWaits",
                                     "TwoAppliesQueued"};
    static const char* paces[] = {"Hung", "Slow2s", "Slow5s", "Slow1s"};
    // The size Apply keeps its old name; the other panels' are named after their button.
    const std::string family = info.param.family == Action::apply && info.param.button > 0
                                   ? std::string("Apply") + kApplyButtons[info.param.button].name
                                   : families[int(info.param.family)];
    return family + paces[int(info.param.pace)];
}

std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (auto family : {Action::apply, Action::applyAll, Action::outlineRowClick, Action::mergeAssets,
                        Action::fontWindow, Action::conflictsCheck, Action::dropOntoXcode, Action::simulatorOverlayAttaching,
                        Action::simulatorOverlayDrawing})
        for (auto pace : {Pace::hung, Pace::slow2, Pace::slow5}) cases.push_back({family, pace});
    for (std::size_t button = 1; button < std::size(kApplyButtons); ++button)
        for (auto pace : {Pace::hung, Pace::slow2, Pace::slow5}) cases.push_back({Action::apply, pace, button});
    for (auto pace : {Pace::hung, Pace::slow1, Pace::slow2, Pace::slow5}) cases.push_back({Action::toolbarOpenClose, pace});
    for (auto pace : {Pace::hung, Pace::slow5}) {
        cases.push_back({Action::overlayWhileWorkersBusy, pace});
        cases.push_back({Action::queuedActions, pace});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, HungApplicationAction, ::testing::ValuesIn(everyCase()), caseName);

}  // namespace
