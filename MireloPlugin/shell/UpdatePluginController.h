#pragma once
// The new-version prompt of the sign-in page and the download it starts: the prompt shows the
// release notes (HTML read as text) beside "Download v." and "Skip"; the download runs with a
// progress alert and ends with an alert saying where the image is, or what went wrong.
#include <memory>
#include <optional>
#include <string>

#include "service/AuthController.h"
#include "service/MireloBundlesService.h"
#include "service/ServiceConfiguration.h"
#include "ui/Alert.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"

namespace mirelo {

class NSProgressAlert;
class OrveltDownloadUpdateOperation;

inline constexpr const char* kNewVersionMessage = "Hey, there is a new version of Orvelt Plugin!";
inline constexpr const char* kWrongDownloadURLMessage = "Wrong download url.";

// The accessory of the prompt: the release notes in a scroll view.
class UpdatePluginController final : public plat::ViewController {
public:
    static constexpr const char* kNibName = "UpdatePluginController";
    UpdatePluginController();
    std::string className() const override { return "UpdatePluginController"; }

    std::shared_ptr<plat::TextView> notesTextView;
    std::weak_ptr<plat::ScrollView> notesScrollView;

    static void registerNib();
};

// What the sign-in page does with the latest released version.
class LoginUpdatePrompt {
public:
    LoginUpdatePrompt() = delete;
    static constexpr double kPromptAccessorySide = 300;

    // On the queue the version request completed on. Equal texts offer nothing; any other text is
    // offered once, on the main queue, while the page's flag is still false.
    static void checkNewVersion(const std::optional<MireloVersion>& version, const std::shared_ptr<LoginScreen>& page,
                                const std::string& runningVersion = AppVersion::shortVersion());
    // Main thread; runs the prompt modally. Nothing for an empty version text or empty notes.
    static void showUpdatePrompt(LoginScreen& page, const MireloVersion& version);
    // Main thread. Without an https address: the "Wrong download url." alert and nothing is sent.
    static std::shared_ptr<OrveltDownloadUpdateOperation> downloadUpdate(const std::optional<MireloVersion>& version);
    // Once the operation has finished: closes the progress alert and, with an error, says it.
    static void updateFailed(const std::shared_ptr<OrveltDownloadUpdateOperation>& operation,
                             const std::shared_ptr<NSProgressAlert>& alert);

    // The notes controller of a page: the page's own for the sign-in page, else one for the process.
    static std::shared_ptr<UpdatePluginController> notesController(LoginScreen& page);
    // The prompt shown last and the progress alert of the download started last (tests).
    static std::shared_ptr<plat::Alert> lastPrompt();
    static std::shared_ptr<NSProgressAlert> lastProgressAlert();
};

}  // namespace mirelo
