#pragma once
#include <string>

#include "Marionet/Export.h"
#include "foundation/Error.h"

namespace Marionet {

// The framework's own failures. As an error object: domain "Marionet.AXElementError", the
// case's code (notFound 0, parentGone 1, timeout 2, noItems 3), no user information.
class MARIONET_EXPORT AXElementError : public plat::Exception {
public:
    enum class Case { notFound = 0, parentGone = 1, timeout = 2, noItems = 3 };
    static constexpr const char* domain = "Marionet.AXElementError";

    // A search found nothing; the text names what was looked for.
    static AXElementError notFound(std::string what);
    // A getter's parent object is gone; the text names the control.
    static AXElementError parentGone(std::string what);
    // A wait ran out of time.
    static AXElementError timeout();
    // A list that had to hold an item was empty.
    static AXElementError noItems();

    Case kind() const { return case_; }
    // Empty for timeout and noItems.
    const std::string& text() const { return text_; }

    friend bool operator==(const AXElementError& a, const AXElementError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    AXElementError(Case c, std::string text);
    Case case_;
    std::string text_;
};

}  // namespace Marionet
