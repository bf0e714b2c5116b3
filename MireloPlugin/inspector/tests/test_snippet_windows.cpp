// The Swift version of the user's project (projects written by the npm xcode package), the helper
// files' language that follows from it, and the snippet window the panels open.
#include <gtest/gtest.h>

#include <filesystem>

#include "dispatch/Dispatch.h"
#include "inspector/SnippetWindows.h"
#include "model/CodeGeneration.h"
#include "snippets/FileSnippetProvider.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "utilities/defaults/OrveltUserDefaults.h"
#include "xcodeproj/tests/XcodeFixtures.h"

namespace snippet_windows_test {

using namespace mirelo;

// The Xcode window's service: its one project, and how often its paths were asked for.
class OneProjectService final : public ORVIDEService {
public:
    // An empty path stands for no open project. The count goes up before that check, so a request
    // that gets an empty list is counted too.
    std::vector<std::string> projectPaths() const override {
        ++asked;
        if (path.empty()) return {};
        return {path};
    }
    std::string path;
    // Mutable because projectPaths() is const and still has to count.
    mutable int asked = 0;
};

// Hands out the same service object on each call, so a test can change the path through
// plugin->service after the plugin has been passed on.
class OneProjectPlugin final : public XcodeProjectPlugin {
public:
    std::shared_ptr<ORVIDEService> ideService() const override { return service; }
    std::shared_ptr<OneProjectService> service = std::make_shared<OneProjectService>();
};

class ProjectSwiftVersion : public ::testing::Test {
protected:
    // The code notation outlives a test, so it is cleared here; otherwise the Objective-C or Swift
    // notation set in one test would decide the language in the next.
    void TearDown() override { setCodeNotation(std::nullopt); }
    // A project whose Swift versions the npm xcode package wrote ("target:Debug=4.2" ...).
    std::string project(const std::vector<std::string>& settings) {
        // The counter gives each call its own name (App1, App2 and so on), so the settings of one
        // case cannot carry over into the project of the next.
        const std::string path = folder.project("OneTarget.pbxproj", "App" + std::to_string(++made));
        std::string command =
            "node " + xcodetest::shellQuote(orvtest::sourceDir() + "/testing/xcode-peer/swift-version.js");
        const std::string file = xcodetest::shellQuote(path + "/project.pbxproj");
        command += " " + file + " " + file;
        // Each setting is quoted for the shell because some values hold spaces and double quotes,
        // such as target:Debug="Swift 4".
        for (const auto& s : settings) command += " " + xcodetest::shellQuote(s);
        xcodetest::run(command);
        return path;
    }
    xcodetest::Folder folder;
    int made = 0;
};

// One plugin serves all cases and just its path changes, so the version has to be read afresh for
// each project.
TEST_F(ProjectSwiftVersion, TheLargestWholeNumberOfTheTargetsConfigurationsDecidesTheLanguage) {
    struct Case {
        std::vector<std::string> settings;
        std::optional<double> version;
        SnippetLanguage language;
    };
    // The larger number wins: 4.2 and 5.0 give 5.0, and 2.3 beats 2. A value that is not purely a
    // number, even " 4.2" with a leading space, counts as no version. A version below 3 gives
    // swift; 3 and above, or no version, gives swift3.
    const std::vector<Case> cases{
        {{"target:Debug=4.2", "target:Release=5.0"}, 5.0, SnippetLanguage::swift3},
        {{"target:Debug=3.0"}, 3.0, SnippetLanguage::swift3},
        {{"target:Release=3.1"}, 3.1, SnippetLanguage::swift3},
        {{"target:Debug=3"}, 3.0, SnippetLanguage::swift3},
        {{"target:Debug=2.3", "target:Release=2"}, 2.3, SnippetLanguage::swift},
        {{"target:Debug=\"Swift 4\""}, std::nullopt, SnippetLanguage::swift3},
        {{"target:Debug=\" 4.2\"", "target:Release=\"4.2 \""}, std::nullopt, SnippetLanguage::swift3},
        {{}, std::nullopt, SnippetLanguage::swift3},
        // The project's own configurations are no target's.
        {{"project:Debug=2.3"}, std::nullopt, SnippetLanguage::swift3},
    };
    auto plugin = std::make_shared<OneProjectPlugin>();
    for (const auto& c : cases) {
        plugin->service->path = project(c.settings);
        // front() must not be called on an empty list, so the case without settings gets a label
        // of its own.
        const std::string what = c.settings.empty() ? "none" : c.settings.front();
        EXPECT_EQ(projectSwiftVersion(plugin->service), c.version) << what;
        EXPECT_EQ(snippetLanguageForProject(plugin), c.language) << what;
    }
}

// Goes through an empty path, a path with no project behind it, a project file that cannot be
// parsed, and a null service or plugin. None of them may throw; the language falls back to swift3.
TEST_F(ProjectSwiftVersion, AProjectThatCannotBeReadOrNoneGivesNoVersion) {
    auto plugin = std::make_shared<OneProjectPlugin>();
    EXPECT_EQ(projectSwiftVersion(plugin->service), std::nullopt);
    plugin->service->path = folder.path() + "/Missing.xcodeproj";
    EXPECT_EQ(projectSwiftVersion(plugin->service), std::nullopt);
    // The text opens two braces and closes neither, so the file exists but its parse fails.
    xcodetest::writeAll(folder.path() + "/Broken.xcodeproj/project.pbxproj", "// !$*UTF8*$!\n{ objects = {");
    plugin->service->path = folder.path() + "/Broken.xcodeproj";
    EXPECT_EQ(projectSwiftVersion(plugin->service), std::nullopt);
    EXPECT_EQ(snippetLanguageForProject(plugin), SnippetLanguage::swift3);
    EXPECT_EQ(snippetLanguageForProject(nullptr), SnippetLanguage::swift3);
    EXPECT_EQ(projectSwiftVersion(nullptr), std::nullopt);
}

// The project says 2.3, which by itself would give swift, so the objC answer can come from the
// notation alone. A count of 0 proves that the service was not even asked for its paths.
TEST_F(ProjectSwiftVersion, UnderObjectiveCTheProjectIsNeverOpened) {
    std::filesystem::create_directories(
        std::filesystem::path(OrveltUserDefaults::standard().path()).parent_path());
    setCodeNotation(CodeNotation::objC);
    auto plugin = std::make_shared<OneProjectPlugin>();
    plugin->service->path = project({"target:Debug=2.3"});
    EXPECT_EQ(snippetLanguageForProject(plugin), SnippetLanguage::objC);
    EXPECT_EQ(plugin->service->asked, 0);
    setCodeNotation(CodeNotation::swift);
    // With the notation set to Swift the project matters again: 2.3 gives swift, and the count
    // rises above 0.
    EXPECT_EQ(snippetLanguageForProject(plugin), SnippetLanguage::swift);
    EXPECT_GT(plugin->service->asked, 0);
}

// Ignores the language, so the text shown in the window can be compared with one fixed string.
class FixedSnippet final : public SnippetProviderProtocol {
public:
    plat::AttributedString snippet(SnippetLanguage) override { return plat::AttributedString("body { }"); }
};

// The service has no path, so there is no version and the window starts in swift3.
TEST(SnippetWindow, TheHelperFileWindowOffersTheLayerExtensionsInTheProjectsLanguage) {
    auto plugin = std::make_shared<OneProjectPlugin>();
    auto window = makeLayerExtensionsSnippetWindow(plugin);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->language, SnippetLanguage::swift3);
    EXPECT_EQ(window->enableLanguageChooser, true);
    auto files = std::dynamic_pointer_cast<CALayerExtensionSnippetProvider>(window->fileNameProvider);
    ASSERT_TRUE(files);
    // One object fills both roles, file name and snippet, so the name and the text cannot come
    // from different providers.
    EXPECT_EQ(std::dynamic_pointer_cast<CALayerExtensionSnippetProvider>(window->snippetProvider), files);
    EXPECT_EQ(files->fileName(SnippetLanguage::swift3), "CALayer+Extensions.swift");
    EXPECT_EQ(window->plugin.lock(), plugin);
}

TEST(SnippetWindow, AGivenProviderAndLanguageRunModallyUntilTheWindowCloses) {
    auto provider = std::make_shared<FixedSnippet>();
    auto window = makeSnippetWindow(provider, SnippetLanguage::css, false, nullptr);
    // With neither a language nor a plugin to ask, the window falls back to swift3.
    EXPECT_EQ(makeSnippetWindow(provider, std::nullopt, true, nullptr)->language, SnippetLanguage::swift3);
    EXPECT_EQ(window->snippetProvider, provider);
    EXPECT_FALSE(window->fileNameProvider);
    std::string shown;
    bool chooserHidden = false;
    // Queued before runModal(), which does not return until the window closes. The block runs
    // inside the modal loop, reads the window while it is up and then closes it, which lets
    // runModal() return. The locals it captures by reference are still alive then.
    plat::DispatchQueue::main()->async([&] {
        auto modal = plat::Application::shared().modalWindow();
        if (!modal) return;
        shown = window->sourceTextView->string();
        chooserHidden = window->langPopUpButton.lock()->isHidden();
        modal->performClose();
    });
    window->runModal();
    EXPECT_EQ(shown, "body { }");
    EXPECT_TRUE(chooserHidden);
    EXPECT_FALSE(plat::Application::shared().modalWindow());
}

}  // namespace snippet_windows_test
