#pragma once
// Tests on the Xcode release fixtures: one release's Xcode beside the basic window, its AppKit
// set for the test.
#include <memory>
#include <optional>
#include <string>

#include "XcodeTest.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace marionet_test {

using orvtest::desktop::XcodeReleaseFixture;

class XcodeReleaseTest : public MarionetTest {
protected:
    ~XcodeReleaseTest() override { SystemSettings::setAppKitVersionNumber(savedAppKit); }

    // The release's Xcode, running, with its AppKit, and a model of its window, which the test
    // keeps (its parts hold it weakly).
    std::shared_ptr<XCIDEWindow> open(const std::string& version,
                                      std::optional<bool> outlineShown = std::nullopt) {
        release = std::make_unique<XcodeReleaseFixture>(
            XcodeReleaseFixture::make(version, XcodeReleaseFixture::kPid, outlineShown));
        SystemSettings::setAppKitVersionNumber(release->appKitVersion);
        ide = window();
        return ide;
    }
    // A new model of the release's window, with none of its parts found yet.
    std::shared_ptr<XCIDEWindow> window() { return AXWindow::create<XCIDEWindow>(release->window->handle()); }

    std::vector<std::string> journal() const { return release->journal->lines; }

    static bool stands(const std::shared_ptr<SafeAXElement>& object, const NodePtr& node) {
        return plat::ax::AXUIElement::equal(object->element(), node->handle());
    }

    double savedAppKit = SystemSettings::appKitVersionNumber();
    std::unique_ptr<XcodeReleaseFixture> release;
    std::shared_ptr<XCIDEWindow> ide;
};

}  // namespace marionet_test
