#pragma once
// Interface Builder automation tests: a simulated desktop with one Xcode release, a manual clock, a
// log capture, and a delegate that records what finished transactions hand over.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Marionet/SystemSettings.h"
#include "Marionet/XCIDEWindow.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "foundation/Log.h"
#include "ibautomation/AXIBService.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace ibautomation_test {

using orvtest::desktop::XcodeReleaseFixture;

// What each finished transaction handed over, in order.
class RecordingDelegate : public mirelo::AXIBServiceDelegate {
public:
    struct Batch {
        mirelo::AXIBCommandList commands;
        bool readonly;
    };
    void sendCommands(mirelo::AXIBCommandList commands, bool readonly) override {
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back({std::move(commands), readonly});
    }
    std::vector<Batch> batches;
    std::mutex mutex;
};

class IBAutomationTest : public ::testing::Test {
protected:
    ~IBAutomationTest() override { Marionet::SystemSettings::setAppKitVersionNumber(savedAppKit); }

    // The release's Xcode, running, and a model of its window.
    std::shared_ptr<Marionet::XCIDEWindow> open(const std::string& version,
                                                const XcodeReleaseFixture::Options& options = {}) {
        // The desktop keeps an application's pid for good: each release runs under a new one.
        auto withPid = options;
        withPid.pid = nextPid++;
        release = std::make_unique<XcodeReleaseFixture>(XcodeReleaseFixture::make(version, withPid));
        Marionet::SystemSettings::setAppKitVersionNumber(release->appKitVersion);
        return newWindowModel();
    }
    // Another model of the same window element.
    std::shared_ptr<Marionet::XCIDEWindow> newWindowModel() {
        return Marionet::AXWindow::create<Marionet::XCIDEWindow>(release->window->handle());
    }
    std::vector<std::string> journal() const { return release->journal->lines; }
    // The outline's selection made exactly the rows of these names, in this order.
    void select(const std::vector<std::string>& names) {
        plat::Array rows;
        for (const auto& name : names) rows.emplace_back(release->row(name));
        release->outline()->set("AXSelectedRows", rows);
    }
    std::size_t logged(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& m : log.messages()) n += (m == line);
        return n;
    }

    plat::ax::Desktop::Scope desktop;
    plat::ManualClock::Scope clock;
    plat::LogCapture log;
    double savedAppKit = Marionet::SystemSettings::appKitVersionNumber();
    std::unique_ptr<XcodeReleaseFixture> release;
    pid_t nextPid = XcodeReleaseFixture::kPid;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace ibautomation_test
