#pragma once
// The service's timestamps and the age of things as text. Date formatters are costly to make and
// not safe to share, so each thread keeps its own in its thread dictionary.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/Value.h"

namespace mirelo {

namespace detail {
// The calling thread's own dictionary; it goes with the thread.
std::unordered_map<std::string, std::shared_ptr<void>>& threadDictionary();
}  // namespace detail

// The calling thread's object under the key, made with `create` and stored on first use. A key
// holds objects of one type only.
template <class T>
std::shared_ptr<T> cachedThreadLocalObjectWithKey(const std::string& key,
                                                  const std::function<std::shared_ptr<T>()>& create) {
    auto& dictionary = detail::threadDictionary();
    auto it = dictionary.find(key);
    if (it != dictionary.end()) return std::static_pointer_cast<T>(it->second);
    std::shared_ptr<T> made = create();
    dictionary[key] = made;
    return made;
}

// A date formatter in the manner of the platform's (ICU patterns, strict parsing of the whole
// text). Not safe to share between threads.
class DateFormatter {
public:
    DateFormatter(const std::string& localeIdentifier, int secondsFromGMT);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateFormat(const std::string& pattern);
    const std::string& dateFormat() const { return format_; }
    // Nothing unless the whole text reads with the format.
    std::optional<plat::Date> dateFromString(const std::string& text) const;
    std::string stringFromDate(const plat::Date& date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string format_;
};

// The thread's formatter under "OrveltThreadLocalDateFormatter": locale "UTC", GMT, no format set.
// Every user sets the format it needs right before each use.
std::shared_ptr<DateFormatter> threadLocalDateFormatter();

// "yyyy-MM-dd'T'HH:mm:ss.SSSz"; the zone may be written "Z", "+hh:mm", "+hhmm" or "GMT+hh:mm".
std::optional<plat::Date> dateFromServerString(const std::optional<std::string>& text);

// "just now", "N minutes ago", ..., "Yesterday", "Last month", "N years ago": the distance to the
// current clock's now, either way, with months of 30 days and years of 360. Nothing for a date
// that is not finite or too far away to count in minutes.
std::optional<std::string> relativeTimeText(const plat::Date& date);

}  // namespace mirelo
