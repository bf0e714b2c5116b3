#pragma once
// The framework error a call ends with, for tests that compare it.
#include <gtest/gtest.h>

#include "Marionet/AXElementError.h"

namespace marionet_test {

// The AXElementError the call throws; a test failure when it throws none.
template <class F>
Marionet::AXElementError elementErrorOf(F&& call) {
    try {
        call();
    } catch (const Marionet::AXElementError& e) {
        return e;
    }
    ADD_FAILURE() << "no AXElementError";
    return Marionet::AXElementError::timeout();
}

}  // namespace marionet_test
