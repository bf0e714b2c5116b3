/*
 * Stores an operation's state flags and announces each under its key after the store, so an
 * observer that reads the flag on the announcement finds the new value in place.
 */
#include "service/NetworkOperation.h"

namespace mirelo {

NetworkOperation::NetworkOperation() { setName("Network Operation"); }

void NetworkOperation::setReady(bool value) {
    ready_ = value;
    didChangeValueForKey("isReady");
}

void NetworkOperation::setExecuting(bool value) {
    executing_ = value;
    didChangeValueForKey("isExecuting");
}

void NetworkOperation::setFinished(bool value) {
    finished_ = value;
    didChangeValueForKey("isFinished");
}

void NetworkOperation::setCancelled(bool value) {
    cancelled_ = value;
    didChangeValueForKey("isCancelled");
}

void NetworkOperation::start() {
    // Two racing starts must not both get through.
    bool expected = false;
    if (!executing_.compare_exchange_strong(expected, true)) return;
    setReady(false);
    // The exchange above has already set the flag without setExecuting, so its announcement is
    // made by hand.
    didChangeValueForKey("isExecuting");
    setFinished(false);
    setCancelled(false);
}

void NetworkOperation::cancel() {
    setExecuting(false);
    setCancelled(true);
}

}  // namespace mirelo
