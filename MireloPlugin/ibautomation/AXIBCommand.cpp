/*
 * Gives the command classes their common ground: route tests, view lookup and attribute type
 * texts. The lookups of a view command start from the identifier its proxy holds at that moment,
 * and a view that isn't found is logged and returned as nothing, so the caller must test the
 * result. The two attribute type conversions read one table, one by index and the other by search.
 */
#include "ibautomation/AXIBCommand.h"

#include <array>
#include <cstdlib>

#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBViewProxy.h"

namespace mirelo {

void ibProgrammingError(std::string_view message) {
    plat::log(message);
    std::abort();
}

bool hasAccessibilityRun(const AXIBCommand& command) {
    // The route interfaces are not bases of AXIBCommand, so this casts across to a sibling base of
    // the actual object; the pointer form gives null, not an exception, when the class lacks it.
    return dynamic_cast<const AXIBAccessibilityCommand*>(&command) != nullptr;
}

bool hasXMLRun(const AXIBCommand& command) { return dynamic_cast<const XMLDocumentCommand*>(&command) != nullptr; }

AXIBViewCommand::AXIBViewCommand(std::shared_ptr<AXIBViewProxy> view) : view(std::move(view)) {}

void AXIBViewCommand::run(IBObjectContainer&) { ibProgrammingError("Not implemented"); }

std::string AXIBViewCommand::viewID() const { return view->id(); }

namespace {
std::string xpathForObjectID(const std::string& id) { return "//*[@id=" + plat::xpathLiteral(id) + "]"; }
}  // namespace

std::string AXIBViewCommand::viewXPath() const { return xpathForObjectID(viewID()); }

std::optional<plat::XMLNode> AXIBViewCommand::viewElement(plat::XMLDocument& xml) const {
    const std::string id = viewID();
    auto found = xml.elementWithID(id);
    if (!found) plat::log("couldn't find object '" + id + "'");
    return found;
}

std::shared_ptr<IBUIView> AXIBViewCommand::viewObject(IBObjectContainer& container) const {
    const std::string id = viewID();
    auto view = container.objectForObjectID(id).objectAs<IBUIView>();
    if (!view) plat::log("couldn't find object '" + id + "'");
    return view;
}

void runAXVariant(Marionet::XCIDEWindow& window, const std::function<void()>& from13,
                  const std::function<void()>& before13) {
    if (window.applicationVersionIsGreaterThanOrEqualTo("13"))
        from13();
    else
        before13();
}

namespace {
// Must keep the order of IBUserDefinedAttributeType, because the enumerator's value is the index:
// color is 2 and gives "color", Nil is 8 and gives "nil".
constexpr std::array<const char*, 9> kUserDefinedAttributeTypeTexts{"string", "number", "color", "boolean", "rect",
                                                                    "point",  "size",   "image", "nil"};
}

std::string rawValue(IBUserDefinedAttributeType type) {
    return kUserDefinedAttributeTypeTexts[static_cast<std::size_t>(type)];
}

std::optional<IBUserDefinedAttributeType> userDefinedAttributeType(std::string_view raw) {
    // The index of the matching text is the enumerator's value, so "rect", found at 4, becomes
    // IBUserDefinedAttributeType::rect.
    for (std::size_t i = 0; i < kUserDefinedAttributeTypeTexts.size(); ++i)
        if (raw == kUserDefinedAttributeTypeTexts[i]) return static_cast<IBUserDefinedAttributeType>(i);
    return std::nullopt;
}

}  // namespace mirelo
