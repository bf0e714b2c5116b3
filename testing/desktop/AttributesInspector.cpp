/*
 * Builds the accessibility elements of an attributes inspector in a simulated window and carries
 * presses and typing in them back to a document. Both attach overloads supply functions that read
 * and write that document, then call make, which ties the inspector's tab to refresh. A refresh
 * takes the selected object from the outline, picks the groups for its kind and fills them from
 * stored attributes; the controls' handlers journal the action, may write an attribute and may lay
 * their group out again. Handlers hold the shared state weakly, and a recursive mutex guards the
 * layouts. A changed selection shows after the next refresh.
 */
#include "testing/desktop/AttributesInspector.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "foundation/Bundle.h"
#include "foundation/NumericCompare.h"
#include "ui/Pasteboard.h"

namespace orvtest::desktop {

using plat::Value;
using plat::ax::Node;

namespace {

using Chosen = std::function<void(const std::string& title)>;

std::string titleOf(const Node& n) {
    // A description wins as soon as it is a string, even an empty one; the title is read when
    // there is no such string. findNamed and Relayout::child both go by this rule, so a control
    // must be described or titled with the name it is later looked up by.
    if (auto d = n.get("AXDescription").stringValue()) return *d;
    return n.get("AXTitle").stringValue().value_or("");
}

// Depth first: a child is tested before its own subtree, and that subtree before the next sibling.
// The starting node itself is not tested. Menu items match too, so a name used both by an item and
// by a later control gives the item.
NodePtr findNamed(const NodePtr& under, const std::string& name) {
    for (const auto& child : under->children()) {
        if (titleOf(*child) == name) return child;
        if (auto found = findNamed(child, name)) return found;
    }
    return nullptr;
}

// Lays out a parent's children again in the order asked for, keeping each child of the same role
// and name it had before: elements another process holds stay valid, as Xcode's do while it
// shows another object of the same kind. Children not asked for again go.
class Relayout {
public:
    // Takes the old children before a new one is added, so the destructor can tell what was there.
    // The initialisers read parent_ and old_, which works because members are initialised in
    // declaration order: parent_, old_, used_ must stay declared in that order.
    explicit Relayout(NodePtr parent)
        : parent_(std::move(parent)), old_(parent_->children()), used_(old_.size(), false) {}
    // The layout takes effect here, at the end of the scope. With old children A, B, C and
    // requests for C, D, A, B is removed, D is new and the order becomes C, D, A. A Relayout that
    // was asked for nothing empties its parent.
    ~Relayout() {
        for (std::size_t i = 0; i < old_.size(); ++i)
            if (!used_[i]) old_[i]->removeFromParent();
        // Written after the removals, from the requests alone, so neither list still holds a child
        // that went.
        plat::Array order(order_.begin(), order_.end());
        parent_->set("AXChildren", order)->set("AXChildrenInNavigationOrder", order);
    }
    // A copy would run the destructor's removals and reordering a second time with its own,
    // possibly older, list.
    Relayout(const Relayout&) = delete;
    Relayout& operator=(const Relayout&) = delete;

    const NodePtr& parent() const { return parent_; }
    // A new node comes back without a name. The caller has to set the description or title to the
    // same name, or the next layout will not recognise the node and will replace it.
    NodePtr child(const std::string& role, const std::string& name) {
        for (std::size_t i = 0; i < old_.size(); ++i) {
            // A child already handed out is skipped, so two requests with the same role and name
            // get two different elements.
            if (used_[i] || old_[i]->role() != role || titleOf(*old_[i]) != name) continue;
            used_[i] = true;
            order_.push_back(old_[i]);
            return old_[i];
        }
        auto made = parent_->addChild(role);
        order_.push_back(made);
        return made;
    }

private:
    NodePtr parent_;
    std::vector<NodePtr> old_;
    std::vector<bool> used_;
    std::vector<NodePtr> order_;
};

// A pop-up with its menu of the items; an item pressed shows in the button and is told to
// `chosen` (which may lay the group out again).
NodePtr choice(Relayout& layout, const std::string& description, const std::vector<std::string>& items,
               const std::string& value, const JournalPtr& journal, Chosen chosen) {
    // The value is shown as given, even when it is not among the items; textTypePopUp relies on
    // this for unknown flags. With an empty `chosen` a press changes the button alone, and the
    // next layout puts the passed value back.
    auto button = layout.child("AXPopUpButton", description);
    button->set("AXDescription", description)->set("AXValue", value)->set("AXEnabled", true);
    // Focusable, as the commands move the focus out of a text area onto a pop-up.
    button->set("AXFocused", false, true);
    button->addAction("AXPress", [journal, description](Node&) { note(journal, "press " + description); });
    Relayout inButton(button);
    // The menu has no description or title, so its role and an empty name are what find it again
    // on the next layout.
    auto menu = inButton.child("AXMenu", "");
    Relayout inMenu(menu);
    // The button owns the menu, the items and so their actions; a strong pointer captured there
    // would be a cycle that keeps the whole pop-up alive.
    std::weak_ptr<Node> weak = button;
    for (const auto& title : items) {
        inMenu.child("AXMenuItem", title)
            ->set("AXTitle", title)
            ->set("AXValue", title)
            ->set("AXEnabled", true)
            ->addAction("AXPress",
                        [journal, title, weak, chosen](Node&) {
                            // The button takes the new title before `chosen` runs. If `chosen`
                            // lays the group out again, the value read from the document is set
                            // afterwards and has the last word.
                            if (auto b = weak.lock()) b->set("AXValue", title);
                            note(journal, "press " + title);
                            if (chosen) chosen(title);
                        })
            ->addAction("AXCancel", [journal, title](Node&) { note(journal, "cancel " + title); });
    }
    return button;
}

// Radio buttons described prefix + name; pressing one selects it and tells its index.
NodePtr radios(Relayout& layout, const std::string& prefix, const std::vector<std::string>& names,
               std::size_t selected, const JournalPtr& journal, std::function<void(std::size_t)> pressed) {
    // The prefix describes the group and starts each button's description, as in "Text Alignment"
    // and "Text Alignment Left". A search for the bare prefix therefore gives the group and not
    // one of its buttons.
    auto group = layout.child("AXRadioGroup", prefix);
    group->set("AXDescription", prefix);
    Relayout inGroup(group);
    std::weak_ptr<Node> weakGroup = group;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string d = prefix + " " + names[i];
        inGroup.child("AXRadioButton", d)
            ->set("AXDescription", d)
            ->set("AXValue", i == selected ? 1 : 0)
            ->addAction("AXPress", [journal, d, weakGroup, pressed, i](Node& button) {
                // Selection is exclusive: the pressed node is recognised by its address and gets
                // 1, its siblings 0. The group is held weakly because it owns the buttons that own
                // this action.
                if (auto g = weakGroup.lock())
                    for (const auto& b : g->children()) b->set("AXValue", b.get() == &button ? 1 : 0);
                note(journal, "select " + d);
                // The index is the position in `names`, so a caller that maps it to a stored value
                // needs a list in the same order.
                if (pressed) pressed(i);
            });
    }
    return group;
}

NodePtr journalledCheckbox(Relayout& layout, const std::string& title, bool on, const JournalPtr& journal,
                           std::function<void()> pressed) {
    return layout.child("AXCheckBox", title)
        ->set("AXTitle", title)
        ->set("AXValue", on ? 1 : 0)
        ->addAction("AXPress", [journal, title, pressed](Node& box) {
            // A value equal to 1 turns into 0, and anything else into 1. The flip comes before the
            // callback, which gets no argument and cannot tell from the call whether the box is
            // now on.
            box.set("AXValue", box.get("AXValue") == Value(1) ? 0 : 1);
            note(journal, "press " + title);
            if (pressed) pressed();
        });
}

std::string decimal(double v) {
    char buf[32];
    // %g drops trailing zeros and keeps six significant digits: 1.0 gives "1", 0.25 gives "0.25"
    // and a third gives "0.333333". Such text fits easily in 32 characters.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Pairs of stored value and menu title. lineBreakPopUp goes from value to title when it shows a
// mode and from title to value when one is chosen, so both columns must stay free of duplicates.
// The order here is the order in the menu.
const std::vector<std::pair<std::string, std::string>>& lineBreakModes() {
    static const std::vector<std::pair<std::string, std::string>> modes{
        {"wordWrap", "Word Wrap"},
        {"characterWrap", "Character Wrap"},
        {"clip", "Clip"},
        {"headTruncation", "Truncate Head"},
        {"tailTruncation", "Truncate Tail"},
        {"middleTruncation", "Truncate Middle"}};
    return modes;
}

// The custom entry has to stay last: colorPopUp compares the chosen title with back() to decide
// whether to open the Colors panel.
const std::vector<std::string> kColorItems{"Default", "System Blue Color", "Black Color", "White Color",
                                           "Custom\u2026"};
// Must keep the order of the radio names in fillText, since a press writes the entry at the
// pressed index. kHorizontalAlignments is tied to the names in fillControl in the same way.
const std::vector<std::string> kTextAlignments{"left", "center", "right", "justified", "natural"};
const std::vector<std::string> kHorizontalAlignments{"left", "center",  "right",
                                                     "fill", "leading", "trailing"};
const std::vector<std::string> kFontStyles{"Ultralight", "Thin", "Light", "Regular", "Medium",
                                           "Semibold",   "Bold", "Heavy", "Black"};
const std::vector<std::string> kFontFamilies{"System", "Helvetica Neue", "Avenir Next", "Georgia", "Menlo"};

// Gives the position to select in a radio group: "right" in kTextAlignments is 2, and a value not
// in the list gives `otherwise`.
std::size_t indexIn(const std::vector<std::string>& list, const std::string& value, std::size_t otherwise) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == value) return i;
    return otherwise;
}

// The titles are in the order in which refresh creates missing groups. A title added here also
// needs a branch in State::fill to get controls and an entry in refresh's ownTitles, or its group
// would stay on after another kind is selected.
std::vector<std::string> groupsFor(const std::string& kind) {
    if (kind == "Label") return {"Label", "View"};
    if (kind == "Button") return {"Button", "Control", "View"};
    if (kind == "Text Field") return {"Text Field", "Control", "View"};
    if (kind == "Text View") return {"Text View", "View"};
    if (kind == "Image View") return {"Image View", "View"};
    if (kind == "Switch" || kind == "Slider" || kind == "Segmented Control" || kind == "Stepper")
        return {"Control", "View"};
    // No groups at all: refresh then removes those shown before and leaves the area's permanent
    // sections.
    if (kind == "View Controller") return {};
    return {"View"};
}

}  // namespace

// Where the inspector reads and writes the objects it shows.
struct InspectedDocument {
    // The kind shown for the object ("Label", "Button", "View"...), nothing for an unknown id.
    std::function<std::optional<std::string>(const std::string& id)> kind;
    // Nothing stands both for an unknown id and for a key the object does not have;
    // State::attribute replaces either with its default.
    std::function<std::optional<std::string>(const std::string& id, const std::string& key)> get;
    std::function<void(const std::string& id, const std::string& key, const std::string& value)> set;
};

// Has to be owned by a shared_ptr before a group is filled, because the handlers get their weak
// pointers from shared_from_this. Those captures are weak since the state holds nodes and the
// nodes hold the handlers.
struct AttributesInspector::State : std::enable_shared_from_this<State> {
    // The release's window, shared with whoever else holds it.
    XcodeReleaseFixture xcode;
    InspectedDocument document;
    // Set when something outside the tree must be undone as the inspector goes; empty otherwise.
    std::function<void()> detach;
    JournalPtr journal;
    // Decided once in make from the version. It selects the button's configuration controls, the
    // order of the alignment boxes and the way paste is wired.
    bool from13 = false;

    // Recursive because locked methods call one another: refresh calls fill for each title, and
    // fill locks again on the same thread.
    mutable std::recursive_mutex mutex;
    std::weak_ptr<Node> area;
    std::map<std::string, NodePtr> groups;
    // Changed by refresh alone. Handlers read objectID when they run, so an edit goes to the
    // object last shown, even if the outline's selection has moved since.
    std::string objectID, kind;
    // Weak, as the panel and the popover belong to the element tree and can be closed there. Users
    // must check the lock and, where it matters, isAlive.
    std::weak_ptr<Node> colors, popover;
    std::vector<plat::Data> pasted;

    // The default covers a missing value, not an empty one: an attribute stored as "" comes back
    // as "". With a default of "1", an absent key reads "1".
    std::string attribute(const std::string& key, const std::string& otherwise = {}) const {
        return document.get(objectID, key).value_or(otherwise);
    }
    void write(const std::string& key, const std::string& value) const { document.set(objectID, key, value); }

    // Reads the identifier of the text field in the first selected row; further selected rows are
    // ignored. No outline, no selection, a row that is not a node or one without a field gives an
    // empty id, which refresh takes as nothing selected.
    std::string selectedID() const {
        auto outline = xcode.outline();
        const Value selected = outline ? outline->get("AXSelectedRows") : Value();
        if (!selected.array() || selected.array()->empty()) return {};
        auto row = selected.array()->front().objectAs<Node>();
        auto field = row ? row->find("AXTextField") : nullptr;
        return field ? field->get("AXIdentifier").stringValue().value_or("") : std::string();
    }

    void refresh() {
        std::lock_guard lock(mutex);
        auto a = area.lock();
        // Without the scroll area there is nowhere to show groups, so the object shown before and
        // its groups stay as they were.
        if (!a) return;
        objectID = selectedID();
        const auto shownKind = objectID.empty() ? std::nullopt : document.kind(objectID);
        kind = shownKind.value_or("");
        const auto titles = shownKind ? groupsFor(kind) : std::vector<std::string>{};
        // A group shown before stays the same element; other groups of this tab and the Size tab's
        // sections go, the sections the document keeps for good ("View Controller", "Accessibility")
        // stay.
        static const std::vector<std::string> ownTitles{"Label",      "Button",  "Text Field", "Text View",
                                                        "Image View", "Control", "View"};
        for (const auto& child : a->children()) {
            const std::string title = child->get("AXTitle").stringValue().value_or("");
            const bool tabs = std::find(ownTitles.begin(), ownTitles.end(), title) != ownTitles.end() ||
                              title.ends_with(" Constraint");
            if (!tabs) continue;
            auto kept = groups.find(title);
            const bool shownAgain = std::find(titles.begin(), titles.end(), title) != titles.end();
            // Going from a Label to a Button removes "Label" and keeps "View", the very element
            // shown before. A child with a wanted title that is not the one recorded in `groups`
            // also goes, so a title does not appear twice.
            if (!shownAgain || kept == groups.end() || kept->second != child) child->removeFromParent();
        }
        std::map<std::string, NodePtr> shown;
        for (const auto& title : titles) {
            auto it = groups.find(title);
            // A recorded group may have been taken out of the tree in the meantime, for instance
            // by another tab. It is then made anew, as filling the dead element would show
            // nothing.
            shown[title] = it != groups.end() && it->second && it->second->isAlive()
                               ? it->second
                               : a->addChild("AXGroup", {{"AXTitle", title}});
        }
        // Replaced before the filling starts, because fill looks its group up in this map by
        // title.
        groups = std::move(shown);
        for (const auto& title : titles) fill(title);
    }

    // Lays a group's controls out from the document.
    void fill(const std::string& title) {
        // Declared before the Relayout, so the lock is released after the Relayout's destructor
        // has removed and reordered the children.
        std::lock_guard lock(mutex);
        auto it = groups.find(title);
        // A control kept from an earlier selection can still ask for a refill after its group has
        // gone; that does nothing.
        if (it == groups.end()) return;
        Relayout layout(it->second);
        if (title == "Label" || title == "Text Field" || title == "Text View")
            fillText(layout, title);
        else if (title == "Button")
            fillButton(layout);
        else if (title == "Control")
            fillControl(layout);
        else if (title == "View")
            fillView(layout);
        else if (title == "Image View")
            fillImageView(layout);
    }

    // Captures the title instead of the group, so the group is looked up when the refill runs.
    // Once the state has gone the call does nothing.
    std::function<void()> refiller(const std::string& title) {
        std::weak_ptr<State> weak = shared_from_this();
        return [weak, title] {
            if (auto s = weak.lock()) s->fill(title);
        };
    }

    // A text field whose typed text goes into the document under the key.
    NodePtr field(Relayout& layout, const std::string& description, const std::string& key,
                  const std::string& otherwise = {}) {
        // A kept field gets the document's current value again on each layout, so text from the
        // object shown before does not stay in it.
        auto f = behaveAsTextField(layout.child("AXTextField", description), attribute(key, otherwise));
        f->set("AXDescription", description)->set("AXEnabled", true);
        std::weak_ptr<State> weak = shared_from_this();
        // A value that is not a string counts as empty text. The element takes the text even when
        // the inspector has gone; the journal entry and the write need a living state. The group
        // is not laid out again, so the field keeps its place while it is typed into.
        f->onSet("AXValue", [weak, description, key](Node& n, const Value& v) {
            const std::string text = v.stringValue().value_or("");
            n.set("AXValue", text);
            auto s = weak.lock();
            if (!s) return;
            note(s->journal, "type " + description + "=" + text);
            s->write(key, text);
        });
        return f;
    }

    NodePtr textTypePopUp(Relayout& layout, const std::string& description, const std::string& flag,
                          const std::string& title) {
        // Any text but "YES" and "NO" shows as written, as a mode Xcode might add.
        const std::string flagValue = attribute(flag);
        const std::string shown = flagValue == "YES"                       ? "Attributed"
                                  : flagValue.empty() || flagValue == "NO" ? "Plain"
                                                                           : flagValue;
        std::weak_ptr<State> weak = shared_from_this();
        auto refill = refiller(title);
        return choice(layout, description, {"Plain", "Attributed"}, shown, journal,
                      [weak, flag, refill](const std::string& chosen) {
                          // Write first, then refill: the new layout reads this flag to choose
                          // between the plain text field and the attributed text area.
                          if (auto s = weak.lock()) s->write(flag, chosen == "Attributed" ? "YES" : "NO");
                          refill();
                      });
    }

    // The button tells an unset colour from a set one: empty shows the first item, anything stored
    // shows the custom one. Choosing the custom item writes nothing yet; the value comes from the
    // Colors panel opened for this key.
    NodePtr colorPopUp(Relayout& layout, const std::string& description, const std::string& key) {
        std::weak_ptr<State> weak = shared_from_this();
        const std::string shown = attribute(key).empty() ? "Default" : "Custom\u2026";
        return choice(layout, description, kColorItems, shown, journal,
                      [weak, key](const std::string& chosen) {
                          auto s = weak.lock();
                          if (!s) return;
                          if (chosen == kColorItems.back())
                              s->openColors(key);
                          else
                              s->write(key, chosen);
                      });
    }

    NodePtr lineBreakPopUp(Relayout& layout) {
        std::vector<std::string> titles;
        // Stays in place for a stored mode that is not in the table. A known one replaces it, so
        // "clip" shows "Clip".
        std::string shown = "Truncate Tail";
        const std::string current = attribute("lineBreakMode", "tailTruncation");
        for (const auto& [xml, menuTitle] : lineBreakModes()) {
            titles.push_back(menuTitle);
            if (xml == current) shown = menuTitle;
        }
        std::weak_ptr<State> weak = shared_from_this();
        return choice(layout, "Line Break Mode", titles, shown, journal, [weak](const std::string& chosen) {
            auto s = weak.lock();
            if (!s) return;
            // Turns the menu title back into the stored form: "Truncate Head" writes
            // "headTruncation".
            for (const auto& [xml, menuTitle] : lineBreakModes())
                if (menuTitle == chosen) s->write("lineBreakMode", xml);
        });
    }

    // The font field: pressing it opens the popover below its right end.
    NodePtr fontField(Relayout& layout, const std::string& description) {
        auto f = field(layout, description, "font", "System 17.0");
        // The popover is placed from this frame, which is why the press handler can take n.frame()
        // as present. Moving the field moves the popover with it.
        f->setFrame({1200, 300, 220, 22});
        std::weak_ptr<State> weak = shared_from_this();
        f->addAction("AXPress", [weak, description](Node& n) {
            auto s = weak.lock();
            if (!s) return;
            note(s->journal, "press " + description);
            s->openPopover(*n.frame());
        });
        return f;
    }

    // The attributed text's area and the alignment check boxes.
    void attributedControls(Relayout& layout) {
        Relayout inScroll(layout.child("AXScrollArea", ""));
        // The scroll area and the text area have no names and are found again by role. paste looks
        // for this same nesting, a text area inside the group's first scroll area, so the two have
        // to change together.
        behaveAsTextArea(inScroll.child("AXTextArea", ""), attribute("attributedText"));
        Relayout boxes(layout.child("AXGroup", ""));
        // Before 13 the right box comes ahead of the centre one. Each title is paired with its
        // value, so the difference in order does not affect what a press writes.
        const std::vector<std::pair<std::string, std::string>> order =
            from13 ? std::vector<std::pair<std::string, std::string>>{{"Align Left", "left"},
                                                                      {"Align Center", "center"},
                                                                      {"Align Right", "right"},
                                                                      {"Justify", "justified"},
                                                                      {"Natural", "natural"}}
                   : std::vector<std::pair<std::string, std::string>>{{"Align Left", "left"},
                                                                      {"Align Right", "right"},
                                                                      {"Align Center", "center"},
                                                                      {"Justify", "justified"},
                                                                      {"Natural", "natural"}};
        const std::string current = attribute("textAlignment", "natural");
        std::weak_ptr<State> weak = shared_from_this();
        for (const auto& [boxTitle, xml] : order) {
            // The value is copied into the action because `order` is destroyed when this method
            // returns, long before a press.
            journalledCheckbox(boxes, boxTitle, xml == current, journal, [weak, xml = xml] {
                if (auto s = weak.lock()) s->write("textAlignment", xml);
            });
        }
    }

    // The flag decides the shape of the group: plain text gets a "Text" field and alignment radio
    // buttons, attributed text a text area and check boxes. Controls of the other shape are not
    // asked for, so the Relayout removes them when the flag changes.
    void fillText(Relayout& layout, const std::string& title) {
        const bool label = title == "Label";
        const bool attributed = attribute("usesAttributedText") == "YES";
        textTypePopUp(layout, "Uses Attributed Text", "usesAttributedText", title);
        colorPopUp(layout, "Text Color", "textColor");
        if (label) {
            lineBreakPopUp(layout);
            // The empty callback means this choice is not stored: a press is journalled and shown,
            // and the next layout returns to "Align Baselines". Border Style and Data Detectors
            // work the same way.
            choice(layout, "Baseline", {"Align Baselines", "Align Centers", "None"}, "Align Baselines",
                   journal, {});
        } else if (title == "Text Field") {
            choice(layout, "Border Style", {"None", "Line", "Bezel", "Rounded"}, "Rounded", journal, {});
        } else {
            choice(layout, "Data Detectors", {"None", "Links", "Phone Numbers"}, "None", journal, {});
        }
        if (!attributed) field(layout, "Text", "text");
        fontField(layout, "Font Description");
        if (label) field(layout, "Number Of Lines", "numberOfLines", "1");
        if (attributed) {
            attributedControls(layout);
            return;
        }
        std::weak_ptr<State> weak = shared_from_this();
        radios(layout, "Text Alignment", {"Left", "Center", "Right", "Justified", "Natural"},
               indexIn(kTextAlignments, attribute("textAlignment", "natural"), 4), journal,
               [weak](std::size_t i) {
                   if (auto s = weak.lock()) s->write("textAlignment", kTextAlignments[i]);
               });
    }

    // Has two shapes. With the style "Default", which is the fixed case before 13, controls are
    // named after the chosen state. With another style they carry "Button Configuration" names.
    // The document keys for title, colour and image are the same in both, so values survive a
    // change of style.
    void fillButton(Relayout& layout) {
        std::weak_ptr<State> weak = shared_from_this();
        const auto refill = refiller("Button");
        const auto stateChoice = [&] {
            const std::string state = attribute("stateConfiguration", "Default");
            choice(layout, "State Configuration", {"Default", "Highlighted", "Selected", "Disabled"}, state,
                   journal, [weak, refill](const std::string& chosen) {
                       if (auto s = weak.lock()) s->write("stateConfiguration", chosen);
                       refill();
                   });
            // The name for the fields that follow: "Default" gives "Normal Title" and "Normal
            // Image", "Highlighted" gives "Highlighted Title". After a change of state the refill
            // removes the fields of the old name and makes new ones.
            return state == "Default" ? std::string("Normal") : state;
        };
        const bool attributed = attribute("hasAttributedTitle") == "YES";
        choice(layout, "Button Type", {"Custom", "System"}, "System", journal, {});
        std::string style = "Default";
        if (from13) {
            // An unset style counts as "Plain", so from 13 on a button without one gets the
            // configuration controls.
            style = attribute("configurationStyle", "Plain");
            choice(layout, "Configuration Style", {"Default", "Plain", "Gray", "Tinted", "Filled"}, style,
                   journal, [weak, refill](const std::string& chosen) {
                       if (auto s = weak.lock()) s->write("configurationStyle", chosen);
                       refill();
                   });
        }
        if (style == "Default") {
            const std::string prefix = stateChoice();
            textTypePopUp(layout, from13 ? "Has Attributed Title" : "Title Type", "hasAttributedTitle",
                          "Button");
            colorPopUp(layout, "Title Shadow Color", "titleShadowColor");
            colorPopUp(layout, "Text Color", "titleColor");
            lineBreakPopUp(layout);
            if (!attributed) field(layout, prefix + " Title", "title");
            fontField(layout, "Font Description");
            field(layout, prefix + " Image", "image");
        } else {
            textTypePopUp(layout, "Button Configuration Has Attributed Title", "hasAttributedTitle",
                          "Button");
            choice(layout, "Button Configuration Image Placement", {"Leading", "Trailing", "Top", "Bottom"},
                   "Leading", journal, {});
            choice(layout, "Button Configuration Size", {"Mini", "Small", "Medium", "Large"}, "Medium",
                   journal, {});
            choice(layout, "Button Configuration Corner Style",
                   {"Dynamic", "Fixed", "Small", "Medium", "Large"}, "Dynamic", journal, {});
            colorPopUp(layout, "Button Configuration Base Foreground Color", "titleColor");
            lineBreakPopUp(layout);
            if (!attributed) field(layout, "Button Configuration Ib Inspected Title", "title");
            fontField(layout, "Button Configuration Title Font Description");
            field(layout, "Button Configuration Ib Inspected Image", "image");
        }
        // Comes last in both shapes and takes the place of the title field left out above.
        if (attributed) attributedControls(layout);
    }

    // The horizontal alignment is the one setting here that reaches the document; an unknown value
    // selects index 1, "Center". The vertical alignment and the three check boxes return to their
    // fixed values on the next layout.
    void fillControl(Relayout& layout) {
        std::weak_ptr<State> weak = shared_from_this();
        radios(layout, "Content Horizontal Alignment",
               {"Left", "Center", "Right", "Fill", "Leading", "Trailing"},
               indexIn(kHorizontalAlignments, attribute("contentHorizontalAlignment", "center"), 1), journal,
               [weak](std::size_t i) {
                   if (auto s = weak.lock()) s->write("contentHorizontalAlignment", kHorizontalAlignments[i]);
               });
        radios(layout, "Content Vertical Alignment", {"Top", "Center", "Bottom", "Fill"}, 1, journal, {});
        for (const char* box : {"Selected", "Enabled", "Highlighted"})
            journalledCheckbox(layout, box, std::string(box) == "Enabled", journal, {});
    }

    // The content mode is stored under its menu title, unlike line break modes and alignments,
    // which have a separate stored form. Semantic, Hidden and Opaque are not written to the
    // document.
    void fillView(Relayout& layout) {
        std::weak_ptr<State> weak = shared_from_this();
        choice(layout, "Content Mode", {"Scale To Fill", "Aspect Fit", "Aspect Fill", "Center"},
               attribute("contentMode", "Scale To Fill"), journal, [weak](const std::string& chosen) {
                   if (auto s = weak.lock()) s->write("contentMode", chosen);
               });
        choice(layout, "Semantic", {"Unspecified", "Playback", "Spatial", "Force Left-to-Right"},
               "Unspecified", journal, {});
        colorPopUp(layout, "Background", "backgroundColor");
        colorPopUp(layout, "Tint", "tintColor");
        field(layout, "Tag", "tag", "0");
        field(layout, "Alpha", "alpha", "1");
        journalledCheckbox(layout, "Hidden", false, journal, {});
        journalledCheckbox(layout, "Opaque", true, journal, {});
    }

    void fillImageView(Relayout& layout) {
        field(layout, "Image", "image");
        field(layout, "Highlighted Image", "highlightedImage");
    }

    // --- the Colors panel ------------------------------------------------------------------------

    void openColors(const std::string& key) {
        std::lock_guard lock(mutex);
        // One panel at a time: an open one stays bound to the key it was opened for, and a request
        // for another key is dropped until it has gone.
        if (auto open = colors.lock(); open && open->isAlive()) return;
        note(journal, "open Colors");
        std::weak_ptr<State> weak = shared_from_this();
        // Held weakly by the close button: the panel's nodes own its action.
        auto sliders = std::make_shared<std::array<std::weak_ptr<Node>, 4>>();
        // The callback is needed to create the panel, but the sliders exist only once the panel
        // does. The shared array bridges this: the callback captures it empty, and the loop below
        // fills it before a user can close the panel.
        const ColorsPanel panel =
            colorsPanel(xcode.app, {900, 200, 240, 400}, journal, [weak, key, sliders] {
                auto s = weak.lock();
                if (!s) return;
                std::string rgba;
                // Joins the four slider values with spaces, for example "0.2 0.4 0.6 1", the form
                // writeColor takes apart again. A slider that no longer exists counts as 0, so
                // there are four numbers in every case.
                for (const auto& weakSlider : *sliders) {
                    auto slider = weakSlider.lock();
                    rgba += (rgba.empty() ? "" : " ") +
                            decimal(slider ? slider->get("AXValue").number().value_or(0) : 0);
                }
                s->write(key, rgba);
            });
        for (std::size_t i = 0; i < 4; ++i) (*sliders)[i] = panel.sliders[i];
        colors = panel.window;
    }

    // --- the font popover ------------------------------------------------------------------------

    void openPopover(const plat::Rect& field) {
        std::lock_guard lock(mutex);
        // Removes a popover still open without running its cancel action, so no font is composed
        // from it. Choices made in it are already in the document under their own keys.
        if (auto old = popover.lock()) old->removeFromParent();
        // A point 12 in from the field's right end and 10 below it. For the font field's frame of
        // 1200, 300, 220, 22 that is 1408, 332, and the popover's frame starts at 1178, 326, so
        // the point lies inside it.
        const double x = field.x() + field.width() - 12, y = field.y() + field.height() + 10;
        auto node = xcode.window->addChild("AXPopover")->setFrame({x - 230, y - 6, 260, 200});
        popover = node;
        note(journal, "open font popover");
        std::weak_ptr<State> weak = shared_from_this();
        // Cancelling is what commits the font. The popover's choices are stored one by one, and
        // here they are joined into the single "font" value: Custom with Georgia, Bold and 20
        // gives "Georgia Bold 20", and with nothing chosen it is "System Regular 17".
        node->addAction("AXCancel", [weak](Node& n) {
            auto s = weak.lock();
            if (!s) return;
            const std::string kind = s->attribute("fontKind", "System");
            const std::string style = s->attribute("fontStyle", "Regular");
            // A family chosen earlier stays stored but counts only while the kind is "Custom".
            const std::string family = kind == "Custom" ? s->attribute("fontFamily", "System") : "System";
            s->write("font", family + " " + style + " " + s->attribute("fontSize", "17"));
            note(s->journal, "close font popover");
            n.removeFromParent();
        });
        fillPopover(node);
    }

    // Runs when the popover opens and again after each choice of kind. Family and Style are asked
    // for with "Custom" alone, so another kind makes the Relayout drop them; the Font pop-up and
    // the Size field stay the same elements.
    void fillPopover(const NodePtr& node) {
        Relayout layout(node);
        std::weak_ptr<State> weak = shared_from_this();
        std::weak_ptr<Node> weakNode = node;
        const std::string kind = attribute("fontKind", "System");
        choice(layout, "Font", {"System", "System Italic", "Custom", "Text Styles"}, kind, journal,
               [weak, weakNode](const std::string& chosen) {
                   auto s = weak.lock();
                   auto n = weakNode.lock();
                   if (!s || !n) return;
                   s->write("fontKind", chosen);
                   s->fillPopover(n);
               });
        if (kind == "Custom") {
            // Makes a handler for a key. The inner function copies both the weak state and the
            // key, so it can outlive this call.
            const auto writes = [weak](const std::string& key) {
                return [weak, key](const std::string& chosen) {
                    if (auto s = weak.lock()) s->write(key, chosen);
                };
            };
            choice(layout, "Family", kFontFamilies, attribute("fontFamily", "System"), journal,
                   writes("fontFamily"));
            choice(layout, "Style", kFontStyles, attribute("fontStyle", "Regular"), journal,
                   writes("fontStyle"));
        }
        field(layout, "Size", "fontSize", "17");
    }

    // --- pasting ---------------------------------------------------------------------------------

    // Into the focused text area of a shown group; false when none has the focus.
    bool paste() {
        std::lock_guard lock(mutex);
        NodePtr area;
        // Looks at the first text area of each group's first scroll area. Groups are visited in
        // title order, and if several report the focus the last one is used.
        for (const auto& [title, node] : groups) {
            auto scroll = node->find("AXScrollArea");
            auto candidate = scroll ? scroll->find("AXTextArea") : nullptr;
            if (candidate &&
                (candidate->get("AXFocused") == Value(true) || candidate->get("AXFocused") == Value(1)))
                area = candidate;
        }
        if (!area) return false;
        auto pasteboard = plat::Pasteboard::general();
        const auto rtf = pasteboard->dataForType(plat::PasteboardType::RTF);
        const auto text = pasteboard->stringForType(plat::PasteboardType::String);
        if (!rtf && !text) {
            note(journal, "paste nothing");
            // An empty pasteboard still counts as handled, since a text area had the focus; the
            // area and the document stay unchanged.
            return true;
        }
        // The raw RTF is kept for pastedRTF. The element and the document receive the plain text,
        // which is empty when the pasteboard has RTF without a string.
        if (rtf) pasted.push_back(*rtf);
        area->set("AXValue", text.value_or(""));
        note(journal, "paste text " + text.value_or(""));
        // Rich text is stored under the key the text area is filled from, text without RTF under
        // the key of the plain field.
        write(rtf ? "attributedText" : "text", text.value_or(""));
        return true;
    }
};

namespace {

// An element's kind by its name, as Interface Builder shows it.
std::string kindOfElement(const std::string& name) {
    static const std::map<std::string, std::string> kinds{{"label", "Label"},
                                                          {"button", "Button"},
                                                          {"textField", "Text Field"},
                                                          {"textView", "Text View"},
                                                          {"imageView", "Image View"},
                                                          {"switch", "Switch"},
                                                          {"slider", "Slider"},
                                                          {"stepper", "Stepper"},
                                                          {"segmentedControl", "Segmented Control"},
                                                          {"viewController", "View Controller"}};
    auto it = kinds.find(name);
    // The results must match the strings groupsFor compares with. A name not in the table becomes
    // "View" and gets that one group.
    return it == kinds.end() ? "View" : it->second;
}

}  // namespace

// Shared by both attach overloads, which must have filled in state->document first. It also
// settles from13, which they read afterwards to wire paste.
std::shared_ptr<AttributesInspector> AttributesInspector::make(XcodeReleaseFixture& xcode,
                                                               std::shared_ptr<State> state) {
    auto inspector = std::make_shared<AttributesInspector>();
    inspector->state_ = state;
    state->xcode = xcode;
    state->journal = xcode.journal;
    state->area = xcode.inspector->find("AXScrollArea");
    auto bundle = plat::Bundle::open(xcode.bundlePath);
    // The version in the bundle's Info.plist comes first; the fixture's own serves when the bundle
    // does not open or has no such string.
    inspector->version_ = bundle ? bundle->objectForInfoDictionaryKey("CFBundleShortVersionString")
                                       .stringValue()
                                       .value_or(xcode.version)
                                 : xcode.version;
    state->from13 = plat::versionIsAtLeast(inspector->version_, "13");

    std::weak_ptr<State> weak = state;
    if (auto tab = xcode.inspector->find("AXRadioButton", "AXDescription", Value("Attributes Inspector"))) {
        std::weak_ptr<Node> weakTabs = tab->parent();
        tab->addAction("AXPress", [weak, weakTabs](Node& pressed) {
            // The tabs behave as radio buttons, so the pressed one gets 1 and its siblings 0. This
            // needs just the tab bar and still happens once the state has gone, but then nothing
            // is refreshed.
            if (auto tabs = weakTabs.lock())
                for (const auto& b : tabs->children()) b->set("AXValue", b.get() == &pressed ? 1 : 0);
            auto s = weak.lock();
            if (!s) return;
            note(s->journal, "select Attributes Inspector");
            s->refresh();
        });
    }
    return inspector;
}

// From 13 on Edit › Paste holds a menu with its own Paste, which pastes into the text area.
NodePtr AttributesInspector::nestPaste(const NodePtr& editPaste) {
    std::weak_ptr<State> weak = state_;
    pasteItem = menu(editPaste, {"Paste"}, state_->journal)->find("AXMenuItem");
    pasteItem->addAction("AXPress", [weak](Node& item) {
        auto s = weak.lock();
        // The enabled state is checked at the press, so disabling the item later stops both the
        // journal entry and the paste.
        if (!s || item.get("AXEnabled") != Value(true)) return;
        note(s->journal, "press Paste");
        s->paste();
    });
    return pasteItem;
}

std::shared_ptr<AttributesInspector> AttributesInspector::attach(XcodeReleaseFixture& xcode,
                                                                 InterfaceBuilderEditor& editor) {
    auto state = std::make_shared<State>();
    // The editor is the test's: the inspector follows what it shows while it lives.
    std::weak_ptr<InterfaceBuilderEditor> shownBy = editor.weak_from_this();
    // Fetches the storyboard on each use, so a different one set in the editor is followed. A null
    // result makes reads give nothing and writes do nothing.
    auto storyboardOf = [shownBy] {
        auto editor = shownBy.lock();
        return editor ? editor->storyboard : nullptr;
    };
    state->document.kind = [storyboardOf](const std::string& id) -> std::optional<std::string> {
        auto board = storyboardOf();
        auto object = board ? board->object(id) : std::nullopt;
        if (!object) return std::nullopt;
        return object->kind;
    };
    state->document.get = [storyboardOf](const std::string& id,
                                         const std::string& key) -> std::optional<std::string> {
        auto board = storyboardOf();
        auto object = board ? board->object(id) : std::nullopt;
        if (!object) return std::nullopt;
        auto it = object->attributes.find(key);
        if (it == object->attributes.end()) return std::nullopt;
        return it->second;
    };
    state->document.set = [storyboardOf](const std::string& id, const std::string& key, const std::string& value) {
        if (auto board = storyboardOf()) board->setAttribute(id, key, value);
    };
    auto inspector = make(xcode, state);
    // From 13 on the nested item pastes. Earlier the editor's own item stays in use, and the
    // inspector hooks into it through beforePaste.
    if (state->from13) {
        inspector->nestPaste(editor.pasteItem);
    } else {
        inspector->pasteItem = editor.pasteItem;
        std::weak_ptr<State> weak = state;
        // Returns true when a text area of the inspector took the paste, and false when none has
        // the focus or the state has gone.
        editor.beforePaste = [weak] {
            auto s = weak.lock();
            return s && s->paste();
        };
        // Empties the hook when the inspector is destroyed, provided the editor still exists at
        // that time.
        state->detach = [shownBy] {
            if (auto editor = shownBy.lock()) editor->beforePaste = {};
        };
    }
    return inspector;
}

namespace {

// Interface Builder keeps an object's colours as its `<color key="…">` elements, not as attributes.
bool isColorKey(const std::string& key) {
    // The key must be longer than the suffix: "textColor" counts, "Color" alone does not.
    return key.size() > 5 && key.compare(key.size() - 5, 5, "Color") == 0;
}

std::optional<plat::XMLNode> colorElement(const plat::XMLNode& element, const std::string& key) {
    for (const auto& child : element.elements())
        if (child.name() == "color" && child.attribute("key") == key) return child;
    return std::nullopt;
}

// The colour as the inspector's Colors panel gives it, "r g b a".
std::optional<std::string> colorText(const plat::XMLNode& color) {
    // A missing component reads as "1". A grey colour with white 0.5 and no alpha gives "0.5 0.5
    // 0.5 1". A colour with neither red nor white has no such text, and the pop-up then shows it
    // as unset.
    auto part = [&](const char* name) { return color.attribute(name).value_or("1"); };
    if (color.attribute("red")) return part("red") + " " + part("green") + " " + part("blue") + " " + part("alpha");
    if (color.attribute("white")) return part("white") + " " + part("white") + " " + part("white") + " " + part("alpha");
    return std::nullopt;
}

// "r g b a" written as Interface Builder writes a chosen custom colour; false for any other text.
bool writeColor(plat::XMLNode& element, const std::string& key, const std::string& value) {
    std::array<char, 4> unused{};
    double r = 0, g = 0, b = 0, a = 0;
    // The final %1s detects leftovers: "0.2 0.4 0.6 1" converts exactly four items, "1 1 1 1 x"
    // five and "Black Color" none. The test comes before the old element is detached, so refused
    // text changes nothing.
    if (std::sscanf(value.c_str(), "%lf %lf %lf %lf%1s", &r, &g, &b, &a, unused.data()) != 4) return false;
    if (auto old = colorElement(element, key)) old->detach();
    // The parts are read again as strings so that the digits are stored as written, without a
    // round trip through double.
    std::istringstream parts(value);
    std::string red, green, blue, alpha;
    parts >> red >> green >> blue >> alpha;
    auto color = element.addChild("color");
    color.setAttribute("key", key);
    color.setAttribute("red", red);
    color.setAttribute("green", green);
    color.setAttribute("blue", blue);
    color.setAttribute("alpha", alpha);
    color.setAttribute("colorSpace", "custom");
    color.setAttribute("customColorSpace", "sRGB");
    return true;
}

}  // namespace

std::shared_ptr<AttributesInspector> AttributesInspector::attach(
    XcodeReleaseFixture& xcode, const std::shared_ptr<InterfaceBuilderDocument>& document) {
    auto state = std::make_shared<State>();
    std::weak_ptr<InterfaceBuilderDocument> weakDocument = document;
    // Finds the element anew for each call, so edits to the document between calls are seen. The
    // document is held weakly, and once it has gone each id is unknown.
    const auto elementOf = [weakDocument](const std::string& id) -> std::optional<plat::XMLNode> {
        auto doc = weakDocument.lock();
        return doc ? doc->document()->elementWithID(id) : std::nullopt;
    };
    state->document.kind = [elementOf](const std::string& id) -> std::optional<std::string> {
        auto element = elementOf(id);
        if (!element) return std::nullopt;
        return kindOfElement(element->name());
    };
    state->document.get = [elementOf](const std::string& id,
                                      const std::string& key) -> std::optional<std::string> {
        auto element = elementOf(id);
        if (!element) return std::nullopt;
        // A key that does not name a colour stops at the attribute, present or not. A colour key
        // without one is looked for among the child elements.
        if (auto own = element->attribute(key); own || !isColorKey(key)) return own;
        auto color = colorElement(*element, key);
        return color ? colorText(*color) : std::nullopt;
    };
    const JournalPtr journal = xcode.journal;
    state->document.set = [elementOf, weakDocument, journal](const std::string& id, const std::string& key,
                                                             const std::string& value) {
        auto element = elementOf(id);
        auto doc = weakDocument.lock();
        if (!element || !doc) return;
        // A colour given as four numbers becomes a child element. A menu title such as "Black
        // Color" is refused by writeColor and stored as a plain attribute, as are values for other
        // keys.
        if (!isColorKey(key) || !writeColor(*element, key, value)) element->setAttribute(key, value);
        // Reached after an actual write; an unknown id or a vanished document returns earlier,
        // with no touch and no journal entry.
        doc->touch();
        note(journal, "write " + id + " " + key + "=" + value);
    };
    auto inspector = make(xcode, state);
    auto editMenu = xcode.menuBar->find("AXMenuBarItem", "AXTitle", Value("Edit"));
    auto editPaste = editMenu ? editMenu->find("AXMenuItem", "AXTitle", Value("Paste")) : nullptr;
    // Without an Edit menu holding a Paste item the inspector still works, but pasteItem is not
    // set here.
    if (!editPaste) return inspector;
    if (state->from13) {
        inspector->nestPaste(editPaste);
    } else {
        inspector->pasteItem = editPaste;
        std::weak_ptr<State> weak = state;
        editPaste->addAction("AXPress", [weak](Node& item) {
            auto s = weak.lock();
            if (!s || item.get("AXEnabled") != Value(true)) return;
            note(s->journal, "press Paste");
            s->paste();
        });
    }
    return inspector;
}

AttributesInspector::~AttributesInspector() {
    // Runs while state_ still exists, since the function to call is stored in it.
    if (state_->detach) state_->detach();
}

void AttributesInspector::refresh() { state_->refresh(); }

NodePtr AttributesInspector::group(const std::string& title) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->groups.find(title);
    return it == state_->groups.end() ? nullptr : it->second;
}

// The lock covers the lookup of the group and not the search inside it. The group stays alive
// through the pointer returned, but a refill on another thread can change its children during the
// search.
NodePtr AttributesInspector::control(const std::string& group, const std::string& name) const {
    auto node = this->group(group);
    return node ? findNamed(node, name) : nullptr;
}

NodePtr AttributesInspector::colorPanel() const {
    std::lock_guard lock(state_->mutex);
    auto panel = state_->colors.lock();
    // A caller may keep a closed panel alive with its own pointer, so being lockable is not
    // enough: it must still be in the tree to count as open. fontPopover checks the same.
    return panel && panel->isAlive() ? panel : nullptr;
}

NodePtr AttributesInspector::fontPopover() const {
    std::lock_guard lock(state_->mutex);
    auto shown = state_->popover.lock();
    return shown && shown->isAlive() ? shown : nullptr;
}

std::vector<plat::Data> AttributesInspector::pastedRTF() const {
    // Returns a copy made under the lock, in paste order, so the caller can read it while further
    // pastes add to the list.
    std::lock_guard lock(state_->mutex);
    return state_->pasted;
}

}  // namespace orvtest::desktop
