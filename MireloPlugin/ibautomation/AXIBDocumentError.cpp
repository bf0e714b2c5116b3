/*
 * Gives every failure case its printable name and builds the exception that carries it.
 */
#include "ibautomation/AXIBDocumentError.h"

namespace mirelo {

const char* caseName(AXIBDocumentError::Case c) {
    // Looked up by the case's position, so the order must match the enum: viewNotFound is 9 and
    // reads the tenth entry.
    static const char* const names[AXIBDocumentError::kCaseCount] = {
        "timeout",        "couldntOpenOutline", "projectNotFound",     "ibFileNotFound",
        "fileMenuNotFound", "menuNotActive",    "menuNotFound",        "pasteboardNotFilled",
        "noItems",        "viewNotFound",       "selectedRowNotFound", "inspectorElementsNotFound",
        "scrollAreaNotFound", "noSize",         "serviceFailure",      "initialSceneNotFound",
        "pasteboardError",
    };
    return names[std::size_t(c)];
}

AXIBDocumentError::AXIBDocumentError(Case c)
    : plat::Exception(plat::Error{kDomain, std::int64_t(c), caseName(c), {}}), case_(c) {}

}  // namespace mirelo
