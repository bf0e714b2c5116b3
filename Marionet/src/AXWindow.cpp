/*
 * Answers questions about one application window and raises or closes it. Its server frame and
 * level come through cgsWindow(), which finds the window server's entry by windowId() and keeps it
 * for later calls. Title, states and document are read from accessibility attributes, and
 * isVisible() also asks the application for its window list.
 */
#include "Marionet/AXWindow.h"

#include <algorithm>
#include <limits>

#include "Marionet/CGSWindow.h"
#include "Queries.h"

namespace Marionet {

std::shared_ptr<CGSWindow> AXWindow::cgsWindow() {
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (_cgsWindow) return _cgsWindow;
    }
    const std::int64_t number = windowId();
    const std::string missing = "CGSWindow for " + std::to_string(number);
    // The cast below keeps only 32 bits; without this check -1 would become 4294967295 and could
    // name some other window.
    if (number < 0 || number > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        throw AXElementError::notFound(missing);
    auto server = CGSWindow::windowWithWindowID(std::uint32_t(number));
    if (!server) throw AXElementError::notFound(missing);
    std::lock_guard<std::mutex> lock(mutex());
    _cgsWindow = server;
    return server;
}

plat::Rect AXWindow::cgFrame() { return cgsWindow()->frame(); }

std::int64_t AXWindow::level() { return cgsWindow()->level(); }

std::string AXWindow::title() {
    return safely([](const Element& e) { return detail::text(e->attribute("AXTitle")); });
}

bool AXWindow::isVisible() {
    return app_->safely([this](const Element& application) {
        auto windows = detail::optionalElements(application->attribute("AXWindows"));
        if (!windows) return false;
        // A window counts as visible when its application lists it. Elements are compared with
        // equal because separate queries can return different objects for the same window.
        return safely([&](const Element& window) {
            return std::any_of(windows->begin(), windows->end(),
                               [&](const Element& w) { return plat::ax::AXUIElement::equal(w, window); });
        });
    });
}

bool AXWindow::isMinimized() {
    return safely([](const Element& e) { return detail::boolean(e->attribute("AXMinimized")); });
}

bool AXWindow::isFullScreen() {
    return safely([](const Element& e) { return detail::boolean(e->attribute("AXFullScreen")); });
}

bool AXWindow::isMain() {
    return safely([](const Element& e) { return detail::requiredBoolean(e->attribute("AXMain")); });
}

std::optional<std::string> AXWindow::document() {
    return safely([](const Element& e) { return detail::optionalText(e->attribute("AXDocument")); });
}

void AXWindow::raise() {
    safely([](const Element& e) { e->performAction("AXRaise"); });
}

void AXWindow::close() {
    safely([](const Element& e) {
        const auto actions = e->actionNames();
        // AXCancel is preferred where the window offers it; otherwise the close button is pressed.
        // A window with neither stays open and no error is raised.
        if (std::find(actions.begin(), actions.end(), "AXCancel") != actions.end()) {
            e->performAction("AXCancel");
            return;
        }
        if (Element button = detail::optionalElement(e->attribute("AXCloseButton")))
            button->performAction("AXPress");
    });
}

}  // namespace Marionet
