// These tests run the work of command batches (the commands, the document's routes, the inspector
// runs), which the application runs on the commands queue "ibServiceCommandsQueue", on the test's
// own thread: the test programs' check of requests on the main thread outside an action
// (testing/TestMain.cpp) does not apply to them. The actions that start batches are tested in the
// inspector's, the viewer's and the shell's programs, which keep it.
#include "testing/TestSupport.h"

namespace {
orvtest::AllowMainThreadRequests batchWork;
}
