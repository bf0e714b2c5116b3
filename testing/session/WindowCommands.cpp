// The commands on the application's windows: the pointer, the keys, and what a window shows where.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "model/Layer.h"
#include "overlays/SimulatorOverlayBundleChooser.h"
#include "testing/session/RunCommands.h"
#include "testing/session/RunPictures.h"
#include "testing/session/TerminalPresenter.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/TableView.h"

namespace orvtest::run {

namespace {

// Points from the picture's top left; the window's own from its bottom left.
plat::Point inWindow(const plat::Window& window, double x, double y) { return {x, window.frame().size.height - y}; }

// The window a modal run or a sheet holds the events of `window` for: said, and true, when there is one.
bool held(RunContext& context, const plat::Window& window, int number, const char* what) {
    auto holder = plat::Application::shared().refusingModalWindow(window);
    if (!holder) return false;
    const int holderNumber = context.pictures.number(*holder);
    context.say("Window " + std::to_string(number) + " takes no " + what + " while \"" + holder->title() + "\"" +
                (holderNumber ? " (window " + std::to_string(holderNumber) + ")" : std::string()) +
                " is open: close it first");
    return true;
}

void mouse(const Arguments& a, plat::EventType type, plat::Point at) {
    plat::Application::shared().sendEvent(plat::Event::mouse(type, at, a.window));
}

// Into the key window; false, said once, when there is none or it takes no keys now.
bool keyWindow(RunContext& context, plat::WindowPtr& window) {
    // An alert that waits for its answer takes no keys: said, so that the keys are not lost unseen.
    if (const auto alert = context.presenter.waitingAlert(); !alert.empty()) {
        context.say("Keys go nowhere while the alert \"" + alert + "\" waits: answer <button>");
        return false;
    }
    window = plat::Application::shared().keyWindow();
    if (!window) {
        context.say("No key window: a click in a window gives it the keys");
        return false;
    }
    const int number = context.pictures.number(*window);
    return !held(context, *window, number, "keys");
}

// Said when keys sent to the key window reached nothing that takes them (the platform sounded its
// alert): a window whose views take no keys, as the application's button in Xcode's toolbar.
void sayIfNowhere(RunContext& context, const plat::WindowPtr& window, std::uint64_t beepsBefore) {
    if (plat::beeps() == beepsBefore) return;
    const int number = context.pictures.number(*window);
    context.say("No key window takes them: nothing in " +
                (number ? "window " + std::to_string(number) : std::string("the key window")) +
                " takes keys (a click in a window gives it the keys)");
}

void press(const plat::WindowPtr& window, int code, const std::string& characters, std::uint64_t flags = 0) {
    auto& app = plat::Application::shared();
    app.sendEvent(plat::Event::key(plat::EventType::KeyDown, code, characters, window, flags));
    app.sendEvent(plat::Event::key(plat::EventType::KeyUp, code, characters, window, flags));
}

// The length of the UTF-8 character starting with this byte (1 for a stray byte).
std::size_t characterLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// False, said, when x, y lies outside the window's picture: the press would reach no window.
bool inside(RunContext& context, const Arguments& a, double x, double y) {
    const plat::Size size = a.window->frame().size;
    if (x >= 0 && y >= 0 && x < size.width && y < size.height) return true;
    context.say("No window at " + std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y)) + ": window " +
                std::to_string(a.windowNumber) + " is " + std::to_string(std::lround(size.width)) + " x " +
                std::to_string(std::lround(size.height)));
    return false;
}

void click(RunContext& context, const Arguments& a) {
    if (held(context, *a.window, a.windowNumber, "click") || !inside(context, a, a.numbers[0], a.numbers[1])) return;
    const auto at = inWindow(*a.window, a.numbers[0], a.numbers[1]);
    mouse(a, plat::EventType::LeftMouseDown, at);
    mouse(a, plat::EventType::LeftMouseUp, at);
    // A menu the click showed is printed at once, so that `choose` on the next line finds it; a
    // link it opened too.
    reportShownMenus(context);
    reportOpenedLinks(context);
}

void move(RunContext&, const Arguments& a) {
    // The pointer comes to rest there: what it hovers shows as it would under the mouse.
    mouse(a, plat::EventType::MouseMoved, inWindow(*a.window, a.numbers[0], a.numbers[1]));
}

void drag(RunContext& context, const Arguments& a) {
    if (held(context, *a.window, a.windowNumber, "drag")) return;
    const auto from = inWindow(*a.window, a.numbers[0], a.numbers[1]);
    const auto to = inWindow(*a.window, a.numbers[2], a.numbers[3]);
    mouse(a, plat::EventType::LeftMouseDown, from);
    // In steps of at most 10 points, as a hand moves it.
    const int steps = int(std::clamp(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 10), 1.0, 500.0));
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        mouse(a, plat::EventType::LeftMouseDragged, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    mouse(a, plat::EventType::LeftMouseUp, to);
}

void scroll(RunContext& context, const Arguments& a) {
    if (held(context, *a.window, a.windowNumber, "scroll")) return;
    // A wheel turned towards the user moves the content up: on to its lower lines.
    plat::Application::shared().sendEvent(
        plat::Event::scroll(inWindow(*a.window, a.numbers[0], a.numbers[1]), a.window, 0, -a.numbers[2]));
}

void type(RunContext& context, const Arguments& a) {
    plat::WindowPtr window;
    if (!keyWindow(context, window)) return;
    const std::string& text = a.rest;
    const auto beepsBefore = plat::beeps();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min(characterLength(static_cast<unsigned char>(text[at])), text.size() - at);
        press(window, 0, text.substr(at, length));
        at += length;
    }
    sayIfNowhere(context, window, beepsBefore);
}

void key(RunContext& context, const Arguments& a) {
    struct Key {
        const char* name;
        int code;
        const char* characters;
        std::uint64_t flags;
    };
    // The characters the platform gives those keys (the arrows and Forward Delete: its function-key
    // characters).
    static const Key keys[] = {
        {"return", plat::KeyCode::Return, "\r", 0},
        {"tab", plat::KeyCode::Tab, "\t", 0},
        {"escape", plat::KeyCode::Escape, "\x1b", 0},
        {"backspace", plat::KeyCode::Delete, "\x7f", 0},
        {"delete", plat::KeyCode::ForwardDelete, "\xef\x9c\xa8", 0},
        {"left", plat::KeyCode::LeftArrow, "\xef\x9c\x82", 0},
        {"right", plat::KeyCode::RightArrow, "\xef\x9c\x83", 0},
        {"cmd-a", plat::KeyCode::A, "a", plat::ModifierFlags::Command},
    };
    for (const auto& k : keys) {
        if (a.words[0] != k.name) continue;
        plat::WindowPtr window;
        if (!keyWindow(context, window)) return;
        const auto beepsBefore = plat::beeps();
        press(window, k.code, k.characters, k.flags);
        sayIfNowhere(context, window, beepsBefore);
        return;
    }
    context.say("usage: key return|tab|escape|backspace|delete|left|right|cmd-a");
}

// The shown controls of a window whose title (a button's) or text (a field's) is the text, with
// the shown part of each in the window's picture (from its top left), top to bottom, on one line:
// a click needs no coordinates read off a picture. At most 20000 views, 64 deep, and 20 listed.
void find(RunContext& context, const Arguments& a) {
    const auto& window = a.window;
    const std::string& text = a.rest;
    const double height = window->frame().size.height;
    int seen = 0;
    std::vector<plat::Rect> found;
    // What a view shows is cut to its ancestors' rectangles (a scroll view's visible part).
    std::function<void(const plat::ViewPtr&, int, const plat::Rect&)> walk = [&](const plat::ViewPtr& view, int depth,
                                                                               const plat::Rect& clip) {
        if (!view || depth > 64 || ++seen > 20000 || found.size() >= 20 || view->isHidden()) return;
        const plat::Rect shown = view->convertRectTo(view->bounds(), nullptr).intersection(clip);
        if (!(shown.width() > 0 && shown.height() > 0)) return;
        auto control = std::dynamic_pointer_cast<plat::Control>(view);
        auto picture = [&](const plat::Rect& r) { return plat::Rect(r.minX(), height - r.maxY(), r.width(), r.height()); };
        if (auto segmented = std::dynamic_pointer_cast<plat::SegmentedControl>(view)) {
            // Each segment by its label: its share of the control's width.
            const plat::Rect all = view->convertRectTo(view->bounds(), nullptr);
            const std::size_t count = segmented->segmentCount();
            for (std::size_t i = 0; i < count; ++i) {
                if (segmented->label(i) != text) continue;
                const double w = all.width() / double(count);
                const plat::Rect part = plat::Rect(all.minX() + w * double(i), all.minY(), w, all.height()).intersection(shown);
                if (part.width() > 0 && part.height() > 0) found.push_back(picture(part));
            }
        } else if (control && control->stringValue() == text) {
            found.push_back(picture(shown));
        }
        for (const auto& child : view->subviews()) walk(child, depth + 1, shown);
    };
    walk(window->contentView(), 0, plat::Rect(0, 0, window->frame().size.width, height));
    const std::string number = std::to_string(a.windowNumber);
    if (found.empty()) return context.say("No \"" + text + "\" in window " + number);
    std::stable_sort(found.begin(), found.end(), [](const plat::Rect& x, const plat::Rect& y) {
        return x.minY() != y.minY() ? x.minY() < y.minY() : x.minX() < y.minX();
    });
    std::ostringstream line;
    line << "Found \"" << text << "\" in window " << number << " at";
    for (std::size_t i = 0; i < found.size(); ++i)
        line << (i ? ";" : "") << " " << std::lround(found[i].minX()) << " " << std::lround(found[i].minY()) << " "
             << std::lround(found[i].width()) << " " << std::lround(found[i].height());
    context.say(line.str());
}

std::string rowText(plat::TableView& table, long row) {
    std::string shown;
    for (long column = 0; column < long(table.tableColumns().size()); ++column) {
        auto cell = table.viewAt(column, row, false);
        if (!cell) continue;
        std::vector<std::pair<double, std::string>> texts;
        cell->forEachDescendant([&](plat::View& v) {
            auto field = dynamic_cast<plat::TextField*>(&v);
            if (!field || v.isHiddenOrHasHiddenAncestor() || field->stringValue().empty()) return;
            texts.emplace_back(v.convertRectTo(v.bounds(), nullptr).minX(), field->stringValue());
        });
        std::stable_sort(texts.begin(), texts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (const auto& [x, text] : texts) shown += (shown.empty() ? "" : " ") + text;
    }
    if (!shown.empty()) return shown;
    auto outline = dynamic_cast<plat::OutlineView*>(&table);
    const plat::ObjectPtr item = outline ? outline->itemAtRow(row) : nullptr;
    if (auto project = std::dynamic_pointer_cast<mirelo::MireloProjectItem>(item)) return project->name.get().value_or("");
    if (auto design = std::dynamic_pointer_cast<mirelo::MireloBundleItem>(item)) return design->name.get().value_or("");
    if (auto group = std::dynamic_pointer_cast<mirelo::ActiveDesignsItem>(item)) return group->name;
    // A layer's row draws its name itself (the library's and the canvas column's outlines).
    if (auto layer = std::dynamic_pointer_cast<mirelo::Layer>(item); layer && layer->name) return *layer->name;
    return item ? item->className() : "row " + std::to_string(row + 1);
}

// The rows of the lists and outlines a window shows, each with the shown part of its row in the
// picture (from its top left), on one line: a row is clicked by what it shows. At most 200 rows.
void rows(RunContext& context, const Arguments& a) {
    const auto& window = a.window;
    const double height = window->frame().size.height;
    int seen = 0, listed = 0;
    std::ostringstream line;
    line << "Rows in window " << a.windowNumber << ":";
    std::function<void(const plat::ViewPtr&, int, const plat::Rect&)> walk = [&](const plat::ViewPtr& view, int depth,
                                                                               const plat::Rect& clip) {
        if (!view || depth > 64 || ++seen > 20000 || view->isHidden()) return;
        const plat::Rect shown = view->convertRectTo(view->bounds(), nullptr).intersection(clip);
        if (!(shown.width() > 0 && shown.height() > 0)) return;
        if (auto table = std::dynamic_pointer_cast<plat::TableView>(view)) {
            for (long row = 0; row < table->numberOfRows() && listed < 200; ++row) {
                const plat::Rect r = table->convertRectTo(table->rectOfRow(row), nullptr).intersection(shown);
                if (!(r.width() > 0 && r.height() > 0)) continue;
                line << (listed ? ";" : "") << " \"" << rowText(*table, row) << "\" " << std::lround(r.minX()) << " "
                     << std::lround(height - r.maxY()) << " " << std::lround(r.width()) << " " << std::lround(r.height());
                ++listed;
            }
        }
        for (const auto& child : view->subviews()) walk(child, depth + 1, shown);
    };
    walk(window->contentView(), 0, plat::Rect(0, 0, window->frame().size.width, height));
    context.say(listed ? line.str() : "No rows shown in window " + std::to_string(a.windowNumber));
}

}  // namespace orvtest::run
