/*
 * Checks how a colour is written as hex, CSS and code text, how it is decoded, how it becomes
 * platform colours, and how its numbers are formatted. Much of this depends on state outside the
 * colour: ICU's default locale and the stored code notation. Small scope objects change that state
 * for one test and put it back or clear it at the end. A formatter keeps the locale it was made
 * with, so a test sets the locale before it makes its colours. The last tests pin down which
 * colours and threads share a formatter.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <thread>
#include <vector>

#include "foundation/Json.h"
#include "model/ModelRuntime.h"
#include "model/RGBAColorModel.h"
#include "runtime/KeyValue.h"
#include "runtime/Runtime.h"
#include "utilities/defaults/OrveltUserDefaults.h"

using namespace mirelo;

namespace {

// Switches ICU's default locale for the lifetime of the object. That default belongs to the whole
// process, so other threads see the change as well.
class LocaleScope {
public:
    // The old default is saved in the initializer, before the body replaces it; the destructor
    // depends on that order.
    explicit LocaleScope(const char* name) : previous_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    ~LocaleScope() { set(previous_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous_;
};

// Stores a code notation in the user defaults while it lives. The destructor writes an empty value
// and not the earlier one, so the tests assume that none was stored before, and nested scopes
// would not restore the outer notation.
class NotationScope {
public:
    explicit NotationScope(plat::Value stored) { OrveltUserDefaults::standard().set(stored, "codeNotation"); }
    ~NotationScope() { OrveltUserDefaults::standard().set(plat::Value(), "codeNotation"); }
};

// The text must be valid JSON, as the parse result is used unchecked.
RGBAColorModelPtr decodedColorModel(const char* json) {
    auto value = plat::json::parse(json);
    return RGBAColorModel::fromJSON(value->as_object());
}

TEST(RGBAColorModel, RenderingsOfOneColour) {
    LocaleScope english("en_US");
    // The green of 128.5 shows which renderings round and which cut off: the hex and rgba forms
    // give 129, hex 81, while the Swift and Objective-C forms give 128. An alpha of 0.5 is 127.5
    // out of 255 and is cut to 127, hex 7F.
    auto c = RGBAColorModel::make(255, 128.5, 0, 0.5);
    EXPECT_EQ(c->hexCode(), "#ff8100");
    EXPECT_EQ(c->rgbaString(), "rgba(255, 129, 0, 0.5)");
    EXPECT_EQ(c->getColorHexString(), "#FF81007F");
    EXPECT_EQ(c->swiftCode(), "UIColor(red: 255/255.0, green: 128/255.0, blue: 0/255.0, alpha: 0.5)");
    EXPECT_EQ(c->objcCode(), "[UIColor colorWithRed: 255/255.0 green: 128/255.0 blue: 0/255.0 alpha: 0.5]");
    EXPECT_EQ(c->cgColorSwiftString(), c->swiftCode() + ".CGColor");
    EXPECT_EQ(c->cgColorSwift3String(), c->swiftCode() + ".cgColor");
    // The plain hex code has no room for alpha, so the hex mode appends it as a number.
    EXPECT_EQ(c->colorValueString(MireloColorMode::hex), "#ff8100, 0.5");
    EXPECT_EQ(c->colorValueString(MireloColorMode::rgba), c->rgbaString());
}

TEST(RGBAColorModel, DecodingDefaults) {
    LocaleScope english("en_US");
    for (const char* json : {"{}", R"({"other": 1})"}) {
        auto c = decodedColorModel(json);
        EXPECT_EQ(c->hexCode(), "#000000");
        EXPECT_EQ(c->rgbaString(), "rgba(0, 0, 0, 1.0)");
        EXPECT_EQ(c->getColorHexString(), "#000000FF");
        // The alpha reads "1" here but "1.0" in the rgba form, so the two go through different
        // number formats.
        EXPECT_EQ(c->colorValueString(MireloColorMode::hex), "#000000, 1");
    }
    EXPECT_EQ(RGBAColorModel::fromJSON(nullptr)->rgbaString(), "rgba(0, 0, 0, 1.0)");
    EXPECT_EQ(decodedColorModel(R"({"alpha": 0.25})")->rgbaString(), "rgba(0, 0, 0, 0.25)");
    // Components are read leniently: numeric text counts as its number, true as 1, and null like a
    // missing key.
    EXPECT_EQ(decodedColorModel(R"({"red": "255", "green": true, "blue": null})")->rgbaString(), "rgba(255, 1, 0, 1.0)");
}

TEST(RGBAColorModel, NumberForms) {
    struct Case {
        double component, alpha;
        const char *hex, *rgba, *swift;
    };
    // Each row gives one value to all three components. The hex form limits them to 0 to 255, so
    // 300 becomes ff and -4 becomes 00, while the other forms keep the whole number and stop only
    // at the 64-bit limit, as 1e300 shows. Not-a-number becomes 0. Alpha is rounded to two places
    // in the rgba form, so 0.999 reads 1.0, but the Swift form keeps it in full.
    const Case cases[] = {
        {127.5, 1, "#808080", "rgba(128, 128, 128, 1.0)", "UIColor(red: 127/255.0, green: 127/255.0, blue: 127/255.0, alpha: 1.0)"},
        {0, 0.999, "#000000", "rgba(0, 0, 0, 1.0)", "UIColor(red: 0/255.0, green: 0/255.0, blue: 0/255.0, alpha: 0.999)"},
        {0, 0.333, "#000000", "rgba(0, 0, 0, 0.33)", "UIColor(red: 0/255.0, green: 0/255.0, blue: 0/255.0, alpha: 0.333)"},
        {300, 1, "#ffffff", "rgba(300, 300, 300, 1.0)", "UIColor(red: 300/255.0, green: 300/255.0, blue: 300/255.0, alpha: 1.0)"},
        {-4, 1, "#000000", "rgba(-4, -4, -4, 1.0)", "UIColor(red: -4/255.0, green: -4/255.0, blue: -4/255.0, alpha: 1.0)"},
        {1e300, 1, "#ffffff", "rgba(9223372036854775807, 9223372036854775807, 9223372036854775807, 1.0)",
         "UIColor(red: 9223372036854775807/255.0, green: 9223372036854775807/255.0, blue: 9223372036854775807/255.0, alpha: 1.0)"},
        {NAN, 1, "#000000", "rgba(0, 0, 0, 1.0)", "UIColor(red: 0/255.0, green: 0/255.0, blue: 0/255.0, alpha: 1.0)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.component);
        auto c = RGBAColorModel::make(k.component, k.component, k.component, k.alpha);
        EXPECT_EQ(c->hexCode(), k.hex);
        EXPECT_EQ(c->rgbaString(), k.rgba);
        EXPECT_EQ(c->swiftCode(), k.swift);
    }
    // Alpha is limited before it is turned into a byte, so huge and negative values give FF and 00
    // and do not wrap round.
    EXPECT_EQ(RGBAColorModel::make(0, 0, 0, 1e300)->getColorHexString(), "#000000FF");
    EXPECT_EQ(RGBAColorModel::make(0, 0, 0, -1)->getColorHexString(), "#00000000");
}

TEST(RGBAColorModel, AlphaFollowsTheUsersLocale) {
    LocaleScope german("de_DE");
    // Only the decimal mark changes with the locale; the separator between the hex code and the
    // alpha remains a comma and a space.
    EXPECT_EQ(RGBAColorModel::make(0, 0, 0, 0.5)->colorValueString(MireloColorMode::hex), "#000000, 0,5");
}

TEST(RGBAColorModel, NiceColorStringFollowsTheStoredNotation) {
    auto c = RGBAColorModel::make(1, 2, 3, 1);
    // With no notation stored the result is Swift code, so this line has to run before the scopes
    // below.
    EXPECT_EQ(c->getNiceColorString(), c->swiftCode());
    {
        NotationScope objc("Obj-C");
        EXPECT_EQ(c->getNiceColorString(), c->objcCode());
    }
    {
        // Unknown text is treated like "Obj-C", not like a missing setting.
        NotationScope other("Kotlin");
        EXPECT_EQ(c->getNiceColorString(), c->objcCode());
    }
    {
        // A stored value that is not text counts as no setting at all and gives Swift again.
        NotationScope notText(plat::Value(7));
        EXPECT_EQ(c->getNiceColorString(), c->swiftCode());
    }
}

TEST(RGBAColorModel, PlatformColoursCarryTheirSpace) {
    // The components are divided by 255, so 51 becomes 0.2 and 255 becomes 1, while alpha passes
    // through unchanged.
    auto c = RGBAColorModel::make(255, 51, 0, 0.5);
    struct Case {
        plat::Color color;
        plat::ColorSpace space;
    };
    for (const auto& k : {Case{c->nsColor(), plat::ColorSpace::GenericRGB}, Case{c->cgColor(), plat::ColorSpace::GenericRGB},
                          Case{c->deviceColor(), plat::ColorSpace::DeviceRGB},
                          Case{c->calibratedColor(), plat::ColorSpace::CalibratedRGB}}) {
        EXPECT_EQ(k.color.space(), k.space);
        EXPECT_DOUBLE_EQ(k.color.redComponent(), 1);
        EXPECT_DOUBLE_EQ(k.color.greenComponent(), 0.2);
        EXPECT_DOUBLE_EQ(k.color.alphaComponent(), 0.5);
    }
}

TEST(RGBAColorModel, NamesReadByKeyValueAccess) {
    LocaleScope english("en_US");
    auto c = RGBAColorModel::make(255, 128.5, 0, 0.5);
    // Writing through the key changes the field itself, so the texts gathered below are already
    // rendered with an alpha of 0.25.
    plat::runtime::setValueForKey(*c, plat::Value(0.25), "alpha");
    EXPECT_EQ(c->alpha, 0.25);
    const std::pair<const char*, std::string> texts[] = {
        {"hexCode", c->hexCode()},        {"rgbaString", c->rgbaString()},
        {"swiftCode", c->swiftCode()},    {"objcCode", c->objcCode()},
        {"cgColorSwiftString", c->cgColorSwiftString()}, {"cgColorSwift3String", c->cgColorSwift3String()},
        {"getColorHexString", c->getColorHexString()},   {"getNiceColorString", c->getNiceColorString()},
    };
    for (const auto& [key, expected] : texts) {
        auto v = plat::runtime::valueForKey(*c, key);
        ASSERT_TRUE(v.string()) << key;
        EXPECT_EQ(*v.string(), expected) << key;
    }
    EXPECT_EQ(*plat::runtime::valueForKey(*c, "red").number(), 255);
    // Methods can be called by name too. The alpha byte is 0.25 * 255 = 63.75, cut to 63, which is
    // 3F.
    EXPECT_EQ(plat::runtime::perform(*c, "getColorHexString"), plat::Value("#FF81003F"));
    auto ns = unboxed<plat::Color>(plat::runtime::valueForKey(*c, "nsColor"));
    ASSERT_TRUE(ns);
    EXPECT_EQ(*ns, c->nsColor());
    // For these only the presence of a boxed object is checked, not its contents.
    for (const char* key : {"cgColor", "deviceColor", "calibratedColor", "numberFormatter"}) {
        EXPECT_TRUE(plat::runtime::valueForKey(*c, key).object()) << key;
    }
}

TEST(DecimalFormatter, KeepsAtMostItsFractionDigitsInItsLocale) {
    struct Case {
        const char* locale;
        int digits;
        double value;
        const char* text;
    };
    // The digit count is an upper limit, so 17 gets no trailing zero and 14.5 stays as it is with
    // two digits. Halves go to the even neighbour, as 2.5 without fraction digits gives 2; the
    // colour's own rounding differs, turning 128.5 into 129.
    for (const Case& c : std::vector<Case>{{"en_US", 1, 17, "17"},
                                           {"en_US", 1, 14.56, "14.6"},
                                           {"en_US", 2, 14.5, "14.5"},
                                           {"en_US", 2, 1.256, "1.26"},
                                           {"en_US", 2, 1.245, "1.24"},  // halves to the even digit
                                           {"de_DE", 2, 1.25, "1,25"},
                                           {"en_US", 0, 2.5, "2"},
                                           {"en_US", 40, 0.5, "0.5"}}) {
        DecimalFormatter formatter(c.locale, c.digits);
        EXPECT_EQ(formatter.stringFromNumber(c.value), c.text) << c.locale << " " << c.digits << " " << c.value;
    }
    // One digit is the default, and requests above 15 are lowered to 15.
    EXPECT_EQ(DecimalFormatter("en_US").maximumFractionDigits(), 1);
    EXPECT_EQ(DecimalFormatter("en_US", 40).maximumFractionDigits(), 15);
}

TEST(RGBAColorModel, FormatterIsSharedPerThread) {
    auto a = RGBAColorModel::make(0, 0, 0, 1);
    auto b = RGBAColorModel::make(0, 0, 0, 1);
    // The pointers are compared, not the contents: two separate colours must hold the very same
    // formatter.
    EXPECT_EQ(a->numberFormatter(), b->numberFormatter());
    EXPECT_EQ(a->numberFormatter(), DecimalFormatter::forCurrentThread());

    // One per digit count: each keeps its own.
    auto two = DecimalFormatter::forCurrentThread(2);
    EXPECT_EQ(two, DecimalFormatter::forCurrentThread(2));
    EXPECT_NE(two, a->numberFormatter());
    EXPECT_EQ(two->maximumFractionDigits(), 2);
    // The count is limited before the lookup, so 40 and 15 lead to one shared formatter, and -3 is
    // taken as 0.
    EXPECT_EQ(DecimalFormatter::forCurrentThread(40), DecimalFormatter::forCurrentThread(15));
    EXPECT_EQ(DecimalFormatter::forCurrentThread(-3)->maximumFractionDigits(), 0);
    std::shared_ptr<DecimalFormatter> other;
    // The join makes the other thread's result visible before the comparison. Both pointers are
    // still held there, so the two formatters cannot share an address by reuse.
    std::thread([&] { other = DecimalFormatter::forCurrentThread(2); }).join();
    EXPECT_NE(other, two) << "another thread has its own";
}

// A decoder pins its thread's formatter for the colours it makes: they take the one the first of
// them found, the user's locale changing meanwhile or not, on its thread only; a colour made once
// the pin is gone asks again.
TEST(RGBAColorModel, ColoursMadeWhileTheFormatterIsPinnedShareIt) {
    // The locale changes in the middle of this test, so it is saved and restored by hand.
    const icu::Locale locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    std::shared_ptr<DecimalFormatter> first, later, inNested, onOtherThread;
    {
        const DecimalFormatter::ThreadPin pin;
        first = RGBAColorModel::make(0, 0, 0, 1)->numberFormatter();
        icu::Locale::setDefault(icu::Locale("de_DE"), status);
        // The default is German by now, but the pin still hands out the English formatter that the
        // first colour found.
        later = RGBAColorModel::make(0, 0, 0, 1)->numberFormatter();
        {
            // An inner pin starts empty and does not inherit the outer one, so its first colour
            // picks up the German default.
            const DecimalFormatter::ThreadPin nested;
            inNested = RGBAColorModel::make(1, 1, 1, 1)->numberFormatter();
        }
        // The pin belongs to the thread that made it, so a colour made here sees the current
        // default.
        std::thread([&] { onOtherThread = RGBAColorModel::make(0, 0, 0, 1)->numberFormatter(); }).join();
    }
    const auto after = RGBAColorModel::make(0, 0, 0, 1)->numberFormatter();
    // The restore comes ahead of the assertions, because a failed ASSERT leaves the function and
    // would otherwise leave German set for later tests.
    icu::Locale::setDefault(locale, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(first->localeName(), "en_US");
    EXPECT_EQ(later, first);
    EXPECT_EQ(inNested->localeName(), "de_DE") << "a pin of its own asks when its first colour is made";
    EXPECT_EQ(onOtherThread->localeName(), "de_DE");
    EXPECT_EQ(after->localeName(), "de_DE");
}

}  // namespace
