#pragma once
// Tests on the simulated Xcode beside the basic window.
#include <memory>

#include "MarionetTest.h"
#include "testing/desktop/XcodeFixtures.h"

namespace marionet_test {

class XcodeTest : public MarionetTest {
protected:
    // A getter that hands out the node while it lives.
    static Getter handleOf(const NodePtr& node) {
        std::weak_ptr<plat::ax::Node> weak = node;
        return [weak]() -> Element {
            auto n = weak.lock();
            if (!n || !n->isAlive()) throw AXElementError::notFound("test node");
            return n->handle();
        };
    }

    template <class C>
    std::shared_ptr<C> on(const NodePtr& node) {
        return std::make_shared<C>(handleOf(node));
    }

    std::shared_ptr<XCApplication> xcodeApp() {
        return std::make_shared<XCApplication>(handleOf(xcode.app.element));
    }

    // AXTitle of the object's cached element.
    static std::string titleOf(const std::shared_ptr<SafeAXElement>& object) {
        const plat::Value title = object->element()->attribute("AXTitle");
        return title.string() ? *title.string() : std::string();
    }

    static bool stands(const std::shared_ptr<SafeAXElement>& object, const NodePtr& node) {
        return plat::ax::AXUIElement::equal(object->element(), node->handle());
    }

    orvtest::desktop::XcodeFixture xcode = orvtest::desktop::XcodeFixture::make();
};

// Expects the call to throw exactly this framework error.
template <class F>
void expectError(F&& call, const AXElementError& expected) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << expected.error().description;
    } catch (const AXElementError& e) {
        EXPECT_EQ(e, expected) << e.error().description;
    }
}

}  // namespace marionet_test
