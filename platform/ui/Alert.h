#pragma once
// Alerts and open/save panels go through one modal presenter. The program's presenter logs each
// one and answers its first button (panels: "Cancel", as no file can be chosen headless); tests
// install an AlertScript that answers by button title, sees every alert and reports an
// unscripted one as a failure.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "ui/Controls.h"
#include "ui/Window.h"

namespace plat {

// NSAlert.Style values.
enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

// What the presenter is shown.
struct PresentedModal {
    enum class Kind { Alert, OpenPanel, SavePanel };
    Kind kind = Kind::Alert;
    std::string messageText, informativeText;
    AlertStyle style = AlertStyle::Warning;
    std::vector<std::string> buttons;
    bool asSheet = false;
    std::weak_ptr<Window> sheetParent;
    // Panels.
    std::string prompt, directory, nameFieldStringValue;
    std::vector<std::string> allowedFileTypes;
    bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;
    // The alert's panel, laid out, while it is presented (none for panels).
    std::weak_ptr<Window> window;
    // The answer given.
    std::string answeredButton;
    long response = 0;
};

// The chosen button (by title) and, for panels, the chosen paths.
struct ModalAnswer {
    std::string button;
    std::vector<std::string> paths;
    bool suppression = false;
};

class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;
    virtual ModalAnswer present(const PresentedModal& modal) = 0;
    static std::shared_ptr<ModalPresenter> current();
    // Null puts the program's presenter back.
    static void setCurrent(std::shared_ptr<ModalPresenter> presenter);
    // Everything presented so far in the process (alerts and panels, with their answers).
    static std::vector<PresentedModal> history();
    static void clearHistory();
};

// Installs a scripted presenter for its lifetime; answers left unused at the end are a failure too.
class AlertScript {
public:
    explicit AlertScript(std::function<void(const std::string&)> onFailure);
    ~AlertScript();
    AlertScript(const AlertScript&) = delete;
    AlertScript& operator=(const AlertScript&) = delete;

    // Queues the answer to the next alert or panel.
    void answer(std::string buttonTitle, std::vector<std::string> paths = {}, bool suppression = false);
    // What was presented while the script was installed.
    std::vector<PresentedModal> presented() const;
    std::size_t pendingAnswers() const;

private:
    struct Presenter;
    std::shared_ptr<Presenter> presenter_;
    std::shared_ptr<ModalPresenter> previous_;
};

class Alert : public Object {
public:
    std::string className() const override { return "NSAlert"; }
    static std::shared_ptr<Alert> withError(const std::string& description);

    const std::string& messageText() const { return messageText_; }
    void setMessageText(std::string t) { messageText_ = std::move(t); }
    const std::string& informativeText() const { return informativeText_; }
    void setInformativeText(std::string t) { informativeText_ = std::move(t); }
    AlertStyle alertStyle() const { return style_; }
    void setAlertStyle(AlertStyle s) { style_ = s; }
    Image icon() const { return icon_; }
    void setIcon(Image i) { icon_ = std::move(i); }
    // Buttons in order; the first answers 1000, the second 1001, ...
    std::shared_ptr<Button> addButton(const std::string& title);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    ViewPtr accessoryView() const { return accessory_; }
    void setAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
    bool showsSuppressionButton() const { return showsSuppression_; }
    void setShowsSuppressionButton(bool s) { showsSuppression_ = s; }
    // Its state is on after an answer that ticked it.
    std::shared_ptr<Button> suppressionButton();
    // The alert's panel, laid out as the platform lays an alert out (see layout()).
    WindowPtr window();
    // Lays the panel out from the alert's present texts and buttons: 420 points wide (wider for a
    // wider accessory view, which keeps its size), the icon at the top left, the bold message and
    // the informative text beside it (wrapped at the panel's width), then the accessory view and
    // the suppression switch, the buttons along the bottom from the right edge (the first
    // rightmost), 20-point margins. Runs before each presentation.
    void layout();

    // 1000 + the index of the chosen button (with no buttons an "OK" button is added first).
    virtual long runModal();
    // The completion runs on the main queue with the response.
    void beginSheetModal(const WindowPtr& window, std::function<void(long)> completion);

private:
    long present(bool asSheet, const WindowPtr& parent);
    std::string messageText_ = "Alert", informativeText_;
    AlertStyle style_ = AlertStyle::Warning;
    Image icon_;
    std::vector<std::shared_ptr<Button>> buttons_;
    ViewPtr accessory_;
    bool showsSuppression_ = false;
    std::shared_ptr<Button> suppression_;
    WindowPtr window_;
};

class SavePanel : public Object {
public:
    std::string className() const override { return "NSSavePanel"; }
    std::string title, message, prompt = "Save", nameFieldStringValue, directory;
    std::vector<std::string> allowedFileTypes;
    bool canCreateDirectories = true;

    // OK (1) with url() set, or Cancel (0).
    virtual long runModal();
    void beginSheetModal(const WindowPtr& window, std::function<void(long)> completion);
    // The chosen path.
    const std::string& url() const { return urls_.empty() ? empty_ : urls_.front(); }
    const std::vector<std::string>& urls() const { return urls_; }

protected:
    virtual PresentedModal describe() const;
    long present(bool asSheet, const WindowPtr& parent);
    std::vector<std::string> urls_;
    std::string empty_;
};

class OpenPanel : public SavePanel {
public:
    OpenPanel() { prompt = "Open"; }
    std::string className() const override { return "NSOpenPanel"; }
    bool canChooseFiles = true, canChooseDirectories = false, allowsMultipleSelection = false;

protected:
    PresentedModal describe() const override;
};

}  // namespace plat
