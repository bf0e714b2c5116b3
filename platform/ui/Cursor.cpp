/*
 * Keeps the current cursor as one process-wide name behind a mutex, so current() returns a
 * complete copy.
 */
#include "ui/Cursor.h"

#include <mutex>

namespace plat {

namespace {
std::mutex gCursorMutex;
std::string gCurrentCursor = "arrow";
}  // namespace

Cursor Cursor::current() {
    std::lock_guard lock(gCursorMutex);
    return Cursor(gCurrentCursor);
}

void Cursor::set() const {
    std::lock_guard lock(gCursorMutex);
    gCurrentCursor = name_;
}

}  // namespace plat
