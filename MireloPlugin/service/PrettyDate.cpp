#include "service/PrettyDate.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

#include "clock/Clock.h"
#include "utilities/DateUtils.h"

namespace mirelo {

namespace {

// The thread's formatter for local display. The shared per-thread formatter stays in GMT: other
// users of it write service timestamps and must not inherit the user's zone.
class LocalDisplayFormatter {
public:
    std::string format(const plat::Date& date, const char* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        if (!format_ || pattern_ != pattern) {
            // Same locale as the shared formatter, so month names read alike.
            format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale("UTC"),
                                                              status);
            if (U_FAILURE(status)) {
                format_.reset();
                return "N/A";
            }
            pattern_ = pattern;
        }
        // The zone is read each time: the user may change it while the program runs.
        format_->adoptTimeZone(icu::TimeZone::createDefault());
        icu::UnicodeString out;
        format_->format(date.secondsSince1970 * 1000.0, out);
        std::string text;
        out.toUTF8String(text);
        return text;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> format_;
    std::string pattern_;
};

}  // namespace

std::string prettyDate(const std::optional<std::string>& text, bool isShort, bool relative) {
    if (!text) return "N/A";
    auto date = dateFromServerString(text);
    if (!date) return "N/A";
    if (relative && plat::clock().now() - date->secondsSince1970 < 60.0)
        if (auto text = relativeTimeText(*date)) return *text;
    thread_local LocalDisplayFormatter formatter;
    return formatter.format(*date, isShort ? "MM/dd/yy" : "MMM dd, hh:mm:ss a");
}

}  // namespace mirelo
