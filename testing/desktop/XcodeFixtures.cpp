/*
 * Builds parts of a simulated Xcode as accessibility nodes and wires their actions to a shared
 * journal. The builders add a node with its children under a parent or an application and return
 * it, so larger pieces come from passing one result to the next builder; colorsPanel() and
 * XcodeFixture::make() do this for a whole panel and a whole application. A handler that changes a
 * node does so before it writes its journal line, and it captures the nodes that own it weakly.
 */
#include "testing/desktop/XcodeFixtures.h"

#include <algorithm>
#include <cstdio>

#include "ui/Workspace.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

std::string number(double v) {
    char buf[32];
    // At most six significant digits, so 32 bytes hold any double; 1.0 is written "1" and 0.5
    // "0.5".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

void setRunning(const std::vector<const SimulatedApplication*>& apps, pid_t active) {
    std::vector<plat::RunningApplication> running;
    for (const auto* app : apps) {
        running.push_back(app->running);
        // The flag is set on the copy in the list, not on the application passed in. With an
        // active pid that none of them has, such as the 0 that make() passes, all stay in the
        // background.
        running.back().active = app->pid == active;
    }
    plat::Workspace::shared().setRunningApplications(std::move(running));
}

NodePtr menu(const NodePtr& parent, const std::vector<std::string>& titles, const JournalPtr& journal) {
    auto m = parent->addChild("AXMenu");
    for (const auto& title : titles) {
        if (title.empty()) {
            // A separator gets neither title nor actions, so it can't be found by title or
            // pressed.
            m->addChild("AXMenuItem");
            continue;
        }
        m->addChild("AXMenuItem", {{"AXTitle", title}, {"AXEnabled", true}})
            ->addAction("AXPress", [journal, title](Node&) { note(journal, "press " + title); })
            ->addAction("AXCancel", [journal, title](Node&) { note(journal, "cancel " + title); });
    }
    return m;
}

NodePtr menuBar(const SimulatedApplication& app, const std::vector<MenuSpec>& menus,
                const JournalPtr& journal) {
    auto bar = app.element->addChild("AXMenuBar");
    for (const auto& [title, items] : menus) {
        auto item = bar->addChild("AXMenuBarItem", {{"AXTitle", title}, {"AXEnabled", true}});
        // The init capture gives the handler a copy of its own: it outlives the loop, and a
        // structured binding can't be captured directly before C++20.
        item->addAction("AXPress", [journal, title = title](Node&) { note(journal, "press " + title); });
        menu(item, items, journal);
    }
    // The bar is reachable both as a child of the application and through this attribute.
    app.element->set("AXMenuBar", bar);
    return bar;
}

NodePtr radioGroup(const NodePtr& parent, const std::vector<std::string>& descriptions, std::size_t selected,
                   const JournalPtr& journal) {
    auto group = parent->addChild("AXRadioGroup");
    std::weak_ptr<Node> weakGroup = group;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        const std::string d = descriptions[i];
        // A selected index past the end leaves all the buttons at 0.
        group->addChild("AXRadioButton", {{"AXDescription", d}, {"AXValue", i == selected ? 1 : 0}})
            ->addAction("AXPress", [journal, d, weakGroup](Node& pressed) {
                if (auto g = weakGroup.lock()) {
                    // Writing to the whole group keeps the choice exclusive: pressing the second
                    // of three gives 0, 1, 0. The group is held weakly because, through its
                    // buttons, it owns this handler.
                    for (const auto& b : g->children()) b->set("AXValue", b.get() == &pressed ? 1 : 0);
                }
                note(journal, "select " + d);
            });
    }
    return group;
}

NodePtr popUpButton(const NodePtr& parent, const std::optional<std::string>& identifier,
                    const std::string& description, const std::vector<std::string>& items,
                    const std::string& value, const JournalPtr& journal) {
    auto button = parent->addChild("AXPopUpButton", {{"AXDescription", description}, {"AXValue", value}});
    if (identifier) button->set("AXIdentifier", *identifier);
    button->addAction("AXPress", [journal, description](Node&) { note(journal, "press " + description); });
    // Made empty and filled below, since these items must also change the button, which the items
    // made by menu() don't do. An empty title makes no separator here.
    auto m = menu(button, {}, journal);
    std::weak_ptr<Node> weakButton = button;
    for (const auto& title : items) {
        m->addChild("AXMenuItem", {{"AXTitle", title}, {"AXValue", title}, {"AXEnabled", true}})
            ->addAction("AXPress", [journal, title, weakButton](Node&) {
                if (auto b = weakButton.lock()) b->set("AXValue", title);
                note(journal, "press " + title);
            });
    }
    return button;
}

NodePtr slider(const NodePtr& parent, const std::string& description, double value,
               const JournalPtr& journal) {
    // The starting value is set before the handler is installed, so only later writes are
    // journalled.
    auto s = parent->addChild("AXSlider", {{"AXDescription", description}})->set("AXValue", value, true);
    s->onSet("AXValue", [journal, description](Node& n, const Value& v) {
        n.set("AXValue", v);
        // A value that isn't a number is still stored, and is journalled as "?".
        note(journal, description + "=" + (v.number() ? number(*v.number()) : std::string("?")));
    });
    return s;
}

NodePtr checkbox(const NodePtr& parent, const std::string& title, bool on) {
    return parent->addChild("AXCheckBox", {{"AXTitle", title}, {"AXValue", on ? 1 : 0}})
        ->addAction("AXPress");
}

NodePtr scrollBar(const NodePtr& area, Orientation orientation, const plat::Rect& frame,
                  std::optional<double> knobLength, double value) {
    const bool vertical = orientation == Orientation::vertical;
    auto bar = area->addChild(
        "AXScrollBar", {{"AXOrientation", vertical ? "AXVerticalOrientation" : "AXHorizontalOrientation"}});
    bar->setFrame(frame)->set("AXValue", value, true);
    if (knobLength) {
        // The knob moves along the rest of the bar as the value goes from 0 to 1.
        const double length = vertical ? frame.height() : frame.width();
        // A bar 100 long with a knob of 20 and the value 0.5 puts the knob at (100 - 20) * 0.5 =
        // 40. A knob longer than the bar stays at its start, and a value outside 0 to 1 is limited
        // for the knob only, not for AXValue.
        const double offset = std::max(0.0, length - *knobLength) * std::clamp(value, 0.0, 1.0);
        const plat::Rect knob = vertical
                                    ? plat::Rect(frame.x(), frame.y() + offset, frame.width(), *knobLength)
                                    : plat::Rect(frame.x() + offset, frame.y(), *knobLength, frame.height());
        bar->addChild("AXValueIndicator")->setFrame(knob);
    }
    area->set(vertical ? "AXVerticalScrollBar" : "AXHorizontalScrollBar", bar);
    return bar;
}

ColorsPanel colorsPanel(const SimulatedApplication& app, const plat::Rect& frame, const JournalPtr& journal,
                        std::function<void()> closed) {
    ColorsPanel p;
    const auto& j = journal;
    const double x = frame.x(), y = frame.y();
    p.window = desktop::window(app, "Colors", frame);
    p.window->set("AXSubrole", "AXFloatingWindow")->set("AXMain", false);
    if (auto close = p.window->find("AXButton", "AXSubrole", Value("AXCloseButton"))) {
        std::weak_ptr<Node> weak = p.window;
        // The window is removed before the callback runs, so the callback already finds the
        // application without the panel. An empty callback is skipped.
        close->addAction("AXPress", [j, weak, closed](Node&) {
            if (auto w = weak.lock()) w->removeFromParent();
            note(j, "close Colors");
            if (closed) closed();
        });
    }
    p.toolbar = desktop::toolbar(p.window, {x, y + 22, frame.width(), 40});
    desktop::button(p.toolbar, "Color Wheel", {x + 10, y + 28, 32, 32})->addAction("AXPress", [j](Node&) {
        note(j, "press Color Wheel");
    });
    desktop::button(p.toolbar, "Color Sliders", {x + 50, y + 28, 32, 32})->addAction("AXPress", [j](Node&) {
        note(j, "press Color Sliders");
    });
    // Starts where the toolbar ends, 22 + 40 = 62 below the top; in a panel 400 high it is 338
    // high.
    auto split = p.window->addChild("AXSplitGroup")->setFrame({x, y + 62, frame.width(), frame.height() - 62});
    p.modePopUp = desktop::popUpButton(split, std::nullopt, "Slider mode",
                                       {"Gray Scale Slider", "RGB Sliders", "CMYK Sliders", "HSB Sliders"},
                                       "Gray Scale Slider", j);
    const char* names[] = {"Red", "Green", "Blue", "Opacity"};
    // A slider's index is the position of its name in the list; index 3, Opacity, starts at 1.
    for (std::size_t i = 0; i < 4; ++i) p.sliders[i] = desktop::slider(split, names[i], i == 3 ? 1.0 : 0.0, j);
    return p;
}

XcodeFixture XcodeFixture::make(pid_t pid) {
    XcodeFixture f;
    f.app = launch({pid, "Xcode", "com.apple.dt.Xcode", "12.4", "17801"});
    setRunning({&f.app}, 0);
    const auto& j = f.journal;

    // The desktop:: prefix is needed: inside this member function menuBar and window name the
    // fixture's own members, which hide the functions.
    f.menuBar = desktop::menuBar(
        f.app,
        {{"File", {"New", "Save", "", "Close \u201CMain.storyboard\u201D", "Revert to Saved"}},
         {"Edit", {"Undo Typing", "Redo", "", "Cut", "Copy", "Paste", "Delete"}},
         {"View", {"Standard Editor", "Utilities", "Show Utilities"}}},
        j);

    f.window = desktop::window(f.app, "Main.storyboard", {0, 23, 1440, 877});
    f.inspector = desktop::group(f.window, {1180, 60, 260, 840}, "Inspector");
    f.tabs = desktop::radioGroup(f.inspector,
                                 {"File Inspector", "Quick Help Inspector", "Identity Inspector",
                                  "Attributes Inspector", "Size Inspector", "Connections Inspector"},
                                 3, j);
    f.inspectorScrollArea = f.inspector->addChild("AXScrollArea")->setFrame({1180, 90, 260, 810});

    f.viewSection =
        f.inspectorScrollArea->addChild("AXGroup", {{"AXTitle", "View"}})->setFrame({1180, 90, 260, 300});
    // The section's children are added in navigation order, label first, so moving one of these
    // lines changes the order a test walks through.
    desktop::staticText(f.viewSection, "Content Mode", {1190, 100, 80, 17});
    f.hidden = desktop::checkbox(f.viewSection, "Hidden", false);
    f.alphaField = desktop::textField(f.viewSection, "alphaField", std::nullopt, "1", {1280, 130, 60, 22});
    f.alphaField->set("AXDescription", "Alpha");
    f.contentMode = desktop::popUpButton(f.viewSection, std::nullopt, "Content Mode",
                                         {"Scale To Fill", "Aspect Fit", "Aspect Fill"}, "Scale To Fill", j);
    f.alignment = desktop::radioGroup(f.viewSection, {"Left", "Center", "Right"}, 0, j);
    desktop::button(f.viewSection, "Background", {1280, 220, 100, 22});
    f.onOff = desktop::radioGroup(f.viewSection, {"On", "Off"}, 0, j);
    f.shadow = desktop::slider(f.viewSection, "Shadow", 0.5, j);

    f.constraintSection =
        f.inspectorScrollArea->addChild("AXGroup", {{"AXTitle", "Leading Space to: Superview Constraint"}})
            ->setFrame({1180, 400, 260, 120});
    desktop::textField(f.constraintSection, "constantField", std::nullopt, "16", {1280, 410, 60, 22})
        ->set("AXDescription", "Constant");

    // No callback is passed, so closing the panel just removes its window and journals it.
    const ColorsPanel panel = colorsPanel(f.app, {900, 200, 240, 400}, j);
    f.colors = panel.window;
    f.colorsToolbar = panel.toolbar;
    f.modePopUp = panel.modePopUp;
    f.colorSliders = panel.sliders;
    return f;
}

}  // namespace orvtest::desktop
