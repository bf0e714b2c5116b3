/*
 * Makes each document failure an exception that can be caught as a plat::Exception, told apart by
 * its case, compared and kept in hash containers.
 */
#pragma once
// The failures of the Interface Builder document engine. As an error object: domain
// "OrveltXcode8.AXIBDocumentError", code = the case's position, description = the case's name.
#include <cstddef>
#include <functional>

#include "foundation/Error.h"

namespace mirelo {

class AXIBDocumentError : public plat::Exception {
public:
    // The position is both the error code and the index into the name table, so a new case goes
    // last, together with its name and a higher kCaseCount.
    enum class Case {
        timeout = 0,
        couldntOpenOutline,
        projectNotFound,
        ibFileNotFound,
        fileMenuNotFound,
        menuNotActive,
        menuNotFound,
        pasteboardNotFilled,
        noItems,
        viewNotFound,
        selectedRowNotFound,
        inspectorElementsNotFound,
        scrollAreaNotFound,
        noSize,
        serviceFailure,
        initialSceneNotFound,
        pasteboardError,
    };
    // One past pasteboardError, which is 16. It sizes the name table: a name too many does not
    // compile, a missing one leaves a null pointer.
    static constexpr std::size_t kCaseCount = 17;
    static constexpr const char* kDomain = "OrveltXcode8.AXIBDocumentError";

    explicit AXIBDocumentError(Case c);
    static AXIBDocumentError timeout() { return AXIBDocumentError(Case::timeout); }
    static AXIBDocumentError viewNotFound() { return AXIBDocumentError(Case::viewNotFound); }

    Case errorCase() const { return case_; }
    friend bool operator==(const AXIBDocumentError& a, const AXIBDocumentError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

const char* caseName(AXIBDocumentError::Case c);

}  // namespace mirelo

// Rests on the case alone, as operator== does, so equal errors hash alike.
template <>
struct std::hash<mirelo::AXIBDocumentError> {
    std::size_t operator()(const mirelo::AXIBDocumentError& e) const noexcept {
        return std::hash<int>()(int(e.errorCase()));
    }
};
