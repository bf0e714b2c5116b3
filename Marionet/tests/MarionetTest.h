#pragma once
// Each test gets its own simulated desktop with the basic window, a manual clock and a log capture.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "Marionet/Marionet.h"
#include "accessibility/Desktop.h"
#include "clock/Clock.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "testing/desktop/SimulatedDesktop.h"

namespace marionet_test {

using namespace Marionet;
using plat::ax::AXError;
using plat::ax::AXException;
using plat::ax::Call;
using plat::ax::NodePtr;

class MarionetTest : public ::testing::Test {
protected:
    // Each test starts a turn of the main thread of its own: no action's deadline carries over.
    MarionetTest() { plat::RunLoop::drain(); }

    // A getter that finds the node anew in the current tree, by role and AXDescription or
    // AXIdentifier, and counts its calls.
    Getter finder(std::string role, std::string attribute, std::string value,
                  std::atomic<int>* calls = nullptr) {
        auto app = ui.app.element;
        return [app, role, attribute, value, calls]() -> Element {
            if (calls) ++*calls;
            auto node = app->find(role, attribute, plat::Value(value));
            if (!node) throw AXElementError::notFound(value);
            return node->handle();
        };
    }

    std::size_t sleepsOf(double seconds) const {
        std::size_t n = 0;
        for (double s : clock->sleeps()) n += (s == seconds);
        return n;
    }

    std::size_t logged(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& m : log.messages()) n += (m == line);
        return n;
    }

    plat::ax::Desktop::Scope desktop;
    plat::ManualClock::Scope clock;
    plat::LogCapture log;
    orvtest::desktop::BasicWindowFixture ui = orvtest::desktop::BasicWindowFixture::make();
};

}  // namespace marionet_test
