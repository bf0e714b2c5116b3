#include "realtime/spots/Message.h"

#include "cache/OrveltDatabaseService.h"
#include "foundation/Json.h"
#include "foundation/Notification.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/spots/MessageHighlighter.h"
#include "service/PrettyDate.h"

namespace mirelo {

namespace {

void postMessageNotification(const char* name) { plat::NotificationCenter::defaultCenter().post(name, nullptr); }

}  // namespace

plat::Value Message::valueForKey(const std::string& key) const {
    if (key == "id") return id;
    if (key == "chatId") return chatId;
    if (key == "sender") return sender;
    if (key == "email") return email;
    if (key == "date") return date;
    if (key == "bundleId") return bundleId ? plat::Value(*bundleId) : plat::Value();
    if (key == "projectId") return projectId ? plat::Value(*projectId) : plat::Value();
    if (key == "isShowingControls") return isShowingControls;
    if (key == "isEditing") return isEditing;
    return {};
}

std::shared_ptr<Message> Message::initWithJSON(const boost::json::object& json) {
    auto id = plat::json::textAt(json, "id");
    auto spot = plat::json::textAt(json, "bundleSpot");
    const auto* sender = json.if_contains("sender");
    if (!id || !spot || !sender || !sender->is_object()) return nullptr;
    auto message = std::make_shared<Message>();
    message->id = *id;
    message->chatId = *spot;
    const auto& author = sender->get_object();
    message->email = plat::json::textAt(author, "email").value_or("");
    if (const auto* profile = author.if_contains("profile"); profile && profile->is_object())
        message->sender = plat::json::textAt(profile->get_object(), "name").value_or("");
    message->date = prettyDate(plat::json::textAt(json, "createdAt"), false, true);
    message->attrMessage = MessageHighlighter::highlight(plat::json::textAt(json, "message").value_or(""));
    message->attrDraft = message->attrMessage;
    message->bundleId = plat::json::textAt(json, "bundle");
    message->projectId = plat::json::textAt(json, "project");
    return message;
}

void markChatRead(const Message& message) {
    if (!message.bundleId || !message.projectId) return;
    if (OrveltDatabaseService::markSpotRead(*message.projectId, *message.bundleId, message.chatId))
        postMessageNotification(kHideBubbleMessagesNotification);
}

void countUnreadMessage(const Message& message) {
    if (!message.bundleId || !message.projectId) return;
    OrveltDatabaseService::addUnreadMessage(*message.projectId, *message.bundleId, message.chatId);
    postMessageNotification(kNewMessageNotification);
}

void uncountUnreadMessage(const Message& message) {
    if (!message.bundleId || !message.projectId) return;
    // The bubble goes only when a count went down and the design has nothing unread left after it.
    bool noneLeft = false;
    if (OrveltDatabaseService::removeUnreadMessage(*message.projectId, *message.bundleId, message.chatId, &noneLeft) &&
        noneLeft)
        postMessageNotification(kHideBubbleMessagesNotification);
}

void showMessageNotification(const Message& message) {
    plat::UserNotification notice;
    notice.title = "Orvelt";
    notice.subtitle = "From: " + message.sender;
    notice.informativeText = message.attrMessage ? message.attrMessage->string() : std::string();
    auto& center = plat::UserNotificationCenter::defaultCenter();
    center.clear();
    center.deliver(std::move(notice));
}

}  // namespace mirelo
