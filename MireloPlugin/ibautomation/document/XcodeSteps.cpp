/*
 * Small steps for driving the running Xcode through its window: bringing it forward, opening files
 * in it, and reading which document it shows. The steps that raise the window or look up the
 * running application swallow failures, since callers go on without them; shownDocumentURL lets
 * the window's errors through. The two path functions are inverses, percent-encoding a path into a
 * file URL and decoding it again. The last two functions sort out caught exceptions for logging
 * and retry decisions.
 */
#include "ibautomation/document/XcodeSteps.h"

#include <cstdio>

#include "Marionet/XCIDEWindow.h"
#include "foundation/Error.h"
#include "ui/Workspace.h"

namespace mirelo {

// The window is raised even when the application can't be found or activated.
void activateXcode(Marionet::XCIDEWindow& window) {
    try {
        if (auto running = window.runningApplication()) plat::Workspace::shared().activate(running->processIdentifier);
    } catch (const std::exception&) {
    }
    raiseXcodeWindow(window);
}

void raiseXcodeWindow(Marionet::XCIDEWindow& window) {
    try {
        window.raise();
    } catch (const std::exception&) {
    }
}

// Empty when the application or its executable can't be found; openFileWithXcode passes that on as
// it is.
std::string xcodeExecutablePath(Marionet::XCIDEWindow& window) {
    try {
        if (auto running = window.runningApplication(); running && running->executableURL)
            return *running->executableURL;
    } catch (const std::exception&) {
    }
    return {};
}

void openFileWithXcode(Marionet::XCIDEWindow& window, const std::string& path) {
    plat::Workspace::shared().openFile(path, xcodeExecutablePath(window));
}

// Nullopt covers both a window without a document and text that isn't a URL.
std::optional<plat::URL> shownDocumentURL(Marionet::XCIDEWindow& window) {
    auto text = window.document();
    if (!text) return std::nullopt;
    return plat::URL::fromString(*text);
}

plat::URL fileURLForPath(const std::string& path) {
    std::string text = "file://";
    // Works byte by byte and unsigned, so a non-ASCII byte prints as two hex digits: a space
    // becomes %20, and é in UTF-8 becomes %C3%A9.
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '@';
        if (plain) {
            text += char(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            text += escaped;
        }
    }
    if (auto url = plat::URL::fromString(text)) return *url;
    throw plat::Exception(plat::Error{"NSCocoaErrorDomain", 262, "Not a file URL: " + path, {}});
}

std::string filePathOfURL(const plat::URL& url) {
    const std::string& encoded = url.path();
    std::string out;
    out.reserve(encoded.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded: %20 gives 2 * 16 + 0 = 32, a
        // space. Others, such as %2G or one at the end, are copied unchanged.
        if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
            out += char(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

std::string describeError(const std::exception& e) {
    if (auto* platform = dynamic_cast<const plat::Exception*>(&e)) return platform->error().description;
    return e.what();
}

// False for exceptions of other types, so callers can test whatever they caught.
bool isAXError(const std::exception& e, plat::ax::AXError code) {
    auto* ax = dynamic_cast<const plat::ax::AXException*>(&e);
    return ax && ax->code() == code;
}

}  // namespace mirelo
