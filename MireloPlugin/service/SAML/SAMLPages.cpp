/*
 * Builds and drives the three pages of company sign-on: one fetches a sign-on token, one looks a
 * company up by its domain, and one opens the company's web page with the token. A constructor
 * makes sure the layouts are registered; `make` then fills in what the page needs and asks for its
 * view, so that viewDidLoad finds it set. Replies of the service are handled on a later turn of
 * the main queue, where the page first restores its controls and then tells its delegate, if that
 * still exists. Controls and delegates are locked before each use and skipped when gone.
 */
#include "service/SAML/SAMLPages.h"

#include "dispatch/Dispatch.h"
#include "graphics/BitmapContext.h"
#include "service/SAML/SAMLServiceImpl.h"

namespace mirelo {

namespace {

using plat::AutoresizingMask::MaxXMargin;
using plat::AutoresizingMask::MaxYMargin;
using plat::AutoresizingMask::MinXMargin;
using plat::AutoresizingMask::MinYMargin;
// With all four margins flexible the panel keeps its size and stays centred: 60 + 360 + 60 fills
// the page's width of 480, and 50 + 260 + 50 its height of 360.
constexpr unsigned kSAMLPageCentred = MinXMargin | MaxXMargin | MinYMargin | MaxYMargin;

// The platform's green and red status dots.
plat::Image samlStatusDot(bool available) {
    // Index 0 is red and index 1 green. Both are drawn once, at the first call, and reused. A
    // circle of 12 in a square of 16 leaves a margin of 2 on each side.
    static const plat::Image images[2] = {[] {
                                              plat::BitmapContext bitmap(16, 16);
                                              bitmap.context().setFillColor(plat::Color::rgb(0.93, 0.27, 0.25));
                                              bitmap.context().fillEllipse(plat::Rect(2, 2, 12, 12));
                                              return bitmap.makeImage();
                                          }(),
                                          [] {
                                              plat::BitmapContext bitmap(16, 16);
                                              bitmap.context().setFillColor(plat::Color::rgb(0.2, 0.78, 0.29));
                                              bitmap.context().fillEllipse(plat::Rect(2, 2, 12, 12));
                                              return bitmap.makeImage();
                                          }()};
    return images[available ? 1 : 0];
}

std::shared_ptr<ORVLoginView> samlPagePanel(const plat::ViewPtr& page) {
    auto panel = std::make_shared<ORVLoginView>(plat::Rect(60, 50, 360, 260));
    panel->setAutoresizingMask(kSAMLPageCentred);
    page->addSubview(panel);
    return panel;
}

std::shared_ptr<plat::TextField> samlStatusLine(plat::Rect frame) {
    auto line = plat::TextField::label("", frame);
    line->setTextColor(plat::Color::black());
    return line;
}

std::shared_ptr<plat::ProgressIndicator> samlSpinner(plat::Rect frame) {
    auto s = std::make_shared<plat::ProgressIndicator>(frame);
    s->setStyle(plat::ProgressIndicator::Style::Spinning);
    // Hidden while it stands still, so the pages only start and stop it and need not hide it
    // themselves.
    s->setDisplayedWhenStopped(false);
    return s;
}

template <class Page>
std::shared_ptr<Page> samlPageOwner(const plat::ObjectPtr& object) {
    // Null when the layout is loaded for an object of another class; the builders below then
    // return an empty list and build nothing.
    return std::dynamic_pointer_cast<Page>(object);
}

// The pages hand every service reply to a later turn of the main run loop, also one that came on
// the main thread, so the handling never runs inside the caller.
void samlOnMainLater(plat::Block block) { plat::DispatchQueue::main()->async(std::move(block)); }

// With no service given, the page gets a SAMLServiceImpl made here.
std::shared_ptr<SAMLService> samlServiceOrShared(std::shared_ptr<SAMLService> service) {
    return service ? std::move(service) : std::make_shared<SAMLServiceImpl>();
}

void registerSAMLPageLayouts() {
    // Each page constructor calls this function, but the initialiser of a static runs once, so the
    // three layouts are registered a single time.
    static const bool registered = [] {
        plat::Nib::registerNib(WelcomeViewController::kNibName, [](const plat::ObjectPtr& object) {
            auto page = samlPageOwner<WelcomeViewController>(object);
            if (!page) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 480, 360));
            auto panel = samlPagePanel(view);
            auto company = plat::TextField::label("Orvelt for your company", plat::Rect(20, 200, 320, 24));
            company->setFont(plat::Font::boldSystemFont(15));
            company->setAlignment(plat::TextAlignment::Center);
            auto signIn = std::make_shared<plat::Button>(plat::Rect(20, 140, 320, 30), "Sign In with SSO");
            // Return presses this button.
            signIn->setKeyEquivalent("\r");
            signIn->setTargetAction(page, &WelcomeViewController::actionWelcome);
            auto progress = samlSpinner(plat::Rect(20, 104, 16, 16));
            auto status = samlStatusLine(plat::Rect(44, 84, 296, 40));
            auto settings = std::make_shared<plat::Button>(plat::Rect(20, 20, 320, 22), "Company sign-on settings");
            settings->setBordered(false);
            settings->setTargetAction(page, &WelcomeViewController::actionSettings);
            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{company, signIn, progress, status, settings})
                panel->addSubview(v);
            page->setView(view);
            // These references do not keep the controls alive; the view tree handed to setView
            // does. Each control must therefore be added to the tree before the local pointers go.
            page->companyField = company;
            page->progressIndicator = progress;
            page->statusField = status;
            page->signInButton = signIn;
            return std::vector<plat::ObjectPtr>{view};
        });
        plat::Nib::registerNib(SettingsViewController::kNibName, [](const plat::ObjectPtr& object) {
            auto page = samlPageOwner<SettingsViewController>(object);
            if (!page) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 480, 360));
            auto panel = samlPagePanel(view);
            auto checkbox = std::make_shared<plat::Button>(plat::Rect(20, 206, 320, 20), "Sign in with my company (SAML)");
            checkbox->setButtonType(plat::ButtonType::Switch);
            // The box starts on; viewDidLoad switches it off when no company is configured.
            checkbox->setState(plat::ControlState::On);
            checkbox->setTargetAction(page, &SettingsViewController::actionSaml);
            auto domain = std::make_shared<plat::TextField>(plat::Rect(20, 168, 320, 24));
            domain->setPlaceholderString("Company domain");
            auto image = std::make_shared<plat::ImageView>(plat::Rect(20, 134, 16, 16));
            auto status = samlStatusLine(plat::Rect(44, 120, 296, 40));
            // Shares the right end of the status line: both reach x = 340 (44 + 296 and 324 + 16).
            // They do not collide, because actionSave empties the line while the spinner turns.
            auto progress = samlSpinner(plat::Rect(324, 134, 16, 16));
            auto save = std::make_shared<plat::Button>(plat::Rect(190, 70, 150, 30), "Save");
            save->setKeyEquivalent("\r");
            save->setTargetAction(page, &SettingsViewController::actionSave);
            auto back = std::make_shared<plat::Button>(plat::Rect(20, 70, 150, 30), "Back");
            // Escape presses this button.
            back->setKeyEquivalent("\x1b");
            back->setTargetAction(page, &SettingsViewController::actionBack);
            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{checkbox, domain, image, status, progress, save, back})
                panel->addSubview(v);
            page->setView(view);
            page->samlCheckbox = checkbox;
            page->backButton = back;
            page->saveButton = save;
            page->samlDomainField = domain;
            page->progressIndicator = progress;
            page->statusLabel = status;
            page->statusImageView = image;
            return std::vector<plat::ObjectPtr>{view};
        });
        plat::Nib::registerNib(BrowserViewController::kNibName, [](const plat::ObjectPtr& object) {
            auto page = samlPageOwner<BrowserViewController>(object);
            if (!page) return std::vector<plat::ObjectPtr>{};
            auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 480, 360));
            // The web view takes y from 40 to 360, which leaves a strip of 40 for the Back button
            // and the status line.
            auto web = std::make_shared<plat::WebView>(plat::Rect(0, 40, 480, 320));
            web->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
            // Makes the page decide on each navigation, which is how it notices that sign-on is
            // complete. It has to be in place before viewDidLoad starts the first request.
            web->setPolicyDelegate(std::static_pointer_cast<plat::WebPolicyDelegate>(page));
            auto back = std::make_shared<plat::Button>(plat::Rect(8, 6, 80, 28), "Back");
            back->setTargetAction(page, &BrowserViewController::actionBack);
            auto status = samlStatusLine(plat::Rect(96, 6, 376, 28));
            status->setAutoresizingMask(plat::AutoresizingMask::WidthSizable);
            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{web, back, status}) view->addSubview(v);
            page->setView(view);
            page->browserWebView = web;
            page->statusField = status;
            return std::vector<plat::ObjectPtr>{view};
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

plat::Color signOnValidColor() { return plat::Color::calibratedRGB(0.204, 0.784, 0.29, 1.0); }

// Drops trailing slashes but keeps a lone one: "/app/" and "/app//" become "/app", "//" becomes
// "/", and an empty path stays empty.
std::string platformPath(const plat::URL& url) {
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/a/b/" gives "b". The root gives "/" itself, since cutting after its only slash would leave an
// empty text.
std::string platformLastPathComponent(const plat::URL& url) {
    std::string path = platformPath(url);
    if (path == "/") return path;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ORVLoginView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    // The layer has to exist before its background can be set on the next line.
    if (!wantsLayer()) setWantsLayer(true);
    layer()->backgroundColor = plat::Color::white();
    // The layer is drawn before the view; paint its white here too, for this first draw.
    ctx.setFillColor(plat::Color::white());
    ctx.fillRect(bounds());
    ctx.setStrokeColor(plat::Color::gray());
    ctx.setLineWidth(1);
    plat::Rect b = bounds();
    // Two separate strokes along the edges at y = 0 and y = height. The second moveTo lifts the
    // pen, so no line joins them and the sides stay open.
    ctx.beginPath();
    ctx.moveTo(plat::Point{0, 0});
    ctx.lineTo(plat::Point{b.width(), 0});
    ctx.moveTo(plat::Point{0, b.height()});
    ctx.lineTo(plat::Point{b.width(), b.height()});
    ctx.strokePath();
}

// ---- welcome ---------------------------------------------------------------------------------

WelcomeViewController::WelcomeViewController() : plat::ViewController(kNibName) { registerSAMLPageLayouts(); }

std::shared_ptr<WelcomeViewController> WelcomeViewController::make(
    const std::shared_ptr<WelcomeViewControllerDelegate>& delegate, std::shared_ptr<SAMLService> service) {
    auto page = std::make_shared<WelcomeViewController>();
    // Delegate and service go in before view() is called, because viewDidLoad reads the service. A
    // null delegate is allowed: the actions then report to nobody.
    page->delegate = delegate;
    page->samlService = samlServiceOrShared(std::move(service));
    page->view();
    return page;
}

void WelcomeViewController::viewDidLoad() {
    // The service is tested because a page constructed without `make` has none. Without a company
    // the general title of the layout stays.
    auto company = samlService ? samlService->company() : std::nullopt;
    if (auto field = companyField.lock(); field && company) field->setStringValue("Orvelt for " + company->name);
}

void WelcomeViewController::actionWelcome(const plat::ObjectPtr& sender) {
    auto button = std::dynamic_pointer_cast<plat::Button>(sender);
    // Disabled until the reply is handled, so a second click cannot ask for another token
    // meanwhile. A sender that is not a button is simply left alone.
    if (button) button->setEnabled(false);
    if (auto s = progressIndicator.lock()) s->startAnimation();
    // The page stays alive until the reply is handled, as the callbacks hold it.
    auto page = std::static_pointer_cast<WelcomeViewController>(self());
    // Undoes the two steps above. Both outcomes run it first, so the page is usable again before
    // the delegate is told, which may replace the page.
    auto finish = [page, button] {
        if (button) button->setEnabled(true);
        if (auto s = page->progressIndicator.lock()) s->stopAnimation();
    };
    samlService->receiveToken(
        [page, finish](SAMLToken token) {
            // The token is copied into the block, since the callback's own argument is gone by the
            // time the block runs.
            samlOnMainLater([page, finish, token] {
                finish();
                // The delegate is looked up when the reply is handled, not when the request was
                // made; if it has gone by then, the token goes no further.
                if (auto d = page->delegate.lock()) d->welcomeDidReceiveToken(token);
            });
        },
        [page, finish](plat::Error error) {
            samlOnMainLater([page, finish, error] {
                finish();
                if (auto line = page->statusField.lock()) {
                    line->setTextColor(plat::Color::red());
                    line->setStringValue(error.localizedDescription());
                }
            });
        });
}

void WelcomeViewController::actionSettings(const plat::ObjectPtr&) {
    if (auto d = delegate.lock()) d->welcomeDidAskForSettings();
}

// ---- settings --------------------------------------------------------------------------------

SettingsViewController::SettingsViewController() : plat::ViewController(kNibName) { registerSAMLPageLayouts(); }

std::shared_ptr<SettingsViewController> SettingsViewController::make(
    const std::shared_ptr<SettingsViewControllerDelegate>& delegate, std::shared_ptr<SAMLService> service) {
    auto page = std::make_shared<SettingsViewController>();
    // As on the welcome page, these are set before view() so that viewDidLoad can read the
    // configured company.
    page->delegate = delegate;
    page->samlService = samlServiceOrShared(std::move(service));
    page->view();
    return page;
}

void SettingsViewController::viewDidLoad() {
    auto company = samlService ? samlService->company() : std::nullopt;
    auto field = samlDomainField.lock();
    auto status = statusLabel.lock();
    auto image = statusImageView.lock();
    // Nothing is changed unless all three controls are there, so the page is not left half filled
    // in.
    if (!field || !status || !image) return;
    // A configured company is shown as valid straight away, without a new look-up.
    if (company) {
        field->setStringValue(company->domain);
        status->setTextColor(signOnValidColor());
        status->setStringValue("Domain is valid.");
        image->setImage(samlStatusDot(true));
        image->setHidden(false);
    } else {
        // The layout starts with the box on and the field enabled, so all of these have to be
        // switched off together to match.
        if (auto checkbox = samlCheckbox.lock()) checkbox->setState(plat::ControlState::Off);
        status->setHidden(true);
        image->setHidden(true);
        field->setEnabled(false);
    }
}

void SettingsViewController::actionSaml(const plat::ObjectPtr&) {
    auto checkbox = samlCheckbox.lock();
    auto field = samlDomainField.lock();
    auto status = statusLabel.lock();
    auto image = statusImageView.lock();
    if (!checkbox || !field || !status || !image) return;
    // The click has already flipped the box when its action runs, so this is the new state.
    bool on = checkbox->state() == plat::ControlState::On;
    field->setEnabled(on);
    status->setHidden(!on);
    image->setHidden(!on);
    // Cleared whichever way the box was turned, so an earlier verdict does not reappear when it is
    // switched on again. The domain typed in the field is kept.
    status->setStringValue("");
    image->setImage(plat::Image());
}

void SettingsViewController::actionSave(const plat::ObjectPtr& sender) {
    auto checkbox = samlCheckbox.lock();
    auto field = samlDomainField.lock();
    auto status = statusLabel.lock();
    auto image = statusImageView.lock();
    if (!checkbox || !field || !status || !image) return;
    // Saving with the box off means giving up company sign-on: the domain is not read, nothing is
    // looked up, and the delegate does the rest.
    if (checkbox->state() != plat::ControlState::On) {
        if (auto d = delegate.lock()) d->settingsDidTurnOffSignOn();
        return;
    }
    // Holds the label and the image strongly, so it can also be called from a reply that comes
    // after this method has returned.
    auto showFailure = [status, image](const std::string& text) {
        status->setTextColor(plat::Color::red());
        status->setStringValue(text);
        image->setImage(samlStatusDot(false));
        image->setHidden(false);
    };
    std::string domain = field->stringValue();
    // Tested before the spinner starts and the controls are disabled, so this exit has nothing to
    // restore.
    if (domain.empty()) return showFailure("Please enter a valid domain name.");

    auto button = std::dynamic_pointer_cast<plat::Control>(sender);
    if (auto s = progressIndicator.lock()) s->startAnimation();
    // Field and button stay disabled during the look-up, so the text shown remains the one being
    // checked and a second save cannot start.
    field->setEnabled(false);
    if (button) button->setEnabled(false);
    status->setTextColor(plat::Color::black());
    status->setStringValue("");
    image->setHidden(true);

    auto page = std::static_pointer_cast<SettingsViewController>(self());
    // Restores what was disabled above. Holding the page here keeps it alive until the reply has
    // been handled.
    auto finish = [page, button, field] {
        if (button) button->setEnabled(true);
        field->setEnabled(true);
        if (auto s = page->progressIndicator.lock()) s->stopAnimation();
    };
    samlService->lookup(
        domain,
        [page, finish, status, image](SAMLCompany company) {
            samlOnMainLater([page, finish, status, image, company] {
                finish();
                status->setTextColor(signOnValidColor());
                status->setStringValue("Domain is valid.");
                image->setImage(samlStatusDot(true));
                image->setHidden(false);
                // Told last, when the page already shows its final state, as the delegate may move
                // on to another page.
                if (auto d = page->delegate.lock()) d->settingsDidSaveCompany(company);
            });
        },
        [finish, showFailure](plat::Error) {
            // The error's own text is not used: a failure of the look-up of whatever kind gives
            // the same message. `finish` runs first, so the domain can be corrected and saved
            // again.
            samlOnMainLater([finish, showFailure] {
                finish();
                showFailure("SAML URL is invalid. Please contact your company\u2019s administrator.");
            });
        });
}

void SettingsViewController::actionBack(const plat::ObjectPtr&) {
    if (auto d = delegate.lock()) d->settingsDidGoBack();
}

// ---- browser ---------------------------------------------------------------------------------

BrowserViewController::BrowserViewController() : plat::ViewController(kNibName) { registerSAMLPageLayouts(); }

std::shared_ptr<BrowserViewController> BrowserViewController::make(
    std::string ssoUrl, std::string token, const std::shared_ptr<BrowserViewControllerDelegate>& delegate) {
    auto page = std::make_shared<BrowserViewController>();
    // Address and token must be set before view(), because viewDidLoad builds the request from
    // them at once.
    page->ssoUrl = std::move(ssoUrl);
    page->token = std::move(token);
    page->delegate = delegate;
    page->view();
    return page;
}

void BrowserViewController::viewDidLoad() {
    if (auto layer = view()->layer()) layer->backgroundColor = plat::Color::white();
    auto web = browserWebView.lock();
    if (!web) return;
    // An address ending in "/sso" and the token "abc" give a URL ending in "/sso/abc".
    std::string address = ssoUrl + "/" + token;
    auto url = plat::URL::fromString(address);
    // The identity page gets a one-time token: it may only go to an https address.
    if (!url || url->scheme() != "https" || url->host().empty()) {
        if (auto line = statusField.lock()) {
            line->setTextColor(plat::Color::red());
            line->setStringValue("The company's sign-in page address is not valid.");
        }
        return;
    }
    // Passes over the local cache, so the page is fetched anew for this token, and gives up after
    // 30 seconds.
    web->mainFrame().loadRequest(plat::URLRequest(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, 30));
}

void BrowserViewController::actionBack(const plat::ObjectPtr&) {
    if (auto d = delegate.lock()) d->browserDidGoBack();
}

void BrowserViewController::decidePolicyForNavigationAction(plat::WebView&, const plat::Dictionary&,
                                                            const plat::URLRequest& request, plat::WebFrame&,
                                                            const std::shared_ptr<plat::WebPolicyDecisionListener>& listener) {
    // The trailing slash does not matter: "/app" and "/app/" both count as the end of sign-on,
    // while "/app/home" is loaded like other pages.
    if (platformPath(request.url()) == "/app") {
        // The listener gets one answer on either path. Here the navigation is refused, so the web
        // view stays where it is while the delegate takes over.
        listener->ignore();
        // Hands over the token the page was made with; nothing is read from the address reached.
        if (auto d = delegate.lock()) d->browserDidReceiveToken(token);
        return;
    }
    listener->use();
}

}  // namespace mirelo

namespace mirelo {

namespace {
// The content controller makes the welcome page from its interface file's name.
const bool gWelcomePageRegistered = [] {
    // Runs during static initialisation, so the name is known before the program asks for the
    // page. The page comes without a delegate, and until one is set its token and its settings
    // request reach nobody.
    plat::Storyboard::registerInitialController(WelcomeViewController::kNibName,
                                                [] { return WelcomeViewController::make(nullptr); });
    return true;
}();
}  // namespace

}  // namespace mirelo
