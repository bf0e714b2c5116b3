// These tests call the accessibility layer from the test's body, as the layer's clients call it
// from their actions: the test programs' check of requests on the main thread outside an action
// (testing/TestMain.cpp) does not apply to them. The application's tests keep it.
#include "testing/TestSupport.h"

namespace {
orvtest::AllowMainThreadRequests libraryClient;
}
