/*
 * Parses and writes dates through ICU and words the age of a date. dateFromServerString takes the
 * calling thread's formatter out of that thread's dictionary, sets its pattern and parses with it.
 * Because other code on the thread may use the same formatter, a pattern left from an earlier call
 * cannot be relied on. relativeTimeText uses no formatter, just the clock and whole minutes.
 */
#include "utilities/DateUtils.h"

#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstdint>

#include "clock/Clock.h"

namespace mirelo {

namespace detail {
std::unordered_map<std::string, std::shared_ptr<void>>& threadDictionary() {
    // Each thread builds its own map on its first call, so no lock is needed. The reference must
    // not be passed to another thread.
    thread_local std::unordered_map<std::string, std::shared_ptr<void>> dictionary;
    return dictionary;
}
}  // namespace detail

struct DateFormatter::Impl {
    icu::Locale locale;
    icu::SimpleTimeZone zone;
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(const std::string& localeIdentifier, int secondsFromGMT)
    : impl_(new Impl{icu::Locale(localeIdentifier.c_str()), icu::SimpleTimeZone(secondsFromGMT * 1000, "GMT"),
                     nullptr}) {
    setDateFormat("");
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(const std::string& pattern) {
    // Makes setting the same pattern again cheap. The null test lets the constructor's empty
    // pattern through, which equals the initial format_.
    if (impl_->format && pattern == format_) return;
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), impl_->locale, status);
    // A failure leaves both the old formatter and format_ in place, so the two still agree.
    if (U_FAILURE(status)) return;
    format->setTimeZone(impl_->zone);
    // Strict parsing refuses out-of-range fields, such as month 13, instead of carrying them over.
    format->setLenient(false);
    impl_->format = std::move(format);
    format_ = pattern;
}

std::optional<plat::Date> DateFormatter::dateFromString(const std::string& text) const {
    // Dates come from outside (service replies, realtime frames). ICU's parser divides by zero on a
    // field of some forty digits or more (a signal, not an error), and no date field has more than
    // nine, nor a date more than a few dozen characters.
    constexpr std::size_t kMaxLength = 128;
    constexpr int kMaxDigits = 9;
    if (!impl_->format || text.empty() || text.size() > kMaxLength) return std::nullopt;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    int digits = 0;
    for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
        // Any non-digit restarts the count, so "2024-01-15" peaks at 4. Whole code points are
        // tested because u_isdigit also accepts digits outside ASCII.
        digits = u_isdigit(input.char32At(i)) ? digits + 1 : 0;
        if (digits > kMaxDigits) return std::nullopt;
    }
    icu::ParsePosition position(0);
    UDate millis = impl_->format->parse(input, position);
    // The returned value cannot signal failure, since 0 is also a real date. The position tells
    // instead, and it must have reached the end, which refuses trailing text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return plat::Date{millis / 1000.0};
}

std::string DateFormatter::stringFromDate(const plat::Date& date) const {
    if (!impl_->format) return {};
    icu::UnicodeString out;
    impl_->format->format(date.secondsSince1970 * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::shared_ptr<DateFormatter> threadLocalDateFormatter() {
    return cachedThreadLocalObjectWithKey<DateFormatter>(
        "OrveltThreadLocalDateFormatter", [] { return std::make_shared<DateFormatter>("UTC", 0); });
}

std::optional<plat::Date> dateFromServerString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto formatter = threadLocalDateFormatter();
    // Costs one string comparison when the pattern is already set.
    formatter->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSSz");
    return formatter->dateFromString(*text);
}

std::optional<std::string> relativeTimeText(const plat::Date& date) {
    double seconds = std::fabs(plat::clock().now() - date.secondsSince1970);
    if (seconds < 60.0) return "just now";
    // Minutes must fit the integer they are counted in; NaN and infinity never do.
    if (!(seconds / 60.0 < 0x1p62)) return std::nullopt;
    // In minutes: 24 hours, 30 days and 12 such months. The months branch thus ends at 11, as
    // 518399 / 43200 rounds down to 11.
    constexpr std::int64_t kDay = 1440, kMonth = 43200, kYear = 518400;
    auto minutes = static_cast<std::int64_t>(std::floor(seconds / 60.0));
    if (minutes < 60) return std::to_string(minutes) + " minutes ago";
    if (minutes < kDay) return std::to_string(minutes / 60) + " hours ago";
    // Goes by elapsed time, not the calendar: 1500 minutes is "Yesterday", while 23 hours stays in
    // hours even across midnight.
    if (minutes < 2 * kDay) return "Yesterday";
    if (minutes < kMonth) return std::to_string(minutes / kDay) + " days ago";
    if (minutes < 2 * kMonth) return "Last month";
    if (minutes < kYear) return std::to_string(minutes / kMonth) + " months ago";
    if (minutes < 2 * kYear) return "Last year";
    return std::to_string(minutes / kYear) + " years ago";
}

}  // namespace mirelo
