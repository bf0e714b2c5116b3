#pragma once
// Lists the project references of a workspace's "contents.xcworkspacedata": the location of every
// "FileRef" element that begins with "group:" and ends with "xcodeproj", without the "group:", in
// document order. Nesting of groups is not followed: each location is taken as written.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "xcodeproj/XMLParser.h"

namespace mirelo {

class XCWorkspaceParserDelegate : public plat::Object, public plat::XMLParserDelegate {
public:
    std::string className() const override { return "XCWorkspaceParserDelegate"; }
    void didStartElement(plat::XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
                         const std::string& qualifiedName, const std::map<std::string, std::string>& attributes) override;
    std::vector<std::string> result;

    // Parses the workspace data with a new delegate and gives its result; nothing for data the
    // parser refuses.
    static std::optional<std::vector<std::string>> projectLocations(const std::string& workspaceData);
};

}  // namespace mirelo
