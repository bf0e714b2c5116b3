// A storyboard or XIB from anywhere through the XML route's reading: the parse, the look-ups its
// commands make (a view by id, the views and their user-defined runtime attributes, colours and
// constraints by path) and the text written back never crash.
#include <cstdint>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/XMLDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<plat::XMLDocument> xml;
    try {
        xml = plat::XMLDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const plat::Exception&) {
        return 0;
    }
    if (!xml) return 0;
    try {
        const auto root = xml->rootElement();
        (void)root.name();
        int budget = 256;
        for (const auto& view : xml->nodes("//view")) {
            if (--budget < 0) break;
            if (auto id = view.attribute("id")) (void)xml->elementWithID(*id);
            for (const auto& child : view.elements()) (void)child.attributes();
            (void)view.nodes("userDefinedRuntimeAttributes/userDefinedRuntimeAttribute[@keyPath='layer.cornerRadius']");
            (void)view.nodes("color[@key='backgroundColor']");
            (void)view.nodes("constraints/constraint");
            (void)view.parent();
        }
        (void)xml->elementWithID("Lbl-aa-001");
        (void)xml->data();
    } catch (const plat::Exception&) {
    }
    return 0;
}
