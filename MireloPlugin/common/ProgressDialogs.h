#pragma once
// The shell's two progress presentations: an alert that follows a progress object (bar,
// descriptions, a Cancel button that cancels it), and a page with a spinning indicator shown
// while a session is checked or ended and while company sign-on runs.
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/KeyValue.h"
#include "runtime/Progress.h"
#include "ui/Alert.h"
#include "ui/ViewController.h"

namespace mirelo {

class NSProgressAlert final : public plat::Alert, private plat::runtime::KeyValueObserver {
public:
    enum class ProgressObservation { fractionCompleted, indeterminate, localizedDescription, localizedAdditionalDescription };
    // Nothing for any other text.
    static std::optional<ProgressObservation> observation(std::string_view keyPath);

    // The only way to make one. The caller runs or places it; it does not close itself.
    static std::shared_ptr<NSProgressAlert> initWithProgress(std::shared_ptr<plat::Progress> progress);
    ~NSProgressAlert() override;
    std::string className() const override { return "NSProgressAlert"; }

    const std::shared_ptr<plat::Progress> progress;

    // The "Cancel" button (and Escape): cancels the progress.
    void cancel(const plat::ObjectPtr& sender);

    // Public for make_shared only; use initWithProgress.
    struct Token {};
    NSProgressAlert(Token, std::shared_ptr<plat::Progress> progress);

private:
    void observeValueForKeyPath(const std::string& keyPath, plat::Object& object,
                                const plat::runtime::KeyValueChange& change, void* context) override;
    void apply(ProgressObservation what);
    bool observing_ = false;
};

class ProgressViewController final : public plat::ViewController {
public:
    static constexpr const char* kNibName = "ProgressViewController";
    // Loads its view from the layout "ProgressViewController".
    ProgressViewController();
    std::string className() const override { return "ProgressViewController"; }

    std::weak_ptr<plat::ProgressIndicator> progressIndicator;

    void viewDidAppear() override;
    void viewDidDisappear() override;
};

}  // namespace mirelo
