/*
 * Checks the wording of relative times, the parsing of server timestamps and the formatter kept
 * for each thread. Relative times are counted from a manual clock that stands still, so the limits
 * between two wordings can be met to the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "clock/Clock.h"
#include "utilities/DateUtils.h"

using namespace mirelo;

TEST(DateUtils, RelativeTimeText) {
    plat::ManualClock::Scope clock;
    double now = clock->now();
    struct Case {
        double secondsBack;
        const char* text;
    };
    const double minute = 60, hour = 3600, day = 86400;
    // Units are cut, not rounded: 90 minutes are "1 hours". A month counts 30 days and a year 360,
    // so 359 days give 11 months and 360 give "Last year". The last case lies three hours ahead
    // and reads like three hours back, as the sign is dropped.
    for (const auto& c : {Case{59, "just now"}, Case{60, "1 minutes ago"}, Case{90 * minute, "1 hours ago"},
                          Case{23 * hour + 59 * minute, "23 hours ago"}, Case{24 * hour, "Yesterday"},
                          Case{48 * hour, "2 days ago"}, Case{29 * day + 23 * hour, "29 days ago"},
                          Case{30 * day, "Last month"}, Case{60 * day, "2 months ago"}, Case{359 * day, "11 months ago"},
                          Case{360 * day, "Last year"}, Case{720 * day, "2 years ago"}, Case{-3 * hour, "3 hours ago"}}) {
        EXPECT_EQ(relativeTimeText(plat::Date{now - c.secondsBack}), c.text) << c.secondsBack;
    }
}

TEST(DateUtils, RelativeTimeTextOfADateThatCannotBeCountedIsNothing) {
    plat::ManualClock::Scope clock;
    const double inf = INFINITY, nan = NAN;
    for (double date : {inf, -inf, nan, 1e300, -1e300})
        EXPECT_FALSE(relativeTimeText(plat::Date{date})) << date;
    // A huge distance that can still be counted gets its text: a million years of 360 days.
    EXPECT_EQ(relativeTimeText(plat::Date{clock->now() - 360.0 * 86400 * 1e6}), "1000000 years ago");
}

TEST(DateUtils, ServerTimestamps) {
    auto parsed = dateFromServerString(std::string("2019-05-20T10:11:12.345Z"));
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->secondsSince1970, 1558347072.345);
    // 12:11 at two hours ahead of GMT is the same instant as 10:11 in GMT, whichever way the
    // offset is spelled.
    for (const char* zone : {"+02:00", "+0200", "GMT+02:00"}) {
        auto shifted = dateFromServerString("2019-05-20T12:11:12.345" + std::string(zone));
        ASSERT_TRUE(shifted) << zone;
        EXPECT_DOUBLE_EQ(shifted->secondsSince1970, 1558347072.345) << zone;
    }
    // In turn: empty text, no zone, no fraction of a second, text after the zone, and a thirteenth
    // month.
    for (const char* bad : {"", "2019-05-20T10:11:12.345", "2019-05-20T10:11:12Z", "2019-05-20T10:11:12.345Z trailing",
                            "2019-13-20T10:11:12.345Z"}) {
        EXPECT_FALSE(dateFromServerString(std::string(bad))) << bad;
    }
    EXPECT_FALSE(dateFromServerString(std::nullopt));
    // ICU's parser stops the process with a division by zero on a field of forty digits or more.
    for (const std::string& bad : {"2019-05-20T10:11:12." + std::string(40, '3') + "Z",
                                   std::string(64, '2') + "-05-20T10:11:12.345Z",
                                   std::string("2019-05-20T10:11:12.3450000000Z"),
                                   "2019-05-20T10:11:12.345Z" + std::string(200, ' ')})
        EXPECT_FALSE(dateFromServerString(bad)) << bad;
    // Nine digits of fraction are accepted; the ten in the list above are refused.
    EXPECT_TRUE(dateFromServerString(std::string("2019-05-20T10:11:12.345678901Z")));

    // Written back in GMT whatever the local zone.
    auto formatter = threadLocalDateFormatter();
    formatter->setDateFormat("MM/dd/yy HH:mm");
    // The instant parsed above from 10:11 with Z, so the text shows the same hour and minute.
    EXPECT_EQ(formatter->stringFromDate(*parsed), "05/20/19 10:11");
}

TEST(DateUtils, OneFormatterPerThread) {
    auto first = threadLocalDateFormatter();
    EXPECT_EQ(first, threadLocalDateFormatter());
    std::shared_ptr<DateFormatter> other;
    // `other` keeps the second formatter alive after its thread has ended, so its address cannot
    // be reused and the comparison means something.
    std::thread([&] { other = threadLocalDateFormatter(); }).join();
    EXPECT_NE(first, other);
}
