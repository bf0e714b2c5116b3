#pragma once
// The value panels against the simulated Xcode's storyboard (batches recorded, run in process):
// panels made by the inspector service with the test plugin, the English number format, the
// stored code notation, and the commands a batch holds.
#include <unicode/locid.h>

#include <string>
#include <vector>

#include "Marionet/ActionBudget.h"
#include "InspectorTest.h"
#include "inspector/ORVInspectorService.h"
#include "ui/Window.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace value_panel_test {

// Numbers as an English user reads them.
class EnglishNumbers {
public:
    EnglishNumbers() : previous_(icu::Locale::getDefault()) { set(icu::Locale("en_US")); }
    ~EnglishNumbers() { set(previous_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous_;
};

// "codeNotation" stored as given (nothing: removed) for the scope.
class StoredNotation {
public:
    explicit StoredNotation(plat::Value stored) { mirelo::OrveltUserDefaults::standard().set(stored, "codeNotation"); }
    ~StoredNotation() { mirelo::OrveltUserDefaults::standard().set(plat::Value(), "codeNotation"); }
};

// The commands of one kind in a batch, in order.
template <class Command>
std::vector<std::shared_ptr<Command>> commandsOf(const mirelo::AXIBCommandList& batch) {
    std::vector<std::shared_ptr<Command>> out;
    for (const auto& command : batch)
        if (auto typed = std::dynamic_pointer_cast<Command>(command)) out.push_back(typed);
    return out;
}

// The class names of a batch's commands with the ids of their views: "SetSizeAXIBCommand Lbl-aa-001".
inline std::vector<std::string> describe(const mirelo::AXIBCommandList& batch) {
    std::vector<std::string> out;
    for (const auto& command : batch) {
        auto view = std::dynamic_pointer_cast<mirelo::AXIBViewCommand>(command);
        out.push_back(command->className() + (view && view->view ? " " + view->view->id() : ""));
    }
    return out;
}

class ValuePanelTest : public inspector_test::InspectorIBTest {
protected:
    // Popovers show only beside a view in a window.
    ValuePanelTest() { hostWindow->contentView()->addSubview(host); }

    // A panel of the service's, its view in a host view as a section would hold it.
    template <class Panel>
    std::shared_ptr<Panel> hosted(const mirelo::InspectorPanelPtr& made) {
        auto panel = std::dynamic_pointer_cast<Panel>(made);
        EXPECT_TRUE(panel);
        if (panel) host->addSubview(panel->view());
        return panel;
    }
    // Opens a transaction for the test's body, as apply-all does (one user action), and lets it go
    // at the end.
    mirelo::AXIBCommandList oneBatch(const std::function<void()>& body) {
        const auto before = document->batchCount();
        {
            Marionet::ActionBudget action;
            auto held = mirelo::editableIBDocument(plugin).openTransaction();
            body();
        }
        settle();
        EXPECT_EQ(document->batchCount(), before + 1);
        return document->batchCount() > before ? document->batches.back() : mirelo::AXIBCommandList{};
    }

    EnglishNumbers english;
    std::shared_ptr<plat::Window> hostWindow = std::make_shared<plat::Window>(plat::Rect{0, 0, 300, 400});
    std::shared_ptr<plat::View> host = std::make_shared<plat::View>(plat::Rect{0, 0, 300, 400});
};

}  // namespace value_panel_test
