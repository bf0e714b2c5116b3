#pragma once
// A window of generated code run application-modal: the controller becomes the content of a new
// window of a title, and the session stops when the window closes, by its close box or by the
// controller's own close.
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "graphics/AttributedString.h"
#include "ui/Controls.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace mirelo {

class CodeWindowController : public plat::ViewController {
public:
    using plat::ViewController::ViewController;
    ~CodeWindowController() override;

    // The observation of the window's closing, while the window runs.
    std::optional<plat::NotificationCenter::Token> windowObserver;
    // The window the controller runs in, while it runs.
    plat::WindowPtr codeWindow() const { return window_; }

    // A read-only text view of code in a scroll view of that frame, added to the root.
    static std::shared_ptr<plat::TextView> addCodeTextView(plat::View& root, const plat::Rect& frame);
    // Replaces the whole text and shows its start.
    static void showCode(plat::TextView& textView, plat::AttributedString code);
    // The text without its colours, as the one string of the general pasteboard.
    static void copyPlainText(const plat::TextView& textView);

protected:
    // Returns when the modal session stops.
    void runInModalWindow(const std::string& title);
    // Ends the sheet, or orders the window out and stops the session.
    void closeModalWindow();

private:
    void removeWindowObserver();
    plat::WindowPtr window_;
};

}  // namespace mirelo
