#pragma once
// Mouse cursors: the shared named cursors and the one current cursor, recorded so that tests can
// see which cursor a view set. Views keep cursor rectangles (see View::addCursorRect).
#include <string>

namespace plat {

class Cursor {
public:
    static Cursor arrow() { return Cursor("arrow"); }
    static Cursor dragCopy() { return Cursor("dragCopy"); }
    static Cursor pointingHand() { return Cursor("pointingHand"); }
    static Cursor crosshair() { return Cursor("crosshair"); }
    // The cursor last set (the arrow at start).
    static Cursor current();
    // Makes this the current cursor.
    void set() const;
    const std::string& name() const { return name_; }
    friend bool operator==(const Cursor&, const Cursor&) = default;

private:
    explicit Cursor(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace plat
