#pragma once
// A D-Bus bus of this test program's own for the notifications between running copies.
//
// scripts/test runs the whole suite in one D-Bus session, several test programs at once, so to a
// test each other program is one more running copy of the application: what it announces (its
// open designs, the overlay switch) reaches every other program's distributed centre, which takes
// it as the product must. A test that reads what the running copies announce moves its centre to a
// bus of its own; the Secret Service and everything else stay on the shared session.
#include <string>

namespace orvtest {

// The address of a dbus-daemon started for this process on the first call, which lives until the
// process ends (also when it is killed); empty when it did not start. Call it on the main thread:
// the daemon ends when the thread that started it ends.
const std::string& privateBusAddress();
// Why the daemon did not start, or empty.
const std::string& privateBusFailure();

// Connects the distributed notification centre of `reverseDomain` to that bus: call it before
// anything in the process uses that centre, which connects once, on first use, to the bus
// DBUS_SESSION_BUS_ADDRESS names at that moment, and keeps it. The variable is restored at once,
// so programs the test starts and the process's other connections stay on the shared session.
// False when the bus did not start or the centre did not connect.
bool moveDistributedNotificationsToPrivateBus(const std::string& reverseDomain);

}  // namespace orvtest
