#pragma once
// Constants of the shell made once on first use and kept: the resource bundle, images and fonts of
// its resources, the key names of the defaults store the shell shares, the missing-account error
// and the background of a plugin window. The service addresses and version texts are
// ServiceAddress and AppVersion (service/ServiceConfiguration.h).
#include <memory>
#include <optional>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"

namespace mirelo {

inline constexpr const char* kUpdateStatusKey = "update_status";
inline constexpr const char* kCodeNotationKey = "codeNotation";
inline constexpr std::int64_t kMissingAccountErrorCode = 10001;

class ShellResources {
public:
    ShellResources() = delete;
    // The application bundle (the main bundle).
    static std::shared_ptr<plat::Bundle> bundle();
    // The image of that name: Resources/<name>.png, read once. Images are required resources; a
    // missing one (a packaging error) is an empty image.
    static plat::Image image(const std::string& name);
    // Resources/<name>.otf at the size; nothing when the file is missing or unreadable (no font
    // file ships, so the views fall back to the system font).
    static std::optional<plat::Font> font(const std::string& name, double size);
    // Resources/License.rtf, when present.
    static std::optional<std::string> licensePath();
    // Code 10001, "Account is nil. Switch to online mode", in the application's error domain.
    static plat::Error missingAccountError();
    // The content background of a plugin window: grey 246/255, opaque.
    static plat::Color contentBackgroundColor();
    // Forgets what was read (tests that swap the main bundle).
    static void reset();
};

}  // namespace mirelo
