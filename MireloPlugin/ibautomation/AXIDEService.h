#pragma once
// The plugin's handle on its Xcode workspace window: which document the window's editor shows,
// and which Xcode projects the workspace holds.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Marionet/XCIDEWindow.h"
#include "foundation/Object.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "ibautomation/IDEDocuments.h"

namespace mirelo {

class AXIDEService final : public plat::Object, public ORVIDEService {
public:
    explicit AXIDEService(std::shared_ptr<Marionet::XCIDEWindow> hostWindow);
    std::string className() const override { return "AXIDEService"; }

    // The document the window shows, made afresh on every call: an AXIBDocument for a
    // ".storyboard" or ".xib" (any case), else an AXCodeDocument; nothing when five reads of the
    // window's document give no URL. A failed read is logged and followed by a 0.5 s sleep; within
    // a user action (Marionet::ActionBudget), a read that Xcode did not answer ends the tries.
    // Blocks while Xcode answers; any thread.
    std::shared_ptr<ORVIDEDocument> document() override;
    // Every project path of the workspace; empty when they cannot be read. Each of these calls
    // waits for a hung Xcode once at the most, within the caller's action when there is one.
    std::vector<std::string> projectPaths() const override;
    bool foundHung() override;

    const std::shared_ptr<Marionet::XCIDEWindow> hostWindow;
};

// The paths of the workspace's ".xcodeproj" packages, read from the path of the window's split
// group (before Xcode 9.0, the split group of its first group): a project gives itself, a
// workspace the projects its "contents.xcworkspacedata" lists, each under the workspace's folder.
// Throws only when the search for the split groups fails.
std::vector<std::string> readProjectPaths(const Marionet::Element& element, Marionet::XCIDEWindow& window);
// readProjectPaths inside the window's safe access; its failure is thrown.
std::vector<std::string> projectPaths(Marionet::XCIDEWindow& window);

// The attribute of the split group that holds the path of the open workspace or project.
inline constexpr const char* kWorkspacePathAttribute = "AXFilename";

}  // namespace mirelo
