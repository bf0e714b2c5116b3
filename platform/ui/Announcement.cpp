/*
 * Posts a view's text as a notification for its window, dropping empty texts before the window is
 * looked up.
 */
#include "ui/Announcement.h"

#include "foundation/Notification.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace plat {

void announce(const View& from, const std::string& text) {
    if (text.empty()) return;
    NotificationCenter::defaultCenter().post(kAnnouncementRequested, from.window(), Dictionary{{kAnnouncementKey, Value(text)}});
}

}  // namespace plat
