#pragma once
// The work of one application session: from its launch to its quit. Every block queued on a queue
// other than main belongs to a session: the one current when it was queued, or, when a block of a
// session queues it (or a timer a block of a session set fires), that block's. An application's
// quit ends its session: its workers see `workEnded()` and stop at their next step, and whoever
// ends the session waits, bounded, for the session's blocks to be gone, so that nothing of an
// ended session runs on into the next one (a test process starts several) or is cut off
// mid-write by the process's exit.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The session blocks queued from now on belong to (outside blocks of another session).
std::uint64_t currentWorkSession();
// Starts a new session, current from now on; returns it.
std::uint64_t startWorkSession();
// Tells the session's work to stop: `workEnded()` holds in its blocks from now on. The current
// session ended, blocks queued from now on outside its blocks belong to a new one.
void endWorkSession(std::uint64_t session);
// Whether the calling thread runs a block of a session that has ended: a loop or a batch of steps
// stops at its next step.
bool workEnded();
// What of `session` is still queued or running, one entry per queue: "ibServiceCommandsQueue
// (2 blocks)".
std::vector<std::string> workOfSession(std::uint64_t session);
// Waits at most `seconds` of real time until no block of `session` is queued or running, and
// returns what still is (empty: all of it ended). On the main thread it runs the main queue
// meanwhile, as a worker ending may wait for a block of it. Made only at a session's end, outside
// the program's work (a test's teardown, the program after its run loop returned).
std::vector<std::string> waitForWorkSession(std::uint64_t session, double seconds);

}  // namespace plat
