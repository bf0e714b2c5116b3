// The IDE service: the document of the window, and the project paths of its workspace.
#include <cstdio>
#include <fstream>
#include <regex>

#include "IBAutomationTest.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIDEService;

class IDEServiceTest : public IBAutomationTest {
protected:
    std::shared_ptr<AXIDEService> serviceFor(const std::string& version, const XcodeReleaseFixture::Options& options = {}) {
        return std::make_shared<AXIDEService>(open(version, options));
    }
    std::size_t documentFailuresLogged() const {
        std::size_t n = 0;
        for (const auto& m : log.messages())
            n += m.rfind("Couldn't read document attribute of a host window with error: ", 0) == 0;
        return n;
    }
};

TEST_F(IDEServiceTest, TheDocumentKindFollowsTheExtensionInAnyCase) {
    auto service = serviceFor("10.3");
    const std::pair<const char*, bool> cases[] = {
        {"file:///p/Main.storyboard", true}, {"file:///p/Main.Storyboard", true}, {"file:///p/View.XIB", true},
        {"file:///p/View.xib", true},        {"file:///p/AppDelegate.swift", false}, {"file:///p/xib", false},
    };
    for (const auto& [url, interfaceBuilder] : cases) {
        SCOPED_TRACE(url);
        release->window->set("AXDocument", url);
        // As other subsystems hold the service.
        auto document = static_cast<mirelo::ORVIDEService&>(*service).document();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->url(), plat::URL::fromString(url));
        EXPECT_EQ(std::dynamic_pointer_cast<mirelo::AXIBDocument>(document) != nullptr, interfaceBuilder);
        EXPECT_EQ(std::dynamic_pointer_cast<mirelo::AXCodeDocument>(document) != nullptr, !interfaceBuilder);
        auto ide = std::dynamic_pointer_cast<mirelo::AXIDEDocument>(document);
        EXPECT_EQ(ide->ideService, service);
        EXPECT_NE(service->document(), document);  // made afresh
    }
}

TEST_F(IDEServiceTest, FailedReadsAreLoggedAndWaitedOutUntilTheFifthTry) {
    auto service = serviceFor("12.5");
    release->window->set("AXDocument", "file:///Users/me/App/Main.XIB");
    release->window->inject(plat::ax::Call::copyAttribute, "AXDocument", plat::ax::AXError::failure, 4);
    auto document = std::dynamic_pointer_cast<mirelo::AXIBDocument>(service->document());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->url()->absoluteString(), "file:///Users/me/App/Main.XIB");
    EXPECT_EQ(documentFailuresLogged(), 4u);
    EXPECT_EQ(clock->sleeps(), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));

    // Five failures: no document.
    clock->clearSleeps();
    release->window->inject(plat::ax::Call::copyAttribute, "AXDocument", plat::ax::AXError::failure, 5);
    EXPECT_FALSE(service->document());
    EXPECT_EQ(documentFailuresLogged(), 9u);
}

// A window whose Xcode does not answer: each call waits for it once, even outside a user action
// (a code window asking for the project), rather than five reads of four time-outs each.
TEST_F(IDEServiceTest, AHungXcodeIsWaitedForOncePerCall) {
    auto service = serviceFor("12.5");
    release->window->set("AXDocument", "file:///Users/me/App/Main.xib");
    release->app.element->hang();
    clock->clearSleeps();
    EXPECT_FALSE(service->document());
    EXPECT_EQ(clock->sleeps(), std::vector<double>{plat::ax::kDefaultMessagingTimeout});
    EXPECT_EQ(documentFailuresLogged(), 1u);
    // Each call is an action of its own once the main thread has run its queue (another event):
    // before that, calls share one action's deadline.
    plat::RunLoop::drain();
    clock->clearSleeps();
    EXPECT_TRUE(service->projectPaths().empty());
    EXPECT_EQ(clock->sleeps(), std::vector<double>{plat::ax::kDefaultMessagingTimeout});
    EXPECT_TRUE(service->foundHung());
    // It answers again: the next call hears it, and it counts as hung no more.
    release->app.element->setResponseTime(0);
    plat::RunLoop::drain();
    EXPECT_TRUE(service->document());
    EXPECT_FALSE(service->foundHung());
}

TEST_F(IDEServiceTest, TextsThatAreNoURLGiveNothingAtOnce) {
    auto service = serviceFor("12.5");
    release->window->set("AXDocument", "Main storyboard");
    const auto reads = release->window->calls(plat::ax::Call::copyAttribute, "AXDocument");
    EXPECT_FALSE(service->document());
    EXPECT_EQ(release->window->calls(plat::ax::Call::copyAttribute, "AXDocument") - reads, 5u);
    EXPECT_TRUE(clock->sleeps().empty());
    EXPECT_EQ(documentFailuresLogged(), 0u);
}

// A folder with a workspace listing projects, removed at the end.
struct WorkspaceFolder {
    std::string root = plat::fs::makeTemporaryDirectory("ibautomation");
    ~WorkspaceFolder() { plat::fs::removeItem(root); }
    std::string write(const std::string& relative, const std::string& text) const {
        const std::string path = root + "/" + relative;
        plat::fs::createDirectory(path.substr(0, path.rfind('/')), true);
        std::ofstream(path) << text;
        return path;
    }
};

// The locations xmllint finds in a workspace file.
std::vector<std::string> xmllintLocations(const std::string& path) {
    std::vector<std::string> out;
    const std::string command = "xmllint --xpath '//FileRef/@location' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    const std::regex location("location=\"group:([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), location), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

TEST_F(IDEServiceTest, AWorkspaceGivesItsProjectsUnderItsFolderInFileOrder) {
    WorkspaceFolder folder;
    const std::string data = folder.write("Work/All.xcworkspace/contents.xcworkspacedata",
                                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<Workspace version = \"1.0\">\n"
                                          "   <FileRef location = \"group:App/App.xcodeproj\"></FileRef>\n"
                                          "   <FileRef location = \"group:Kit/Kit.xcodeproj\"></FileRef>\n"
                                          "</Workspace>\n");
    auto service = serviceFor("10.3");
    release->workspaceSplitGroup->set("AXFilename", folder.root + "/Work/All.xcworkspace");
    std::vector<std::string> expected;
    for (const auto& location : xmllintLocations(data)) expected.push_back(folder.root + "/Work/" + location);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(service->projectPaths(), expected);
    EXPECT_EQ(service->projectPath(), expected.front());
}

TEST_F(IDEServiceTest, AProjectIsFoundOnTheRolePathOfItsReleaseAndGivenAsRead) {
    WorkspaceFolder folder;
    const std::string project = folder.root + "/App/App.XCODEPROJ";
    plat::fs::createDirectory(project, true);
    struct Case {
        std::string version;
        XcodeReleaseFixture::Options options;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"8.2.1", {}, project},  // before 9.0: group, then split group
        {"9.4.1", {}, project},  {"10.3", {}, project}, {"11.3", {}, project},
        {"12.5", {}, project},   {"15.0", {}, project},
        // A missing version counts as before 9.0, whose path finds no split group here.
        {"10.3", {.noShortVersion = true}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto service = serviceFor(c.version, c.options);
        release->workspaceSplitGroup->set("AXFilename", project);
        EXPECT_EQ(service->projectPath(), c.found);
        EXPECT_EQ(mirelo::projectPaths(*service->hostWindow).size(), c.found ? 1u : 0u);
    }
}

TEST_F(IDEServiceTest, APathThatDoesNotExistIsSkipped) {
    auto service = serviceFor("10.3");
    release->workspaceSplitGroup->set("AXFilename", "/nonexistent/App.xcodeproj");
    EXPECT_EQ(service->projectPath(), std::nullopt);
}

}  // namespace
}  // namespace ibautomation_test
