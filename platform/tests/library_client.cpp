// These tests call the platform's queues, groups and locks from the test's body, as the platform's
// clients call them from their own threads and actions: the test programs' check of waits on the
// main thread outside an action (testing/TestMain.cpp) does not apply to them, but where a test
// looks at that check itself (test_waits.cpp). The application's tests keep it.
#include "testing/TestSupport.h"

namespace {
orvtest::AllowMainThreadRequests libraryClient;
}
