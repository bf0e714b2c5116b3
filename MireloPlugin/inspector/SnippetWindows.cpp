/*
 * Works out which language a helper snippet should be in and builds the window that shows it. The
 * code notation is looked at first; under Swift the largest version found in the project's build
 * settings decides between the two Swift files. That language, a provider and the plugin then go
 * into a controller made from the storyboard, which the last function runs modally.
 */
#include "inspector/SnippetWindows.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/Log.h"
#include "model/CodeGeneration.h"
#include "snippets/FileSnippetProvider.h"
#include "ui/ViewController.h"
#include "xcodeproj/XcodeProject.h"

namespace mirelo {

namespace {

// The whole text as a finite decimal number: no white space, sign of plus or trailing text.
std::optional<double> swiftVersionNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent, so "1e1" stops at the "e" and is refused, as is "4.2.1"
    // at its second dot. Words such as "inf" do parse, hence the finite check.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> projectSwiftVersion(const std::shared_ptr<ORVIDEService>& ideService) {
    if (!ideService) return std::nullopt;
    const auto path = ideService->projectPath();
    if (!path) return std::nullopt;
    std::optional<double> largest;
    try {
        // The targets reach their configurations through the project: it is kept while they are read.
        const auto project = plat::xcode::XCProject::open(*path);
        for (const auto& target : project->targets()) {
            if (!target) continue;
            for (const auto& named : target->buildConfigurations()) {
                const auto& configuration = named.second;
                if (!configuration) continue;
                const auto setting = configuration->buildSetting("SWIFT_VERSION");
                const auto version = setting ? swiftVersionNumber(*setting) : std::nullopt;
                // Settings that are absent or not a number are passed over. With "4.2" in one
                // configuration and "5.0" in another the result is 5.0, whatever the order.
                if (version && (!largest || *version > *largest)) largest = version;
            }
        }
    } catch (const std::exception& error) {
        plat::log(std::string("projectSwiftVersion: the project cannot be read: ") + error.what());
        // A failure part way through also drops a version already found, so the caller sees either
        // the result of a full read or nothing.
        return std::nullopt;
    }
    return largest;
}

SnippetLanguage snippetLanguageForProject(const std::shared_ptr<XcodeProjectPlugin>& plugin) {
    if (codeNotation() == CodeNotation::objC) return SnippetLanguage::objC;
    if (!plugin) return SnippetLanguage::swift3;
    // The Swift 2 file only for projects still built with Swift 2; 3.0 and every later version
    // take the Swift 3 file.
    const auto version = projectSwiftVersion(plugin->ideService());
    // A version of 2.3 gives swift, while 3.0 or no version gives swift3. The test for a value has
    // to come first, as the comparison dereferences it.
    return version && *version < 3.0 ? SnippetLanguage::swift : SnippetLanguage::swift3;
}

std::shared_ptr<FileSnippetViewController> makeSnippetWindow(
    std::shared_ptr<SnippetProviderProtocol> provider, std::optional<SnippetLanguage> language,
    bool enableLanguageChooser, const std::shared_ptr<XcodeProjectPlugin>& plugin) {
    // The function-local static registers the scene once, on the first call, and has to come
    // before the storyboard is asked for it.
    static const bool registered = (FileSnippetViewController::registerInStoryboard(), true);
    (void)registered;
    auto storyboard = plat::Storyboard::named(FileSnippetViewController::kStoryboard);
    auto controller =
        storyboard
            ? storyboard->instantiate<FileSnippetViewController>(FileSnippetViewController::kIdentifier)
            : nullptr;
    // A scene that cannot be made ends the process after the log entry, so callers use the result
    // without a null check.
    if (!controller) {
        plat::log("Storyboard \"ORVInspector\" has no scene \"FileSnippetViewController\"");
        std::abort();
    }
    controller->enableLanguageChooser = enableLanguageChooser;
    controller->snippetProvider = std::move(provider);
    controller->language = language.value_or(SnippetLanguage::swift3);
    controller->plugin = plugin;
    return controller;
}

std::shared_ptr<FileSnippetViewController> makeLayerExtensionsSnippetWindow(
    const std::shared_ptr<XcodeProjectPlugin>& plugin) {
    auto provider = std::make_shared<CALayerExtensionSnippetProvider>();
    auto window = makeSnippetWindow(provider, snippetLanguageForProject(plugin), true, plugin);
    // One provider object supplies both the snippet and the file name.
    window->fileNameProvider = provider;
    return window;
}

void showLayerExtensionsSnippet(const std::shared_ptr<XcodeProjectPlugin>& plugin) {
    // The temporary shared_ptr lives to the end of this statement, which keeps the controller
    // alive for the whole modal run.
    makeLayerExtensionsSnippetWindow(plugin)->runModal();
}

}  // namespace mirelo
