/*
 * Finds out which file an Xcode window shows and which projects it has open. The shown file
 * becomes an AXIBDocument for a storyboard or XIB and an AXCodeDocument for anything else, each
 * given this service. Projects come from a path attribute on elements inside the window: a project
 * stands for itself, while a workspace is expanded through its data file on disk. The service's
 * own methods turn read failures into null, false or an empty list.
 */
#include "ibautomation/AXIDEService.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "Marionet/ActionBudget.h"
#include "clock/Clock.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "ibarchive/xcodeproject/XCWorkspaceParserDelegate.h"
#include "ibautomation/AXIBDocument.h"
#include "xcodeproj/XMLParser.h"

namespace mirelo {
namespace {

// Five failing reads cost 2.5 s of waiting besides the reads themselves, since the delay also
// follows the last one. A read that succeeds without a usable URL is repeated at once.
constexpr int kDocumentReadTries = 5;
constexpr double kDocumentReadRetryDelay = 0.5;

std::string lowercased(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which bytes of
    // non-ASCII names can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string pathExtension(const plat::URL& url) {
    const std::string last = url.lastPathComponent();
    // Only the last dot counts: "a.b.xib" gives "xib", while "Main" and "Main." give the empty
    // text.
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

// The folder that holds the workspace package.
std::string folderOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "/a/b/App.xcworkspace/" has lost its last slash by now and gives "/a/b"; "/App.xcworkspace"
    // gives "/", and a bare "App.xcworkspace" gives ".".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Nothing when the workspace's data is missing or cannot be read: the next element is tried.
std::optional<std::vector<std::string>> workspaceProjects(const std::string& workspacePath) {
    const std::string dataPath = workspacePath + "/contents.xcworkspacedata";
    if (!plat::fs::exists(dataPath)) return std::nullopt;
    // Reads no more than the XML parser's own size limit.
    auto bytes = plat::fs::readRegularFile(dataPath, plat::XMLParser::kMaxBytes);
    if (!bytes) return std::nullopt;
    auto locations = XCWorkspaceParserDelegate::projectLocations(std::string(bytes->begin(), bytes->end()));
    if (!locations) return std::nullopt;
    const std::string folder = folderOf(workspacePath);
    std::vector<std::string> paths;
    // Locations are joined to the workspace's folder; the root is handled apart, so the result is
    // "/App.xcodeproj" and not "//App.xcodeproj".
    for (const auto& location : *locations) paths.push_back(folder == "/" ? "/" + location : folder + "/" + location);
    return paths;
}

}  // namespace

AXIDEService::AXIDEService(std::shared_ptr<Marionet::XCIDEWindow> hostWindow) : hostWindow(std::move(hostWindow)) {}

std::shared_ptr<ORVIDEDocument> AXIDEService::document() {
    // Asked outside a user action (a code window reading the project), the call is one of its
    // own: it waits for Xcode once at the most.
    Marionet::ActionBudget call;
    std::optional<plat::URL> url;
    for (int attempt = 0; attempt < kDocumentReadTries && !url; ++attempt) {
        std::optional<std::string> text;
        // Noted before the read, so that a changed count after a failure shows the stop happened
        // during this very read.
        const std::uint64_t stopsBefore = Marionet::ActionBudget::stops();
        try {
            text = hostWindow->document();
        } catch (const std::exception& e) {
            plat::log(std::string("Couldn't read document attribute of a host window with error: ") + e.what());
            // Within a user action, an Xcode that did not answer is not asked again.
            if (Marionet::ActionBudget::stops() != stopsBefore) break;
            plat::clock().sleep(kDocumentReadRetryDelay);
            continue;
        }
        if (text) url = plat::URL::fromString(*text);
    }
    if (!url) return nullptr;
    auto self = std::static_pointer_cast<AXIDEService>(shared_from_this());
    // Lowercased, so "Main.XIB" is taken for a XIB too.
    const std::string extension = lowercased(pathExtension(*url));
    if (extension == "storyboard" || extension == "xib") return std::make_shared<AXIBDocument>(url, self);
    return std::make_shared<AXCodeDocument>(url, self);
}

bool AXIDEService::foundHung() {
    try {
        return hostWindow && Marionet::ActionBudget::foundHung(hostWindow->pid());
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> AXIDEService::projectPaths() const {
    Marionet::ActionBudget call;
    try {
        // The qualifier is needed: inside the class the plain name finds this member, which takes
        // no window.
        return mirelo::projectPaths(*hostWindow);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> readProjectPaths(const Marionet::Element& element, Marionet::XCIDEWindow& window) {
    // Before 9.0 the split group is looked for below an AXGroup; from 9.0 on, directly.
    const bool from9 = window.applicationVersionIsGreaterThanOrEqualTo("9.0");
    const std::vector<std::string> roles =
        from9 ? std::vector<std::string>{"AXSplitGroup"} : std::vector<std::string>{"AXGroup", "AXSplitGroup"};
    auto found = element->elementsAlongPath(roles);
    if (!found) return {};
    // The first usable element decides. Those whose attribute cannot be read, is absent or names a
    // path not on disk are passed over.
    for (const auto& candidate : *found) {
        std::optional<std::string> path;
        try {
            path = candidate->attribute(kWorkspacePathAttribute).stringValue();
        } catch (const std::exception&) {
            continue;
        }
        if (!path || !plat::fs::exists(*path)) continue;
        // Lowercased for the comparison only; the path is returned as Xcode gave it.
        const std::string lower = lowercased(*path);
        if (endsWith(lower, ".xcodeproj")) return {*path};
        if (endsWith(lower, ".xcworkspace")) {
            // A workspace that was read but lists no projects also ends the search, with an empty
            // list; only unreadable data moves on to the next element.
            if (auto projects = workspaceProjects(*path)) return *projects;
        }
    }
    return {};
}

std::vector<std::string> projectPaths(Marionet::XCIDEWindow& window) {
    return window.safely([&](const Marionet::Element& element) { return readProjectPaths(element, window); });
}

}  // namespace mirelo
