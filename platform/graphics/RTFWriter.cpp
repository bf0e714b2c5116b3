/*
 * Turns an attributed string into one RTF document. rtfText walks the runs once, collecting each
 * one's control words while filling the font and colour lists they index. The output is assembled
 * afterwards, because the tables must stand before the text yet are complete only after the last
 * run. rtfData returns the same characters as bytes.
 */
#include "graphics/RTFWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace plat {

namespace {

// Index in the list, added when missing.
template <class T>
std::size_t indexIn(std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) return std::size_t(it - list.begin());
    list.push_back(value);
    return list.size() - 1;
}

// Control words take the text right after them: a space ends the word.
void appendCharacters(std::string& out, const std::u16string& units, Range range) {
    // Stops at the end of the text even when the range reaches past it.
    for (std::size_t i = range.location; i < range.end() && i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\n' || c == u'\r' || c == 0x2029) {
            out += "\\par\n";
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else if (c >= 0xa0 && c <= 0xff) {
            // Covers 0xa0 to 0xff, where Windows-1252 and Unicode agree. Units 0x80 to 0x9f differ
            // there (0x80 is the euro sign), so they take the Unicode escape below.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\'%02x", unsigned(c));
            out += buf;
        } else {
            // Signed 16-bit, as the format wants; each surrogate of a pair on its own.
            out += "\\u" + std::to_string(int(std::int16_t(c))) + " ?";
        }
    }
}

// A semicolon ends a font table entry, and braces or backslashes would be read as RTF syntax, so
// they are dropped from the name.
std::string escapedName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '\\' && c != '{' && c != '}' && c != ';') out += c;
    return out;
}

// Clamped first, then rounded: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
int channel(double component) { return int(std::lround(std::clamp(component, 0.0, 1.0) * 255)); }

const char* alignmentWord(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Right:
            return "\\qr";
        case TextAlignment::Center:
            return "\\qc";
        case TextAlignment::Justified:
            return "\\qj";
        case TextAlignment::Left:
        case TextAlignment::Natural:
            break;
    }
    return "\\ql";
}

}  // namespace

std::string rtfText(const AttributedString& text) {
    // Entry 0 is present from the start, for \deff0 and for runs without a font.
    std::vector<std::string> fonts{"Helvetica"};
    std::vector<std::string> colors;
    struct Piece {
        std::string controls;
        Range range;
    };
    std::vector<Piece> pieces;
    for (const auto& run : text.runs()) {
        const auto& a = run.attributes;
        std::string controls = "\\plain";
        const std::size_t font = a.font ? indexIn(fonts, escapedName(a.font->familyName())) : 0;
        controls += "\\f" + std::to_string(font);
        const double size = a.font ? a.font->pointSize() : 12;
        // RTF counts sizes in half points: 12.5 points become \fs50 / 2, that is \fs25.
        controls += "\\fs" + std::to_string(long(std::lround(size * 2)));
        if (a.font && a.font->isBold()) controls += "\\b";
        if (a.font && a.font->isItalic()) controls += "\\i";
        if (a.foregroundColor && !a.foregroundColor->isPattern()) {
            const Color& c = *a.foregroundColor;
            const double red = c.redComponent();
            // A gray's single level serves all three channels.
            const double green = c.isGray() ? red : c.greenComponent();
            const double blue = c.isGray() ? red : c.blueComponent();
            const std::string entry = "\\red" + std::to_string(channel(red)) + "\\green" +
                                      std::to_string(channel(green)) + "\\blue" +
                                      std::to_string(channel(blue));
            // Shifted by one because entry 0 of the colour table is the automatic colour.
            controls += "\\cf" + std::to_string(indexIn(colors, entry) + 1);
        }
        if (a.underlineStyle && *a.underlineStyle != 0) controls += "\\ul";
        if (a.strikethroughStyle && *a.strikethroughStyle != 0) controls += "\\strike";
        // Written for each run, left included, since \plain resets character formatting but not
        // the paragraph's alignment.
        controls += alignmentWord(a.paragraphStyle ? a.paragraphStyle->alignment : TextAlignment::Natural);
        // The space ends the last control word and is not shown as text.
        pieces.push_back({controls + " ", run.range});
    }

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i)
        out += "\\f" + std::to_string(i) + "\\fnil\\fcharset0 " + fonts[i] + ";";
    // The lone semicolon is the empty entry 0.
    out += "}\n{\\colortbl;";
    for (const auto& entry : colors) out += entry + ";";
    out += "}\n\\pard";
    for (const auto& piece : pieces) {
        out += piece.controls;
        appendCharacters(out, text.utf16(), piece.range);
    }
    out += "}";
    return out;
}

Data rtfData(const AttributedString& text) {
    const std::string rtf = rtfText(text);
    return Data(rtf.begin(), rtf.end());
}

}  // namespace plat
