// Interface Builder's document outline and its rows.
#include "Marionet/XCEditorGroup.h"
#include "Queries.h"
#include "foundation/Log.h"

namespace Marionet {

namespace {

using Rows = std::vector<std::shared_ptr<XCIBOutlineRow>>;

// Rows bound for good to the elements the attribute lists.
Rows rowsFrom(const Element& e, const char* attribute) {
    // A missing list throws noItems, whereas a list that is present but empty gives an empty
    // vector. Each row's getter holds a copy of its element and never searches again, so fetch the
    // rows anew after the outline has changed.
    auto elements = detail::optionalElements(e->attribute(attribute));
    if (!elements) throw AXElementError::noItems();
    Rows rows;
    rows.reserve(elements->size());
    for (auto& element : *elements)
        rows.push_back(std::make_shared<XCIBOutlineRow>([element]() -> Element { return element; }));
    return rows;
}

// Packs the elements into one platform array value, in the order given, so they can be written as
// a single attribute.
plat::Value elementList(const std::vector<Element>& elements) {
    plat::Array list;
    list.reserve(elements.size());
    for (const auto& e : elements) list.emplace_back(e);
    return list;
}

}  // namespace

Rows XCIBOutline::selectedRows() {
    return safely([](const Element& e) { return rowsFrom(e, "AXSelectedRows"); });
}

Rows XCIBOutline::rows() {
    return safely([](const Element& e) { return rowsFrom(e, "AXRows"); });
}

void XCIBOutline::selectRows(const std::vector<Element>& rows) {
    // The selection is written as one whole list, not row by row, so pass every row that should
    // end up selected.
    safely([&](const Element& e) { e->setAttribute("AXSelectedRows", elementList(rows)); });
}

void XCIBOutline::selectRows(const Rows& rows) {
    std::vector<Element> elements;
    elements.reserve(rows.size());
    // Each row is resolved to its element before the outline is touched. If one row throws, the
    // selection has not been changed at all.
    for (const auto& row : rows) elements.push_back(row->safely([](const Element& e) { return e; }));
    selectRows(elements);
}

// Opens the top-level rows only. It works on the list read at the start, so children that appear
// while rows open are not visited themselves.
void XCIBOutline::expandRows() {
    safely([](const Element& e) {
        try {
            e->setAttribute("AXFocused", 1);
        } catch (const plat::ax::AXException&) {
            // an outline that will not take focus still opens its rows
        }
        auto rows = detail::optionalElements(e->attribute("AXRows"));
        // An empty outline is an error here, although rows() would return an empty vector for it.
        if (!rows || rows->empty()) throw AXElementError::noItems();
        plat::log("Expand rows");
        // Opening a row inserts its children after it; going backwards keeps the indices of the
        // rows still to visit.
        for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
            const plat::Value level = (*it)->attribute("AXDisclosureLevel");
            // With levels 0, 1, 0 the last and first rows are opened and the middle one is passed
            // over. A row whose level is not an integer is passed over as well.
            if (!(level.integer() && *level.integer() == 0)) continue;
            // A row that refuses to open is skipped, so that the remaining ones still get their
            // turn.
            try {
                (*it)->setAttribute("AXDisclosing", 1);
            } catch (const plat::ax::AXException&) {
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<AXTextField> XCIBOutlineRow::textField() {
    auto self = std::static_pointer_cast<XCIBOutlineRow>(shared_from_this());
    return detail::lazy(mutex(), textField_, [&] {
        return std::make_shared<AXTextField>(detail::childGetter(self, "row textField", [](const Element& e) {
            auto children = e->children();
            if (!children) throw AXElementError::notFound("row children");
            for (const auto& child : *children) {
                // The first child that is a text field or a group settles the search; children of
                // other roles before it are passed over.
                const auto role = child->role();
                if (role == "AXTextField") return child;
                if (role != "AXGroup") continue;
                auto fields = child->children("AXTextField");
                // A group without a text field ends the search with an exception, even if a later
                // child would have one.
                if (!fields || fields->empty()) throw AXElementError::notFound("row group children");
                return fields->front();
            }
            throw AXElementError::notFound("row textField");
        }));
    });
}

std::shared_ptr<AXStaticText> XCIBOutlineRow::staticText() {
    auto self = std::static_pointer_cast<XCIBOutlineRow>(shared_from_this());
    return detail::lazy(mutex(), staticText_, [&] {
        return std::make_shared<AXStaticText>(detail::childGetter(self, "staticText", [](const Element& e) {
            auto groups = e->children("AXGroup");
            // Only the first group of the row is examined, and the first label in it is taken. A
            // label directly under the row is not considered.
            if (groups && !groups->empty()) {
                auto labels = groups->front()->children("AXStaticText");
                if (labels && !labels->empty()) return labels->front();
            }
            throw AXElementError::notFound("row staticText");
        }));
    });
}

std::shared_ptr<XCIBOutlineRow> XCIBOutlineRow::disclosedBy() {
    auto self = std::static_pointer_cast<XCIBOutlineRow>(shared_from_this());
    // The call returns a wrapper even for a row that has no parent row. The notFound exception
    // comes only when that wrapper is resolved.
    return detail::lazy(mutex(), disclosedBy_, [&] {
        return std::make_shared<XCIBOutlineRow>(
            detail::childGetter(self, "disclosedBy", [](const Element& e) {
                Element parent = detail::optionalElement(e->attribute("AXDisclosedByRow"));
                if (!parent) throw AXElementError::notFound("row disclosedBy");
                return parent;
            }));
    });
}

void XCIBOutlineRow::setTextField(std::shared_ptr<AXTextField> field) {
    // Takes the same mutex that guards the lazy creation in textField(), so the slot is not
    // replaced while another thread is filling it. The same holds for the two setters below.
    std::lock_guard<std::mutex> lock(mutex());
    textField_ = std::move(field);
}

void XCIBOutlineRow::setStaticText(std::shared_ptr<AXStaticText> label) {
    std::lock_guard<std::mutex> lock(mutex());
    staticText_ = std::move(label);
}

void XCIBOutlineRow::setDisclosedBy(std::shared_ptr<XCIBOutlineRow> row) {
    std::lock_guard<std::mutex> lock(mutex());
    disclosedBy_ = std::move(row);
}

Rows XCIBOutlineRow::disclosedRows() {
    return safely([](const Element& e) { return rowsFrom(e, "AXDisclosedRows"); });
}

bool XCIBOutlineRow::isDisclosing() {
    return safely([](const Element& e) {
        const plat::Value first = e->attribute("AXDisclosing");
        // The state may come as a boolean or as a number. A boolean is returned as it is;
        // otherwise the attribute is read again and only the integer 1 counts as open, so 0, 2 or
        // no value all give false.
        if (first.boolValue()) return *first.boolValue();
        const plat::Value second = e->attribute("AXDisclosing");
        return second.integer() && *second.integer() == 1;
    });
}

void XCIBOutlineRow::setDisclosing(bool disclosing) {
    // Written as the integer 1 or 0, the same form expandRows uses.
    safely([disclosing](const Element& e) { e->setAttribute("AXDisclosing", disclosing ? 1 : 0); });
}

std::optional<std::string> XCIBOutlineRow::identifier() {
    try {
        // This is the identifier of the row's text field, not of the row element. Every standard
        // exception on the way, such as a row without a text field, becomes an empty result.
        return textField()->identifier();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t XCIBOutlineRow::disclosureLevel() {
    // Top-level rows have level 0, which is the value expandRows selects by.
    return safely([](const Element& e) { return detail::integer(e->attribute("AXDisclosureLevel")); });
}

}  // namespace Marionet
