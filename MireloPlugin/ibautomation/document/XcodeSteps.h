#pragma once
// Steps the document engine takes on Xcode's window again and again: bringing Xcode forward,
// opening a file with the running Xcode, reading which document the window shows, and the texts
// of errors for the log.
#include <exception>
#include <optional>
#include <string>

#include "accessibility/AX.h"
#include "net/URL.h"

namespace Marionet {
class XCIDEWindow;
}

namespace mirelo {

// Activates Xcode ignoring other applications, then raises the window; neither may fail a step.
void activateXcode(Marionet::XCIDEWindow& window);
// Raises the window; a failure is ignored.
void raiseXcodeWindow(Marionet::XCIDEWindow& window);
// The program of the window's running Xcode; empty when it cannot be had (the workspace then
// names no application).
std::string xcodeExecutablePath(Marionet::XCIDEWindow& window);
// Asks the workspace to open the file with the window's Xcode.
void openFileWithXcode(Marionet::XCIDEWindow& window, const std::string& path);
// The window's AXDocument read as a URL; nothing while it holds no text or no URL. Throws the
// read's error.
std::optional<plat::URL> shownDocumentURL(Marionet::XCIDEWindow& window);
// "file://" and the path, characters outside a path's own percent-encoded.
plat::URL fileURLForPath(const std::string& path);
// The file-system path of a file URL (its path is kept percent-encoded).
std::string filePathOfURL(const plat::URL& url);
// The text a failure is logged with.
std::string describeError(const std::exception& e);
// The failure is the accessibility error of that kind.
bool isAXError(const std::exception& e, plat::ax::AXError code);

}  // namespace mirelo
