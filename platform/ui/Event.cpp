/*
 * Builds events through static factories and keeps two process-wide values beside them, the
 * pointer's place and the modifier flags. Each factory fills a fresh Event, stamps it from the
 * monotonic clock and hands it out shared; scroll() goes through mouse() and then adjusts the
 * result. gesture() is the one factory that reads a shared value, the pointer's place.
 */
#include "ui/Event.h"

#include <atomic>
#include <mutex>

#include "clock/Clock.h"
#include "ui/Window.h"

namespace plat {

namespace {
std::mutex gMouseMutex;
Point gMouse;
// One integer can be atomic; the two-part point above needs the mutex so that no reader sees half
// a write.
std::atomic<std::uint64_t> gFlags{0};
}  // namespace

std::shared_ptr<Event> Event::mouse(EventType type, Point location, const std::shared_ptr<Window>& window,
                                    std::uint64_t flags, int clickCount) {
    auto e = std::make_shared<Event>();
    e->type_ = type;
    e->location_ = location;
    e->window_ = window;
    e->flags_ = flags;
    e->clickCount_ = clickCount;
    e->timestamp_ = clock().monotonic();
    return e;
}

std::shared_ptr<Event> Event::key(EventType type, int keyCode, std::string characters,
                                  const std::shared_ptr<Window>& window, std::uint64_t flags) {
    auto e = std::make_shared<Event>();
    e->type_ = type;
    e->keyCode_ = keyCode;
    // Copied before the next line moves the string away; both fields hold the same text, whatever
    // the flags.
    e->charactersIgnoringModifiers_ = characters;
    e->characters_ = std::move(characters);
    e->window_ = window;
    e->flags_ = flags;
    e->timestamp_ = clock().monotonic();
    return e;
}

std::shared_ptr<Event> Event::scroll(Point location, const std::shared_ptr<Window>& window, double dx, double dy,
                                     std::uint64_t flags) {
    auto e = mouse(EventType::ScrollWheel, location, window, flags);
    e->deltaX_ = dx;
    e->deltaY_ = dy;
    // mouse() ran with its default click count of 1, which a scroll does not report.
    e->clickCount_ = 0;
    return e;
}

std::shared_ptr<Event> Event::gesture(EventType type, double magnification, std::uint64_t flags) {
    auto e = std::make_shared<Event>();
    e->type_ = type;
    e->magnification_ = magnification;
    e->flags_ = flags;
    // A gesture carries no window: its location is the pointer's place on the screen.
    e->location_ = mouseLocation();
    e->timestamp_ = clock().monotonic();
    return e;
}

Point Event::mouseLocation() {
    std::lock_guard lock(gMouseMutex);
    return gMouse;
}

void Event::setMouseLocation(Point p) {
    std::lock_guard lock(gMouseMutex);
    gMouse = p;
}

std::uint64_t Event::currentModifierFlags() { return gFlags.load(); }
void Event::setCurrentModifierFlags(std::uint64_t f) { gFlags.store(f); }

}  // namespace plat
