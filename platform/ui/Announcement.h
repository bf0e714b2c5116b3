#pragma once
// Announcements, as the platform's accessibility posts them for what a window says only for a
// moment (a result bubble that fades, a status that goes): a notification on the default centre,
// `kAnnouncementRequested`, whose object is the window the view shows in and whose user info
// holds the text under `kAnnouncementKey`. Whoever cannot catch the moment (a screen reader, the
// run's terminal, a test) hears it there. Any thread; observers run where they asked to.
#include <string>

namespace plat {

class View;

inline constexpr const char* kAnnouncementRequested = "NSAccessibilityAnnouncementRequestedNotification";
inline constexpr const char* kAnnouncementKey = "NSAccessibilityAnnouncementKey";

// Announces `text` for the window `from` shows in (none when it is in no window). Nothing for an
// empty text.
void announce(const View& from, const std::string& text);

}  // namespace plat
