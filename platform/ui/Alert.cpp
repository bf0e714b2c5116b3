#include "ui/Alert.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "ui/Application.h"

namespace plat {

namespace {
const char* kindName(PresentedModal::Kind k) {
    switch (k) {
    case PresentedModal::Kind::Alert: return "alert";
    case PresentedModal::Kind::OpenPanel: return "open panel";
    default: return "save panel";
    }
}

std::string describe(const PresentedModal& m) {
    std::string s = std::string(kindName(m.kind)) + " \"" + m.messageText + "\"";
    if (!m.informativeText.empty()) s += " (\"" + m.informativeText + "\")";
    s += " with buttons";
    for (auto& b : m.buttons) s += " \"" + b + "\"";
    return s;
}

// The program's presenter: no one can answer, so it says so and takes the first button.
class ProgramPresenter : public ModalPresenter {
public:
    ModalAnswer present(const PresentedModal& m) override {
        ModalAnswer a;
        a.button = m.kind == PresentedModal::Kind::Alert ? (m.buttons.empty() ? "OK" : m.buttons.front()) : "Cancel";
        log("Unanswered " + describe(m) + ": answering \"" + a.button + "\"");
        return a;
    }
};

std::mutex gPresenterMutex;
std::shared_ptr<ModalPresenter>& currentSlot() {
    static std::shared_ptr<ModalPresenter> p = std::make_shared<ProgramPresenter>();
    return p;
}
std::vector<PresentedModal>& historyList() {
    static std::vector<PresentedModal> h;
    return h;
}

// Presents and records; returns the index of the answered button (or -1 when not among them).
std::pair<long, ModalAnswer> runPresenter(PresentedModal m) {
    ModalAnswer a = ModalPresenter::current()->present(m);
    auto it = std::find(m.buttons.begin(), m.buttons.end(), a.button);
    long index = it == m.buttons.end() ? -1 : long(it - m.buttons.begin());
    m.answeredButton = a.button;
    {
        std::lock_guard lock(gPresenterMutex);
        historyList().push_back(m);
    }
    return {index, a};
}
}  // namespace

std::shared_ptr<ModalPresenter> ModalPresenter::current() {
    std::lock_guard lock(gPresenterMutex);
    return currentSlot();
}

void ModalPresenter::setCurrent(std::shared_ptr<ModalPresenter> p) {
    std::lock_guard lock(gPresenterMutex);
    currentSlot() = p ? std::move(p) : std::make_shared<ProgramPresenter>();
}

std::vector<PresentedModal> ModalPresenter::history() {
    std::lock_guard lock(gPresenterMutex);
    return historyList();
}

void ModalPresenter::clearHistory() {
    std::lock_guard lock(gPresenterMutex);
    historyList().clear();
}

// ---- script ----------------------------------------------------------------------------------

struct AlertScript::Presenter : ModalPresenter {
    std::function<void(const std::string&)> onFailure;
    mutable std::mutex mutex;
    std::deque<ModalAnswer> answers;
    std::vector<PresentedModal> seen;

    ModalAnswer present(const PresentedModal& m) override {
        std::unique_lock lock(mutex);
        seen.push_back(m);
        if (answers.empty()) {
            lock.unlock();
            onFailure("unscripted " + describe(m));
            ModalAnswer a;
            a.button = m.buttons.empty() ? "" : m.buttons.front();
            return a;
        }
        ModalAnswer a = answers.front();
        answers.pop_front();
        lock.unlock();
        if (std::find(m.buttons.begin(), m.buttons.end(), a.button) == m.buttons.end())
            onFailure("scripted answer \"" + a.button + "\" is no button of the " + describe(m));
        return a;
    }
};

AlertScript::AlertScript(std::function<void(const std::string&)> onFailure)
    : presenter_(std::make_shared<Presenter>()), previous_(ModalPresenter::current()) {
    presenter_->onFailure = std::move(onFailure);
    ModalPresenter::setCurrent(presenter_);
}

AlertScript::~AlertScript() {
    ModalPresenter::setCurrent(previous_);
    std::size_t left = pendingAnswers();
    if (left > 0) presenter_->onFailure(std::to_string(left) + " scripted answer(s) never asked for");
}

void AlertScript::answer(std::string button, std::vector<std::string> paths, bool suppression) {
    std::lock_guard lock(presenter_->mutex);
    presenter_->answers.push_back({std::move(button), std::move(paths), suppression});
}

std::vector<PresentedModal> AlertScript::presented() const {
    std::lock_guard lock(presenter_->mutex);
    return presenter_->seen;
}

std::size_t AlertScript::pendingAnswers() const {
    std::lock_guard lock(presenter_->mutex);
    return presenter_->answers.size();
}

// ---- alert -----------------------------------------------------------------------------------

std::shared_ptr<Alert> Alert::withError(const std::string& description) {
    auto a = std::make_shared<Alert>();
    a->setMessageText(description);
    a->addButton("OK");
    return a;
}

std::shared_ptr<Button> Alert::addButton(const std::string& title) {
    auto b = std::make_shared<Button>(Rect(0, 0, 82, 32), title);
    long response = ModalResponse::FirstButton + long(buttons_.size());
    b->setTag(int(response));
    if (buttons_.empty()) b->setKeyEquivalent("\r");
    else if (title == "Cancel") b->setKeyEquivalent("\x1b");
    buttons_.push_back(b);
    return b;
}

std::shared_ptr<Button> Alert::suppressionButton() {
    if (!suppression_) {
        suppression_ = std::make_shared<Button>(Rect(0, 0, 200, 18), "Do not show this message again");
        suppression_->setButtonType(ButtonType::Switch);
    }
    return suppression_;
}

WindowPtr Alert::window() {
    if (!window_) {
        window_ = std::make_shared<Panel>(Rect(0, 0, 420, 150), WindowStyle::Titled);
        layout();
    }
    return window_;
}

void Alert::layout() {
    if (!window_) {
        window();
        return;
    }
    constexpr double kMargin = 20, kIcon = 64, kGap = 8, kButtonGap = 12, kTextLeft = kMargin + kIcon + 16;
    // 420 points, wider for a wider accessory view, which keeps its size.
    const double kWidth = std::max(420.0, kTextLeft + (accessory_ ? accessory_->frame().width() : 0) + kMargin);
    const double kTextWidth = kWidth - kTextLeft - kMargin;
    window_->setTitle(messageText_);
    auto content = std::make_shared<View>(Rect(0, 0, kWidth, 150));
    content->setFlipped(true);
    // Its size follows from what it holds: sizing it moves nothing.
    content->setAutoresizesSubviews(false);
    auto icon = std::make_shared<ImageView>(Rect(kMargin, kMargin, kIcon, kIcon));
    icon->setImage(icon_);
    content->addSubview(icon);
    double y = kMargin;
    auto text = [&](const std::string& value, const Font& font) {
        if (value.empty()) return;
        auto field = TextField::label(value);
        field->setFont(font);
        field->setLineBreakMode(LineBreakMode::WordWrapping);
        field->setPreferredMaxLayoutWidth(kTextWidth);
        field->setFrame(Rect(kTextLeft, y, kTextWidth, field->fittingSize().height));
        content->addSubview(field);
        y += field->frame().height() + kGap;
    };
    text(messageText_, Font::boldSystemFont(13));
    text(informativeText_, Font::systemFont(11));
    if (accessory_) {
        accessory_->removeFromSuperview();
        const Size size = accessory_->frame().size;
        accessory_->setFrame(Rect(kTextLeft, y, size.width, size.height));
        content->addSubview(accessory_);
        y += size.height + kGap;
    }
    if (showsSuppression_) {
        auto box = suppressionButton();
        box->removeFromSuperview();
        box->setFrame(Rect(kTextLeft, y, kTextWidth, 18));
        content->addSubview(box);
        y += 18 + kGap;
    }
    y = std::max(y, kMargin + kIcon + kGap) + kButtonGap;
    double right = kWidth - kMargin;
    for (const auto& button : buttons_) {
        button->removeFromSuperview();
        const double width = std::max(82.0, button->fittingSize().width + 24);
        right -= width;
        button->setFrame(Rect(right, y, width, 32));
        content->addSubview(button);
        right -= kButtonGap;
    }
    const double height = y + 32 + kMargin;
    content->setFrameSize({kWidth, height});
    window_->setContentSize({kWidth, height});
    window_->setContentView(content);
}

long Alert::present(bool asSheet, const WindowPtr& parent) {
    if (buttons_.empty()) addButton("OK");
    PresentedModal m;
    m.kind = PresentedModal::Kind::Alert;
    m.messageText = messageText_;
    m.informativeText = informativeText_;
    m.style = style_;
    for (auto& b : buttons_) m.buttons.push_back(b->title());
    m.asSheet = asSheet;
    m.sheetParent = parent;
    layout();
    m.window = window_;
    layout();
    m.window = window_;
    auto [index, answer] = runPresenter(m);
    if (showsSuppression_) suppressionButton()->setState(answer.suppression ? ControlState::On : ControlState::Off);
    return ModalResponse::FirstButton + std::max(0L, index);
}

long Alert::runModal() {
    // The answer comes inside the application's modal run for the alert's panel, so the
    // application sees the run begin and end as it does for any modal window.
    WindowPtr panel = window();
    auto app = Application::sharedPtr();
    auto answered = std::make_shared<bool>(false);
    auto response = std::make_shared<long>(ModalResponse::FirstButton);
    DispatchQueue::main()->async([this, app, answered, response] {
        if (*answered) return;
        *answered = true;
        *response = present(false, nullptr);
        app->stopModalWithCode(*response);
    });
    long r = app->runModalForWindow(panel);
    bool wasAnswered = *answered;
    *answered = true;  // an aborted run leaves no answer pending for a gone alert
    panel->orderOut();
    return wasAnswered ? *response : r;
}

void Alert::beginSheetModal(const WindowPtr& w, std::function<void(long)> completion) {
    // The sheet shows on its window while it waits for its answer.
    WindowPtr panel = window();
    const bool shown = w && !w->attachedSheet() && w->isVisible();
    if (shown) w->beginSheet(panel);
    long r = present(true, w);
    if (shown) w->endSheet(panel, r);
    if (completion) DispatchQueue::main()->async([completion = std::move(completion), r] { completion(r); });
}

// ---- panels ----------------------------------------------------------------------------------

PresentedModal SavePanel::describe() const {
    PresentedModal m;
    m.kind = PresentedModal::Kind::SavePanel;
    m.messageText = message.empty() ? title : message;
    m.buttons = {prompt, "Cancel"};
    m.prompt = prompt;
    m.directory = directory;
    m.nameFieldStringValue = nameFieldStringValue;
    m.allowedFileTypes = allowedFileTypes;
    m.canChooseFiles = false;
    return m;
}

PresentedModal OpenPanel::describe() const {
    PresentedModal m = SavePanel::describe();
    m.kind = PresentedModal::Kind::OpenPanel;
    m.canChooseFiles = canChooseFiles;
    m.canChooseDirectories = canChooseDirectories;
    m.allowsMultipleSelection = allowsMultipleSelection;
    return m;
}

long SavePanel::present(bool asSheet, const WindowPtr& parent) {
    PresentedModal m = describe();
    m.asSheet = asSheet;
    m.sheetParent = parent;
    auto [index, answer] = runPresenter(m);
    urls_.clear();
    if (index != 0 || answer.paths.empty()) return ModalResponse::Cancel;
    urls_ = answer.paths;
    return ModalResponse::OK;
}

long SavePanel::runModal() { return present(false, nullptr); }

void SavePanel::beginSheetModal(const WindowPtr& w, std::function<void(long)> completion) {
    long r = present(true, w);
    if (completion) DispatchQueue::main()->async([completion = std::move(completion), r] { completion(r); });
}

}  // namespace plat
