#pragma once
// The one colour value of the design model, and the exact texts that show or copy it.
#include <boost/json.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "graphics/Color.h"
#include "model/ColorItem.h"

namespace mirelo {

struct IndexedValue;

// ---- Number texts shared by the model's renderings ----

// Half away from zero to two decimals.
double roundedToHundredths(double value);
// Shortest text that reads back to the same float (double), with at least one fraction digit in
// plain notation: 12 gives 12.0. Very large or small magnitudes take the exponent form
// ("1e-05"), as the platform's own number description does.
std::string shortestText(float value);
std::string shortestText(double value);
// Whole numbers that never overflow: NaN gives 0, values beyond the 64-bit range saturate.
std::int64_t roundedInteger(double value);
std::int64_t truncatedInteger(double value);

// Decimal style, 0 to `maximumFractionDigits` (1 unless given) fraction digits, in a locale.
// forCurrentThread: the user's locale, one per thread and digit count, shared; remade when the
// default locale changes.
class DecimalFormatter : public plat::Object {
public:
    static constexpr int kMostFractionDigits = 15;
    static std::shared_ptr<DecimalFormatter> forCurrentThread(int maximumFractionDigits = 1);
    std::string className() const override { return "NSNumberFormatter"; }
    std::optional<std::string> stringFromNumber(double value) const;
    const std::string& localeName() const { return locale_; }
    int maximumFractionDigits() const { return maximumFractionDigits_; }

    explicit DecimalFormatter(std::string localeName, int maximumFractionDigits = 1);
    ~DecimalFormatter() override;

    // While one lives on a thread, a colour made there takes the formatter the first colour made
    // under it found rather than asking for the default locale again: a decoder makes a colour for
    // every fill, stop, shadow and text run, and each asking takes ICU's lock. A decoded tree reads
    // one locale. Nothing is asked before a colour is made: a design without colours makes no
    // formatter (ICU's number formatting data is about a megabyte the first time).
    class ThreadPin {
    public:
        ThreadPin();
        ~ThreadPin();
        ThreadPin(const ThreadPin&) = delete;
        ThreadPin& operator=(const ThreadPin&) = delete;

    private:
        friend class RGBAColorModel;
        std::shared_ptr<DecimalFormatter> formatter_;
        ThreadPin* outer_;
    };

private:
    struct Impl;
    std::string locale_;
    int maximumFractionDigits_;
    std::unique_ptr<Impl> impl_;
};

class RGBAColorModel : public plat::Object {
public:
    static constexpr const char* kClassName = "RGBAColorModel";
    // A missing red, green or blue is 0; a missing alpha is 1. Values are kept as given.
    RGBAColorModel(std::optional<double> red, std::optional<double> green, std::optional<double> blue,
                   std::optional<double> alpha);
    static std::shared_ptr<RGBAColorModel> make(std::optional<double> red, std::optional<double> green,
                                                std::optional<double> blue, std::optional<double> alpha);
    // "red", "green", "blue", "alpha" read as number or 0 when present; no object is black.
    static std::shared_ptr<RGBAColorModel> fromJSON(const boost::json::object* json);
    static std::shared_ptr<RGBAColorModel> fromJSON(const boost::json::object& json) { return fromJSON(&json); }
    // The same of either source of a design's objects: `const boost::json::object*` or the
    // `const IndexedValue*` the design decoder made from simdjson's index (made for those two).
    template <class Source>
    static std::shared_ptr<RGBAColorModel> decode(Source json);

    std::string className() const override { return kClassName; }

    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    const std::shared_ptr<DecimalFormatter>& numberFormatter() const { return numberFormatter_; }

    std::string hexCode() const;             // #ff8100
    std::string rgbaString() const;          // rgba(255, 129, 0, 0.5)
    std::string getColorHexString() const;   // #FF81007F
    plat::Color nsColor() const;             // generic RGB, components / 255
    plat::Color cgColor() const;             // the colour of nsColor
    plat::Color deviceColor() const;
    plat::Color calibratedColor() const;
    std::string swiftCode() const;           // UIColor(red: 255/255.0, ...)
    std::string objcCode() const;            // [UIColor colorWithRed: 255/255.0 ...]
    std::string cgColorSwiftString() const;  // swiftCode + ".CGColor"
    std::string cgColorSwift3String() const; // swiftCode + ".cgColor"
    // swiftCode for the Swift notation, objcCode otherwise.
    std::string getNiceColorString() const;
    std::string colorValueString(MireloColorMode mode) const;

private:
    std::shared_ptr<DecimalFormatter> numberFormatter_;
};

using RGBAColorModelPtr = std::shared_ptr<RGBAColorModel>;

}  // namespace mirelo
