#pragma once
// Rich text (RTF 1.9, the form the platform's text system writes) of an attributed string: a font
// table of the runs' families, a colour table of their text colours, and per run its font, size,
// colour, bold and italic traits, underline and strikethrough; paragraph alignment from the
// paragraph style. Characters of Latin-1 are written as the ANSI code page's escapes, others as
// Unicode escapes with "?" for readers that know none.
#include <string>

#include "foundation/Value.h"
#include "graphics/AttributedString.h"

namespace plat {

std::string rtfText(const AttributedString& text);
Data rtfData(const AttributedString& text);

}  // namespace plat
