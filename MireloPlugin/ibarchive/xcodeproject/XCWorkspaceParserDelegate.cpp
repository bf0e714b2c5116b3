/*
 * Collects project locations while the XML parser reports elements one by one; the static entry
 * point makes a delegate for each call, so the results of two parses never mix.
 */
#include "ibarchive/xcodeproject/XCWorkspaceParserDelegate.h"

#include <memory>
#include <optional>

namespace mirelo {

void XCWorkspaceParserDelegate::didStartElement(plat::XMLParser&, const std::string& elementName, const std::string&,
                                                const std::string&, const std::map<std::string, std::string>& attributes) {
    if (elementName != "FileRef") return;
    auto location = attributes.find("location");
    if (location == attributes.end()) return;
    const std::string& text = location->second;
    static const std::string prefix = "group:", suffix = "xcodeproj";
    // The length is checked first, since the unsigned subtraction would wrap for a shorter text.
    // With both tests passed, group:App/Demo.xcodeproj is kept as App/Demo.xcodeproj.
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return;
    if (text.rfind(prefix, 0) != 0) return;
    result.push_back(text.substr(prefix.size()));
}

std::optional<std::vector<std::string>> XCWorkspaceParserDelegate::projectLocations(const std::string& workspaceData) {
    auto delegate = std::make_shared<XCWorkspaceParserDelegate>();
    plat::XMLParser parser(workspaceData);
    parser.setDelegate(delegate);
    if (!parser.parse()) return std::nullopt;
    return delegate->result;
}

}  // namespace mirelo
