#pragma once
// The short detail texts of inspector panels and of the summary chooser: one font and colour over
// the whole text, and the labels among it found by a list of words.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "graphics/AttributedString.h"

namespace mirelo {

class DetailsHighlighter : public plat::Object {
public:
    std::string className() const override { return "DetailsHighlighter"; }

    // The words are joined into one pattern as they stand (they are the callers' own labels, never
    // outside data). A list that forms no valid pattern is logged, and the text comes back in the
    // details font and colour alone.
    static plat::AttributedString render(const std::string& text, const std::vector<std::string>& words);
};

// The system font of 12 points; the label colour (the fixed look has only the light appearance).
const plat::Font& detailsFont();
const plat::Color& detailsColor();

}  // namespace mirelo
