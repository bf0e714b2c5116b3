/*
 * Holds a colour as red, green and blue on a 0 to 255 scale plus an alpha from 0 to 1, and writes
 * it as hex, rgba, Swift and Objective-C text or as platform colours. Components are stored as
 * given, without clamping; each output rounds, truncates or clamps in its own way, so two texts of
 * one colour can differ by a step. Every colour also carries a locale-aware formatter for its
 * alpha, shared per thread, and a ThreadPin spares the lookup of it while many colours are made.
 */
#include "model/RGBAColorModel.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/CodeGeneration.h"
#include "model/LayerSlab.h"
#include "model/ModelRuntime.h"
#include "model/ValueReadings.h"

namespace mirelo {

// ---- Number texts ----

double roundedToHundredths(double value) { return std::round(value * 100) / 100; }

namespace {

// Gives the shortest digits that read back as the same value, with a fraction even for whole
// numbers: 1 becomes "1.0" and 0.5 stays "0.5". Magnitudes below 0.0001 or above the limit take
// exponent form, as 0.00005 gives "5e-05". NaN and the infinities are answered first with fixed
// words.
template <class F>
std::string shortestTextOf(F value, F exponentAbove) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    const F magnitude = std::fabs(value);
    // Zero lies below 0.0001 too, so it is excluded to come out as "0.0".
    const bool exponent = magnitude != 0 && (magnitude < F(1e-4) || magnitude > exponentAbove);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (!exponent && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Casting a double outside the 64-bit range is undefined, so those values are caught first and NaN
// becomes 0. The upper test is >= 2^63 because INT64_MAX has no exact double; -2^63 has one and
// may go through the cast.
std::int64_t saturated(double whole) {
    if (std::isnan(whole)) return 0;
    if (whole >= 9223372036854775808.0) return INT64_MAX;
    if (whole < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(whole);
}

// Keeps a component within two hex digits: 300 gives 255 and -4 gives 0.
int hexByte(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, 255)); }

}  // namespace

// The limits are 2^25 for float and 2^54 for double; a value exactly at the limit is still written
// without an exponent.
std::string shortestText(float value) { return shortestTextOf(value, 0x1.0p25f); }
std::string shortestText(double value) { return shortestTextOf(value, 0x1.0p54); }
// Halves round away from zero, so 2.5 gives 3, whereas truncatedInteger cuts 2.9 to 2.
std::int64_t roundedInteger(double value) { return saturated(std::round(value)); }
std::int64_t truncatedInteger(double value) { return saturated(std::trunc(value)); }

// ---- The alpha formatter ----

struct DecimalFormatter::Impl {
    icu::number::LocalizedNumberFormatter formatter;
};

// Writes no padding zeros and rounds halves to the even digit: with two digits 0.5 stays at one
// decimal and 0.125 becomes 0.12. The decimal separator follows the locale. The digit limit is
// clamped before ICU gets it.
DecimalFormatter::DecimalFormatter(std::string localeName, int maximumFractionDigits)
    : locale_(std::move(localeName)), maximumFractionDigits_(std::clamp(maximumFractionDigits, 0, kMostFractionDigits)) {
    impl_ = std::make_unique<Impl>(Impl{icu::number::NumberFormatter::withLocale(icu::Locale(locale_.c_str()))
                                            .precision(icu::number::Precision::minMaxFraction(0, maximumFractionDigits_))
                                            .roundingMode(UNUM_ROUND_HALFEVEN)});
}

// Defaulted here, after Impl is defined, so that impl_ is destroyed with the whole type known.
DecimalFormatter::~DecimalFormatter() = default;

// Keeps one formatter per digit count in each thread, so no lock is needed. The clamped digit
// count is the array index, which is why the array has one slot more than the largest count.
std::shared_ptr<DecimalFormatter> DecimalFormatter::forCurrentThread(int maximumFractionDigits) {
    thread_local std::array<std::shared_ptr<DecimalFormatter>, kMostFractionDigits + 1> formatters;
    const int digits = std::clamp(maximumFractionDigits, 0, kMostFractionDigits);
    auto& formatter = formatters[std::size_t(digits)];
    const char* current = icu::Locale::getDefault().getName();
    // The default locale can change while the program runs, so its name is compared on every call
    // and a stale formatter replaced. Colours that hold the old one keep it alive and go on using
    // it.
    if (!formatter || formatter->localeName() != current) formatter = std::make_shared<DecimalFormatter>(current, digits);
    return formatter;
}

namespace {
// Read at every colour made: in place, as the slab's current one (LayerSlab.h).
[[gnu::tls_model("initial-exec")]] constinit thread_local DecimalFormatter::ThreadPin* pinnedFormatter = nullptr;
}  // namespace

// While a pin exists, colours made on its thread share the formatter the first of them fetched,
// without comparing locales again; a locale change shows once the pin is gone. Pins nest by
// remembering the outer one, so they must end in reverse order and on the thread that made them.
DecimalFormatter::ThreadPin::ThreadPin() : outer_(pinnedFormatter) {
    pinnedFormatter = this;
}

DecimalFormatter::ThreadPin::~ThreadPin() { pinnedFormatter = outer_; }

// Nothing when ICU reports a failure in formatting or in producing the text; colorValueString then
// writes the alpha itself.
std::optional<std::string> DecimalFormatter::stringFromNumber(double value) const {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = impl_->formatter.formatDouble(value, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// ---- The colour ----

namespace {

// Registers the names once, on the first colour made. Colours and their formatter are handed out
// as objects, the plat::Color values boxed.
void registerRGBAColorModelNames() {
    static const bool registered = [] {
        using C = RGBAColorModel;
        const std::string n = C::kClassName;
        kv::field(n, "red", &C::red);
        kv::field(n, "green", &C::green);
        kv::field(n, "blue", &C::blue);
        kv::field(n, "alpha", &C::alpha);
        kv::reader<C>(n, "hexCode", [](const C& c) { return c.hexCode(); });
        kv::reader<C>(n, "rgbaString", [](const C& c) { return c.rgbaString(); });
        kv::reader<C>(n, "nsColor", [](const C& c) { return boxed(c.nsColor()); });
        kv::reader<C>(n, "cgColor", [](const C& c) { return boxed(c.cgColor()); });
        kv::reader<C>(n, "deviceColor", [](const C& c) { return boxed(c.deviceColor()); });
        kv::reader<C>(n, "calibratedColor", [](const C& c) { return boxed(c.calibratedColor()); });
        kv::reader<C>(n, "swiftCode", [](const C& c) { return c.swiftCode(); });
        kv::reader<C>(n, "objcCode", [](const C& c) { return c.objcCode(); });
        kv::reader<C>(n, "cgColorSwiftString", [](const C& c) { return c.cgColorSwiftString(); });
        kv::reader<C>(n, "cgColorSwift3String", [](const C& c) { return c.cgColorSwift3String(); });
        kv::reader<C>(n, "numberFormatter", [](const C& c) { return c.numberFormatter(); });
        kv::method<C>(n, "getColorHexString", [](const C& c) { return c.getColorHexString(); });
        kv::method<C>(n, "getNiceColorString", [](const C& c) { return c.getNiceColorString(); });
        return true;
    }();
    (void)registered;
}

}  // namespace

// Absent components default to opaque black: 0 for the three colours, 1 for alpha. The formatter
// comes from the thread's cache without a pin, from the pin if it has one already, and otherwise
// from the cache, after which the pin keeps it for the next colour.
RGBAColorModel::RGBAColorModel(std::optional<double> r, std::optional<double> g, std::optional<double> b,
                               std::optional<double> a)
    : numberFormatter_(!pinnedFormatter                ? DecimalFormatter::forCurrentThread()
                       : pinnedFormatter->formatter_ ? pinnedFormatter->formatter_
                                                     : (pinnedFormatter->formatter_ = DecimalFormatter::forCurrentThread())) {
    registerRGBAColorModelNames();
    red = r.value_or(0);
    green = g.value_or(0);
    blue = b.value_or(0);
    alpha = a.value_or(1);
}

std::shared_ptr<RGBAColorModel> RGBAColorModel::make(std::optional<double> r, std::optional<double> g,
                                                     std::optional<double> b, std::optional<double> a) {
    return LayerSlab::makeShared<RGBAColorModel>(r, g, b, a);
}

template <class Source>
std::shared_ptr<RGBAColorModel> RGBAColorModel::decode(Source json) {
    // One pass over the members (nearly every colour holds the four and nothing else) rather than a
    // lookup of each; a key read again sets its component again, its last value the one kept.
    std::optional<double> red, green, blue, alpha;
    readings::forEachMember(json, [&](std::string_view key, auto value) {
        std::optional<double>* component = nullptr;
        // The key's length picks the candidate names, so each key is compared with two names at
        // most and other lengths with none.
        switch (key.size()) {
            case 3: component = key == "red" ? &red : nullptr; break;
            case 4: component = key == "blue" ? &blue : nullptr; break;
            case 5: component = key == "green" ? &green : key == "alpha" ? &alpha : nullptr; break;
            default: break;
        }
        // A component whose key never occurs stays absent, and make gives it the default; a key
        // that does occur sets it, whatever its value.
        if (component) *component = readings::numberOrZero(value);
    });
    return make(red, green, blue, alpha);
}

template std::shared_ptr<RGBAColorModel> RGBAColorModel::decode(const boost::json::object*);
template std::shared_ptr<RGBAColorModel> RGBAColorModel::decode(const IndexedValue*);
std::shared_ptr<RGBAColorModel> RGBAColorModel::fromJSON(const boost::json::object* json) { return decode(json); }

// Rounds, then clamps, and leaves alpha out: 254.6, 128 and 300 give "#ff80ff".
std::string RGBAColorModel::hexCode() const {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", hexByte(roundedInteger(red)), hexByte(roundedInteger(green)),
                  hexByte(roundedInteger(blue)));
    return text;
}

// Rounds the components but does not clamp them, so 300 is printed as 300. Alpha is cut to two
// decimals: 0.333 gives 0.33, and 1 gives 1.0.
std::string RGBAColorModel::rgbaString() const {
    return "rgba(" + std::to_string(roundedInteger(red)) + ", " + std::to_string(roundedInteger(green)) + ", " +
           std::to_string(roundedInteger(blue)) + ", " +
           shortestText(static_cast<float>(roundedToHundredths(alpha))) + ")";
}

// Upper case, with alpha as the fourth byte. Alpha is truncated rather than rounded: 0.5 * 255 =
// 127.5 gives 7F, not 80.
std::string RGBAColorModel::getColorHexString() const {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", hexByte(roundedInteger(red)),
                  hexByte(roundedInteger(green)), hexByte(roundedInteger(blue)),
                  hexByte(truncatedInteger(alpha * 255)));
    return text;
}

plat::Color RGBAColorModel::nsColor() const { return plat::Color::genericRGB(red / 255, green / 255, blue / 255, alpha); }
plat::Color RGBAColorModel::cgColor() const { return nsColor(); }
plat::Color RGBAColorModel::deviceColor() const {
    return plat::Color::deviceRGB(red / 255, green / 255, blue / 255, alpha);
}
// The variant generateAttributedString uses for the text colour.
plat::Color RGBAColorModel::calibratedColor() const {
    return plat::Color::calibratedRGB(red / 255, green / 255, blue / 255, alpha);
}

// Components are truncated here, unlike in hexCode: a red of 127.9 is 127/255.0 in this text and
// 80, that is 128, in the hex one. Alpha keeps its full precision.
std::string RGBAColorModel::swiftCode() const {
    return "UIColor(red: " + std::to_string(truncatedInteger(red)) + "/255.0, green: " +
           std::to_string(truncatedInteger(green)) + "/255.0, blue: " + std::to_string(truncatedInteger(blue)) +
           "/255.0, alpha: " + shortestText(alpha) + ")";
}

std::string RGBAColorModel::objcCode() const {
    return "[UIColor colorWithRed: " + std::to_string(truncatedInteger(red)) + "/255.0 green: " +
           std::to_string(truncatedInteger(green)) + "/255.0 blue: " + std::to_string(truncatedInteger(blue)) +
           "/255.0 alpha: " + shortestText(alpha) + "]";
}

// The two texts differ just in the property's spelling, which Swift 3 changed to lower camel case.
std::string RGBAColorModel::cgColorSwiftString() const { return swiftCode() + ".CGColor"; }
std::string RGBAColorModel::cgColorSwift3String() const { return swiftCode() + ".cgColor"; }

// Reads the current notation on each call, so the text follows a change of it.
std::string RGBAColorModel::getNiceColorString() const {
    return codeNotation() == CodeNotation::swift ? swiftCode() : objcCode();
}

// Modes other than rgba give the hex code and the alpha in the locale's format, such as "#ff8000,
// 0.5". Without a formatter, or when it fails, alpha is written with one decimal.
std::string RGBAColorModel::colorValueString(MireloColorMode mode) const {
    if (mode == MireloColorMode::rgba) return rgbaString();
    std::optional<std::string> alphaText = numberFormatter_ ? numberFormatter_->stringFromNumber(alpha) : std::nullopt;
    if (!alphaText) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", alpha);
        alphaText = text;
    }
    return hexCode() + ", " + *alphaText;
}

}  // namespace mirelo
