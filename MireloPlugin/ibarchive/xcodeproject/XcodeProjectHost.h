#pragma once
// What the project pickers need of subsystems built elsewhere: the window's IDE service and plugin
// object. Those subsystems implement these interfaces; the Xcode project code only calls them.
// The snippet providers' interfaces are the code snippets' own (snippets/SnippetProviders.h).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "snippets/SnippetProviders.h"
#include "xcodeproj/XcodeProject.h"

namespace mirelo {

// The document an Xcode window shows (Interface Builder automation defines the kinds).
class ORVIDEDocument;

// The service of one Xcode workspace window that knows the window's project paths.
class ORVIDEService {
public:
    virtual ~ORVIDEService() = default;
    // Absolute .xcodeproj paths of the workspace, in the workspace's order.
    virtual std::vector<std::string> projectPaths() const = 0;
    // The first of them; nothing when there is none.
    virtual std::optional<std::string> projectPath() {
        auto paths = projectPaths();
        if (paths.empty()) return std::nullopt;
        return paths.front();
    }
    // The document the window's editor shows; nothing when it cannot be read.
    virtual std::shared_ptr<ORVIDEDocument> document() { return nullptr; }
    // Whether the window's Xcode did not answer the last user action that asked it. Work that is
    // no action on Xcode of its own (following a selection) leaves it alone then; the next action
    // asks it again.
    virtual bool foundHung() { return false; }
};

// The plugin object of one Xcode workspace window, as the project pickers hold it (weakly).
class XcodeProjectPlugin {
public:
    virtual ~XcodeProjectPlugin() = default;
    virtual std::shared_ptr<ORVIDEService> ideService() const = 0;
};

class MireloProjectBrandFont;
struct FontPresence;

// The projects of the open workspace: each of the IDE service's project paths that exists on disk,
// opened as a project, in that order; paths that do not exist or do not open are left out, and
// each that does not open is logged and, with `refused`, named there with the reason.
// presence is the assets library's (assets/fonts/FontImporter.h), made for one apply operation.
struct FontImporter {
    static std::vector<plat::xcode::XCProjectPtr> projects(const ORVIDEService* ideService,
                                                           std::vector<std::string>* refused = nullptr);
    std::shared_ptr<ORVIDEService> ideService;
    FontPresence presence(const MireloProjectBrandFont& brandFont) const;
};

}  // namespace mirelo
