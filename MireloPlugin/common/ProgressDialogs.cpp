/*
 * Presents progress in two ways. The alert observes four key paths of a progress object; each
 * report becomes an enum value queued to the main queue, where apply reads the progress and
 * updates the bar or the texts, and the destructor removes the observations. The page builds its
 * layout in code under its nib name and animates its spinner between appearing and disappearing.
 */
#include "common/ProgressDialogs.h"

#include "dispatch/Dispatch.h"

namespace mirelo {

namespace {

// Marks the alert's own observations among any its base class may have.
int gProgressAlertContext = 0;

// Registration and removal both walk this list. Each entry also needs its match in observation(),
// or its reports would be dropped.
constexpr const char* kObservedKeyPaths[] = {"fractionCompleted", "localizedDescription", "localizedAdditionalDescription",
                                             "indeterminate"};

}  // namespace

std::optional<NSProgressAlert::ProgressObservation> NSProgressAlert::observation(std::string_view keyPath) {
    if (keyPath == "fractionCompleted") return ProgressObservation::fractionCompleted;
    if (keyPath == "indeterminate") return ProgressObservation::indeterminate;
    if (keyPath == "localizedDescription") return ProgressObservation::localizedDescription;
    if (keyPath == "localizedAdditionalDescription") return ProgressObservation::localizedAdditionalDescription;
    return std::nullopt;
}

NSProgressAlert::NSProgressAlert(Token, std::shared_ptr<plat::Progress> p) : progress(std::move(p)) {}

std::shared_ptr<NSProgressAlert> NSProgressAlert::initWithProgress(std::shared_ptr<plat::Progress> progress) {
    auto alert = std::make_shared<NSProgressAlert>(Token{}, std::move(progress));
    auto cancel = alert->addButton("Cancel");
    cancel->setKeyEquivalent("\x1b");
    cancel->setTargetAction(alert, &NSProgressAlert::cancel);
    auto bar = std::make_shared<plat::ProgressIndicator>(plat::Rect(0, 0, 320, 50));
    // The completed fraction runs from 0 to 1, so the bar takes it unscaled: one unit of two done
    // sets it to 0.5.
    bar->setMinValue(0);
    bar->setMaxValue(1);
    bar->setDoubleValue(0);
    bar->setIndeterminate(false);
    alert->setAccessoryView(bar);
    if (alert->progress) {
        // Set directly so that the title is right before the main queue has run; the initial
        // reports bring the remaining state.
        alert->setMessageText(alert->progress->localizedDescription());
        alert->setInformativeText("");
        // The initial option makes each registration report at once, which hands over the state
        // the progress already has. This must come after make_shared and not in the constructor,
        // because the reports use weak_from_this, which is empty until a shared_ptr owns the
        // alert.
        for (const char* keyPath : kObservedKeyPaths)
            plat::runtime::addObserver(*alert->progress, *alert, keyPath, plat::runtime::ObservingOptionInitial,
                                       &gProgressAlertContext);
        alert->observing_ = true;
    }
    return alert;
}

NSProgressAlert::~NSProgressAlert() {
    // Without a progress nothing was registered and the pointer is null, so the loop must not run.
    if (!observing_) return;
    for (const char* keyPath : kObservedKeyPaths) plat::runtime::removeObserver(*progress, *this, keyPath);
}

void NSProgressAlert::cancel(const plat::ObjectPtr&) {
    if (progress) progress->cancel();
}

void NSProgressAlert::observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                             const plat::runtime::KeyValueChange&, void* context) {
    auto what = observation(keyPath);
    // A report counts only with this file's context, a known key path and a progress as its
    // sender; others are ignored.
    if (context != &gProgressAlertContext || !what || !dynamic_cast<plat::Progress*>(&object)) return;
    // Progress reports come on whatever thread made the change; the alert changes on main only,
    // in the order of the reports.
    std::weak_ptr<plat::Object> weak = weak_from_this();
    // The block holds the alert weakly, so a queued report does not prolong its life: once the
    // alert is gone, lock() gives null and the block does nothing.
    plat::DispatchQueue::main()->async([weak, what] {
        if (auto alert = std::static_pointer_cast<NSProgressAlert>(weak.lock())) alert->apply(*what);
    });
}

// Reads the value as it is now, not as it was when the report was made, so several queued reports
// may apply the same latest value. The progress is not null here, since only a registered
// observation leads to this call.
void NSProgressAlert::apply(ProgressObservation what) {
    // Looked up on each call; if the accessory view is no longer a progress indicator, bar updates
    // are skipped while the texts still change.
    auto bar = std::dynamic_pointer_cast<plat::ProgressIndicator>(accessoryView());
    switch (what) {
        case ProgressObservation::fractionCompleted:
            if (bar) bar->setDoubleValue(progress->fractionCompleted());
            break;
        case ProgressObservation::indeterminate:
            if (bar) bar->setIndeterminate(progress->isIndeterminate());
            break;
        case ProgressObservation::localizedDescription:
            setMessageText(progress->localizedDescription());
            break;
        case ProgressObservation::localizedAdditionalDescription:
            setInformativeText(progress->localizedAdditionalDescription());
            break;
    }
}

// The function-local static registers the layout once, with the first controller made. The layout
// finds its controller through the owner argument, so a single registration serves every instance.
ProgressViewController::ProgressViewController() : plat::ViewController(kNibName) {
    static const bool registered = [] {
        plat::Nib::registerNib(kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<ProgressViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 480, 360));
            // Centred in the 480 × 360 page: (480 − 32) / 2 = 224 and (360 − 32) / 2 = 164.
            auto spinner = std::make_shared<plat::ProgressIndicator>(plat::Rect(224, 164, 32, 32));
            spinner->setStyle(plat::ProgressIndicator::Style::Spinning);
            spinner->setIndeterminate(true);
            spinner->setDisplayedWhenStopped(false);
            // Stays in the middle of the page whatever its size.
            spinner->setAutoresizingMask(plat::AutoresizingMask::MinXMargin | plat::AutoresizingMask::MaxXMargin |
                                         plat::AutoresizingMask::MinYMargin | plat::AutoresizingMask::MaxYMargin);
            view->addSubview(spinner);
            controller->setView(view);
            // This reference is weak; the spinner lives on as a subview of the page's view.
            controller->progressIndicator = spinner;
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

void ProgressViewController::viewDidAppear() {
    plat::ViewController::viewDidAppear();
    if (auto spinner = progressIndicator.lock()) spinner->startAnimation();
}

void ProgressViewController::viewDidDisappear() {
    plat::ViewController::viewDidDisappear();
    if (auto spinner = progressIndicator.lock()) spinner->stopAnimation();
}

}  // namespace mirelo

namespace mirelo {

namespace {
// The content controller makes the progress page from its interface file's name.
const bool gProgressPageRegistered = [] {
    // Initialising the constant performs the registration, so no explicit call is needed.
    plat::Storyboard::registerInitialController(ProgressViewController::kNibName,
                                                [] { return std::make_shared<ProgressViewController>(); });
    return true;
}();
}  // namespace

}  // namespace mirelo
