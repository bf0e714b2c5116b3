/*
 * Sets up what the windows of one running copy share and keeps a list of plugins, one added for
 * each workspace window a monitor reports. make() constructs the controller and then runs start(),
 * which creates the services first and attaches the monitors after them, because a reported
 * window's plugin is handed those services. Changes to the list go through setPlugins(), which
 * notifies observers of "plugins". A distributed notification switches the Simulator overlay: off
 * drops its manager at once, on restarts or remakes it after a delay. The free functions beside
 * the controller hold the stored overlay switch, the overlay factory and the refusal alert.
 */
#include "shell/OrveltPluginController.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Marionet/ActionBudget.h"
#include "common/ORVAlertService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/ValueTransformer.h"
#include "overlays/DesignOverlayManager.h"
#include "reporting/Reporting.h"
#include "runtime/KeyValue.h"
#include "service/AuthController.h"
#include "service/OrveltNetworking.h"
#include "service/SAML/SAMLServiceImpl.h"
#include "service/ServiceConfiguration.h"
#include "shell/MireloPlugin.h"
#include "shell/ShellHooks.h"
#include "utilities/AppIdentity.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

namespace {
std::mutex gOverlayFactoryMutex;
// Built on first use; both callers hold gOverlayFactoryMutex while they touch it.
SimulatorOverlayFactory& overlayFactory() {
    static SimulatorOverlayFactory factory;
    return factory;
}

// The program's manager: the Simulator overlay of the overlays library.
class DesignOverlays final : public SimulatorOverlayManaging {
public:
    explicit DesignOverlays(const std::shared_ptr<SimulatorOverlayHost>& host) : manager_(DesignOverlayManager::make()) {
        manager_->pluginController = host;
    }
    void closeOverlayWindows() override {
        // Closing a controller takes it off the manager's list: close a copy, in list order.
        auto controllers = manager_->overlayWindowControllers;
        for (const auto& controller : controllers) controller->close();
    }
    void restartMonitors() override {
        for (const auto& monitor : manager_->monitors) monitor->setDelegate(manager_);
    }

private:
    std::shared_ptr<DesignOverlayManager> manager_;
};

// The factory is copied under the lock and called after it is released, so a factory may itself
// call setSimulatorOverlayFactory without a deadlock. An empty one selects DesignOverlays.
std::shared_ptr<SimulatorOverlayManaging> makeOverlayManager(const std::shared_ptr<SimulatorOverlayHost>& host) {
    SimulatorOverlayFactory factory;
    {
        std::lock_guard lock(gOverlayFactoryMutex);
        factory = overlayFactory();
    }
    return factory ? factory(host) : std::make_shared<DesignOverlays>(host);
}

plat::DistributedNotificationCenter& distributedCenter() {
    return plat::DistributedNotificationCenter::forDomain(kReverseDomainPrefix);
}

// start() registers a transformer under each of these names. Whoever looks one up does so by the
// exact string, so a rename here has to be made there too.
const struct {
    const char* name;
    TransformerType type;
} kTransformers[] = {{"DesignValueTransformer", TransformerType::design},
                     {"VersionValueTransformer", TransformerType::version},
                     {"SharedValueTransformer", TransformerType::sharedMe},
                     {"DividerValueTransformer", TransformerType::divider}};
}  // namespace

void showRefusal(pid_t pid) {
    auto who = Marionet::ActionBudget::applicationTitle(pid);
    auto title = who;
    // Only the copy that opens the alert is capitalised: a title "the Simulator" gives "The
    // Simulator did not answer" but "Nothing was changed in the Simulator". The cast is needed
    // because toupper is undefined for negative char values.
    if (!title.empty()) title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    ORVAlertService::showAlert(title + " did not answer",
                               "Nothing was changed in " + who + ". Try again once " + who + " answers.", nullptr,
                               plat::AlertStyle::Warning, {"OK"}, false, nullptr);
}

bool simulatorOverlayEnabled() {
    // Kept in a local because boolValue() returns a pointer, which must not outlive the value it
    // was asked of.
    plat::Value stored = OrveltUserDefaults::standard().valueForKey(kSimulatorOverlayEnabledKey);
    const bool* enabled = stored.boolValue();
    return enabled ? *enabled : true;
}

void setSimulatorOverlayEnabled(bool enabled) {
    OrveltUserDefaults::standard().set(plat::Value(enabled), kSimulatorOverlayEnabledKey);
    OrveltUserDefaults::standard().waitForQueue();
}

// Affects managers made from now on; one already in use stays. An empty function brings back the
// default.
void setSimulatorOverlayFactory(SimulatorOverlayFactory factory) {
    std::lock_guard lock(gOverlayFactoryMutex);
    overlayFactory() = std::move(factory);
}

std::shared_ptr<OrveltPluginController> OrveltPluginController::make(std::vector<std::shared_ptr<WindowMonitor>> monitors) {
    // The constructor is private, which rules out make_shared. The set-up waits for start()
    // because shared_from_this() works only once a shared_ptr owns the object.
    auto controller = std::shared_ptr<OrveltPluginController>(new OrveltPluginController());
    controller->start(std::move(monitors));
    return controller;
}

void OrveltPluginController::start(std::vector<std::shared_ptr<WindowMonitor>> monitors) {
    networkQueue_ = plat::OperationQueue::make("Network queue", 3);
    cacheLoadQueue_ = plat::OperationQueue::make("Cache load queue", 1);
    // A stored company's address serves every request from here on.
    if (auto company = SAMLServiceImpl(OrveltUserDefaults::standard()).company())
        ServiceAddress::setInUse(company->baseUrl);
    monitors_ = std::move(monitors);
    networking_ = OrveltNetworking::make();
    auth_ = std::make_shared<AuthController>();
    // Read after the stored company's address was put in use, so the spot provider gets that host.
    // Without a host or a hook the provider stays null, and plugins are made with null.
    auto host = ServiceAddress::inUse();
    if (host && shellHooks().makeSpotAPIProvider) spotAPIProvider_ = shellHooks().makeSpotAPIProvider(*host);

    auto self = std::static_pointer_cast<OrveltPluginController>(shared_from_this());
    simulatorOverlay_ = makeOverlayManager(self);
    activeDesignsManager_ = ActiveDesignsManager::make(self);
    // Must follow the creation of auth_, networking_ and spotAPIProvider_: once a monitor has its
    // delegate it may report windows, and didFindWindow passes all three on.
    for (auto& monitor : monitors_) monitor->setDelegate(std::static_pointer_cast<WindowMonitorDelegate>(self));
    plat::reporting::installUncaughtExceptionHandler();
    plat::log("Intercom event log enabled");
    for (const auto& t : kTransformers) {
        // A hook, when set, replaces the built-in transformer for every type in the table.
        auto make = shellHooks().makeValueTransformer;
        plat::ValueTransformer::setValueTransformer(
            make ? make(t.type) : std::make_shared<MireloValueTransformer>(t.type), t.name);
    }
    plat::UserNotificationCenter::defaultCenter().setDelegate(self);
    // An action that Xcode or the Simulator did not answer says so, once, where no window of its
    // own said it.
    Marionet::ActionBudget::setRefusalHandler([](pid_t pid) { showRefusal(pid); });
    // The observer holds the controller weakly; a strong capture would keep it from ever reaching
    // the destructor that removes the observer.
    std::weak_ptr<OrveltPluginController> weak = self;
    overlayObserver_ = distributedCenter().addObserver(kUserDidEnableSimulatorOverlayNotification,
                                                       [weak](const plat::Notification& n) {
                                                           if (auto c = weak.lock()) c->didEnableSimulatorOverlayNotification(n);
                                                       });
}

OrveltPluginController::~OrveltPluginController() {
    // The token is empty when start() did not get as far as adding the observer.
    if (overlayObserver_) distributedCenter().removeObserver(*overlayObserver_);
}

std::vector<std::shared_ptr<MireloPluginInterface>> OrveltPluginController::plugins() const {
    return {plugins_.begin(), plugins_.end()};
}

plat::Value OrveltPluginController::valueForKey(const std::string& key) const {
    if (key == kPluginsKey) {
        plat::Array list;
        for (const auto& p : plugins_) list.push_back(plat::Value(p));
        return plat::Value(list);
    }
    return SimulatorOverlayHost::valueForKey(key);
}

// Callers pass a changed copy instead of editing plugins_ in place. An observer told of the coming
// change therefore still reads the old list, and one told afterwards reads the complete new one.
void OrveltPluginController::setPlugins(std::vector<std::shared_ptr<MireloPlugin>> plugins) {
    plat::runtime::willChangeValueForKey(*this, kPluginsKey);
    plugins_ = std::move(plugins);
    plat::runtime::didChangeValueForKey(*this, kPluginsKey);
}

std::shared_ptr<plat::Alert> OrveltPluginController::showAlert(const AlertRequest& request) {
    return ORVAlertService::showAlert(request.messageText, request.informativeText, request.accessoryView, request.style,
                                      request.buttons, request.sheet, request.completion);
}

void OrveltPluginController::didFindWindow(WindowMonitor&, std::shared_ptr<Marionet::AXWindow> window) {
    auto ideWindow = std::dynamic_pointer_cast<Marionet::XCIDEWindow>(window);
    if (!ideWindow) return;  // the Xcode monitor reports workspace windows only
    auto plugin = MireloPlugin::make(auth_, networking_, ideWindow, spotAPIProvider_);
    // The delegate is set before the plugin enters the list, so observers of "plugins" meet it
    // ready for use.
    plugin->setDelegate(std::static_pointer_cast<OrveltPluginController>(shared_from_this()));
    auto list = plugins_;
    list.push_back(plugin);
    setPlugins(std::move(list));
}

void OrveltPluginController::removePlugin(const std::shared_ptr<MireloPlugin>& plugin) {
    // A plugin that is not in the list changes nothing there and notifies nobody.
    auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
    if (it != plugins_.end()) {
        auto list = plugins_;
        // The iterator belongs to plugins_, not to the copy, so its position is carried over as an
        // index: the third plugin gives begin() + 2.
        list.erase(list.begin() + (it - plugins_.begin()));
        setPlugins(std::move(list));
    }
    // Runs after the list was updated, so front() cannot be the removed plugin. With A, B, C and B
    // active, removing B leaves A, C and makes A active; removing C instead leaves B active.
    if (activePlugin_.lock() == plugin) activePlugin_ = plugins_.empty() ? nullptr : plugins_.front();
}

void OrveltPluginController::didEnableSimulatorOverlayNotification(const plat::Notification& notification) {
    // A missing entry and one that is not a truth value both give null, and the notification is
    // then ignored.
    const bool* enabled = notification.userInfo.count("enabled") ? notification.userInfo.at("enabled").boolValue() : nullptr;
    if (!enabled) return;
    if (!*enabled) {
        if (!simulatorOverlay_) return;
        // The windows are reached through the manager, so they are closed before it is let go. A
        // second "off" finds no manager and returns above.
        simulatorOverlay_->closeOverlayWindows();
        simulatorOverlay_ = nullptr;
        return;
    }
    // Held weakly so that the pending block does not prolong the controller's life; if it is gone
    // by then, nothing happens.
    std::weak_ptr<OrveltPluginController> weak = std::static_pointer_cast<OrveltPluginController>(shared_from_this());
    plat::DispatchQueue::main()->after(1.0, [weak] {
        if (auto controller = weak.lock()) controller->enableSimulatorOverlay();
    });
}

// Two "on" notifications in a row after an "off" make one manager: the first call creates it and
// the second finds it and restarts its monitors.
void OrveltPluginController::enableSimulatorOverlay() {
    if (simulatorOverlay_) {
        simulatorOverlay_->restartMonitors();
        return;
    }
    simulatorOverlay_ = makeOverlayManager(std::static_pointer_cast<OrveltPluginController>(shared_from_this()));
}

}  // namespace mirelo
