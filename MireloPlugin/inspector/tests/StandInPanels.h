/*
 * Lets tests drive the code that builds inspector sections and then read back what it did.
 * TestPanelScenes registers a factory per scene identifier, so the builders get fresh test panels,
 * whose setters copy some of their arguments into public fields. Applying a panel adds a line to
 * the shared applyLog() and pushes a ReportingCommand onto the active service's command list, so a
 * service must be active by then. The log is one list for the whole process, and constructing a
 * TestPanelScenes empties it.
 */
#pragma once
// Stand-in panels registered in the "ORVInspector" storyboard under the panels' identifiers: each
// keeps what the builders set on it, and the appliable ones queue a reporting command per view and
// log their applies, so that sections and apply-all can be checked without the real panels.
#include <memory>
#include <string>
#include <vector>

#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/PanelInterfaces.h"
#include "ibarchive/ObjectContainer.h"

namespace inspector_test {

using mirelo::InspectorPanelPtr;

// A command on one view that reports `state` when it runs.
class ReportingCommand final : public mirelo::AXIBViewCommand {
public:
    // In the initialiser list the names inside the parentheses are the parameters, so the const
    // members are filled from them and `callback` is moved out of the parameter, not out of the
    // member.
    ReportingCommand(std::shared_ptr<mirelo::AXIBViewProxy> view, mirelo::BubbleState state,
                     std::function<void(mirelo::BubbleState)> callback)
        : mirelo::AXIBViewCommand(std::move(view)), state(state), callback(std::move(callback)) {}
    std::string className() const override { return "ReportingCommand"; }
    // The container is ignored, so running the command changes no document. The callback may be
    // empty, as it is in the commands TestAppliablePanel queues, hence the check before the call.
    void run(mirelo::IBObjectContainer&) override {
        if (callback) callback(state);
    }
    std::string id() const { return viewID(); }
    const mirelo::BubbleState state;
    const std::function<void(mirelo::BubbleState)> callback;
};


// Every apply of every test panel, in order: "<kind> <view id>" or "<kind> selection".
inline std::vector<std::string>& applyLog() {
    // Built on the first call; because the function is inline, all translation units share this
    // one list. There is no lock, so panels should be applied and the log read on one thread.
    static std::vector<std::string> log;
    return log;
}

// `kind` is the word that starts a panel's log lines. `bordered` is created by loadView, so
// borderedView() returns null until the view has been loaded.
class TestPanelBase : public mirelo::ORVInspectorViewController, public mirelo::BorderedPanel {
public:
    explicit TestPanelBase(std::string kind) : kind(std::move(kind)) {}
    void loadView() override {
        auto root = std::make_shared<plat::View>(plat::Rect{0, 0, 260, 40});
        bordered = std::make_shared<mirelo::ORVBorderedView>(plat::Rect{0, 0, 260, 40});
        root->addSubview(bordered);
        setView(root);
    }
    std::shared_ptr<mirelo::ORVBorderedView> borderedView() const override { return bordered; }
    void showApplyButton(bool show) override { applyButtonShown = show; }
    std::string kind;
    std::shared_ptr<mirelo::ORVBorderedView> bordered;
    // Empty until showApplyButton is called, so a test can tell "never asked" from "asked to hide"
    // (false).
    std::optional<bool> applyButtonShown;
};

// An appliable panel: applies queue nothing but are logged; `fails` makes applyToSelection throw
// after logging.
class TestAppliablePanel : public TestPanelBase, public mirelo::AppliableInspectorViewController {
public:
    using TestPanelBase::TestPanelBase;
    // Logs "fill abc" for a view with id abc, or "fill abc quiet" when `showResult` is false. A
    // view that is not an AXIBViewProxy is logged with "?" as its id, and its command is queued
    // with a null view.
    void apply(const std::shared_ptr<mirelo::ORVIBView>& view, bool showResult) override {
        auto proxy = std::dynamic_pointer_cast<mirelo::AXIBViewProxy>(view);
        applyLog().push_back(kind + " " + (proxy ? proxy->id() : "?") + (showResult ? "" : " quiet"));
        // The command gets no callback, so its Applied state reaches nobody when it runs; tests of
        // these panels look at the log or the queued commands instead.
        mirelo::activeIBService()->commands.push_back(
            std::make_shared<ReportingCommand>(proxy, mirelo::BubbleState::Applied, nullptr));
    }
    // No button is handed on, and each view is applied with `showResult` true, so these lines have
    // no " quiet". With `fails` set the throw comes last: the log lines and pushed commands of the
    // views are already there when a caller catches it.
    void applyToSelection() override {
        applyToSelectedViews(nullptr, [this](const auto& view) { apply(view, true); }, false);
        if (fails) throw std::runtime_error(kind + " failed");
    }
    bool fails = false;
};

class TestFillPanel final : public TestAppliablePanel, public mirelo::FillPanel {
public:
    TestFillPanel() : TestAppliablePanel("fill") {}
    // The colour mode argument is dropped. `state` stays empty until this runs, which tells an
    // unconfigured panel from a configured one, while `color` may be null in both cases.
    void configure(const mirelo::RGBAColorModelPtr& c, const std::optional<std::string>& n, mirelo::MireloColorMode,
                   mirelo::FillInspectorState s) override {
        color = c;
        name = n;
        state = s;
    }
    mirelo::RGBAColorModelPtr color;
    std::optional<std::string> name;
    std::optional<mirelo::FillInspectorState> state;
};

class TestSizePanel final : public TestAppliablePanel, public mirelo::SizePanel {
public:
    TestSizePanel() : TestAppliablePanel("size") {}
    void setBundleIdentifier(const std::string& id) override { bundleId = id; }
    // Only the first layer is kept; the second is ignored.
    void configure(const mirelo::LayerPtr& l, const mirelo::LayerPtr&) override { layer = l; }
    void setShapeFileURL(const std::optional<std::string>&) override {}
    void updateView() override { updated = true; }
    std::string bundleId;
    mirelo::LayerPtr layer;
    bool updated = false;
};

// Keeps nothing from configure, so a test can check only that the panel was made and how it was
// applied.
class TestRadiusPanel final : public TestAppliablePanel, public mirelo::RadiusPanel {
public:
    TestRadiusPanel() : TestAppliablePanel("radius") {}
    void configure(const mirelo::LayerPtr&, const std::shared_ptr<mirelo::CornerRadiusConverter>&, int, bool) override {}
};

// Not final, unlike its siblings, because TestImageSubclassPanel derives from it.
class TestImagePanel : public TestAppliablePanel, public mirelo::ImagePanel {
public:
    TestImagePanel() : TestAppliablePanel("image") {}
    void setBundleItem(const mirelo::MireloBundleItemPtr&) override {}
    void setDelegate(const std::shared_ptr<mirelo::ImageInspectorDelegate>&) override {}
    void setLayer(const mirelo::LayerPtr&) override {}
    void update() override {}
};
// A kind of image panel: not one of the excluded classes by itself.
class TestImageSubclassPanel final : public TestImagePanel {};

// TestPanelScenes registers no scene for this class, so a test has to create it directly; the same
// goes for TestTextSection and TestImageSubclassPanel.
class TestTextPanel final : public TestAppliablePanel, public mirelo::TextPanel {
public:
    TestTextPanel() : TestAppliablePanel("text") {}
};

// A section-like container of its own (as the text panels are).
class TestTextSection final : public TestAppliablePanel, public mirelo::Inspectable, public mirelo::TextPanel {
public:
    // Shares the kind "text" with TestTextPanel, so the log lines of the two look alike.
    TestTextSection() : TestAppliablePanel("text") {}
    // Reports no child panels, whatever setViewControllers was given.
    std::vector<InspectorPanelPtr> viewControllers() const override { return {}; }
    void setViewControllers(std::vector<InspectorPanelPtr>) override {}
};

class TestShadowPanel final : public TestAppliablePanel, public mirelo::ShadowPanel {
public:
    TestShadowPanel() : TestAppliablePanel("shadow") {}
    void setShadow(const std::shared_ptr<mirelo::Shadow>& s, const mirelo::LayerPtr&) override { shadow = s; }
    void setColorViewController(const InspectorPanelPtr& p) override { colorPanel = p; }
    std::shared_ptr<mirelo::Shadow> shadow;
    InspectorPanelPtr colorPanel;
};

class TestBorderPanel final : public TestAppliablePanel, public mirelo::BorderPanel {
public:
    TestBorderPanel() : TestAppliablePanel("border") {}
    void setBorder(const std::shared_ptr<mirelo::Border>& b, const mirelo::LayerPtr&, const mirelo::CodeUnit&) override {
        border = b;
    }
    void setColorViewController(const std::shared_ptr<plat::ViewController>& p) override { colorPanel = p; }
    void setGradientViewController(const InspectorPanelPtr& p) override { gradientPanel = p; }
    std::shared_ptr<mirelo::Border> border;
    std::shared_ptr<plat::ViewController> colorPanel;
    InspectorPanelPtr gradientPanel;
};

class TestGradientPanel final : public TestPanelBase, public mirelo::GradientPanel {
public:
    TestGradientPanel() : TestPanelBase("gradient") {}
    // Appends, so `stops` keeps the order in which the builder added the stops, including repeated
    // ones.
    void addStopPanel(const InspectorPanelPtr& stop) override { stops.push_back(stop); }
    void showPreview(const mirelo::Gradient&) override { previewed = true; }
    std::vector<InspectorPanelPtr> stops;
    bool previewed = false;
};

class TestGradientColorPanel final : public TestPanelBase, public mirelo::GradientColorPanel {
public:
    TestGradientColorPanel() : TestPanelBase("stop") {}
    void configure(const mirelo::RGBAColorModelPtr& c, const std::optional<std::string>& n,
                   std::optional<std::int64_t> l) override {
        color = c;
        name = n;
        location = l;
    }
    mirelo::RGBAColorModelPtr color;
    std::optional<std::string> name;
    // Empty both before configure and after a configure without a location; look at `color` or
    // `name` as well to tell the two apart.
    std::optional<std::int64_t> location;
};

// Derives straight from plat::ViewController rather than TestPanelBase, so it has no bordered view
// and no kind, and never writes to the log.
class TestColorPanel final : public plat::ViewController, public mirelo::ColorPanel {
public:
    void setColor(const mirelo::RGBAColorModelPtr& c, const std::optional<std::string>& n) override {
        color = c;
        name = n;
    }
    mirelo::RGBAColorModelPtr color;
    std::optional<std::string> name;
};

// Registers the stand-ins for the test's life; the storyboard is put back to the inspector's own
// scenes afterwards.
class TestPanelScenes {
public:
    TestPanelScenes() {
        // Lines left by an earlier test would otherwise be counted in this one.
        applyLog().clear();
        reg<TestSizePanel>("SizeInspector");
        reg<TestRadiusPanel>("RadiusViewController");
        reg<TestImagePanel>("ImageInspector");
        reg<TestFillPanel>("FillViewController");
        reg<TestShadowPanel>("ShadowInspector");
        reg<TestBorderPanel>("BorderInspector");
        reg<TestGradientPanel>("GradientInspector");
        reg<TestGradientColorPanel>("GradientColorViewController");
        reg<TestColorPanel>("ColorInspector");
    }
    ~TestPanelScenes() {
        // The order matters: unregistering takes the storyboard's name as a whole, so doing it
        // second would also drop the inspector's own scenes that had just been registered.
        plat::Storyboard::unregisterStoryboard(mirelo::kInspectorStoryboard);
        mirelo::ORVInspectorService::registerOwnScenes();
    }

private:
    template <class Panel>
    static void reg(const std::string& identifier) {
        // The factory makes a new panel on each call, so two sections never share recorded state.
        // It passes no arguments, which is why each registered panel needs a default constructor.
        plat::Storyboard::registerController(mirelo::kInspectorStoryboard, identifier,
                                             [] { return std::make_shared<Panel>(); });
    }
};

}  // namespace inspector_test
