#pragma once
// One chat message of a spot, read from the service's JSON, and the unread bookkeeping that
// follows messages: counts per spot in the local database, the two application notifications and
// the user notification of a message someone else wrote.
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "chat/Chat.h"
#include "foundation/Object.h"

namespace mirelo {

inline constexpr const char* kNewMessageNotification = "NewMessageNotification";
inline constexpr const char* kHideBubbleMessagesNotification = "HideBubbleNotification";

class Message final : public plat::Object, public plat::ChatMessage {
public:
    std::string className() const override { return "Message"; }
    plat::Value valueForKey(const std::string& key) const override;

    // Nothing unless "id" and "bundleSpot" are texts and "sender" is an object.
    static std::shared_ptr<Message> initWithJSON(const boost::json::object& json);

    std::optional<std::string> bundleId;
    std::optional<std::string> projectId;
};

using MessagePtr = std::shared_ptr<Message>;

// Each needs the message's design and project; without them nothing happens. The spot is the
// message's chat.
// The spot's count becomes 0; "HideBubbleNotification" when the design has none left.
void markChatRead(const Message& message);
// One more, then "NewMessageNotification".
void countUnreadMessage(const Message& message);
// One less when there is one; "HideBubbleNotification" when the design has none left then.
void uncountUnreadMessage(const Message& message);
// "Orvelt", "From: " + sender, the plain text; replaces the application's delivered ones.
void showMessageNotification(const Message& message);

}  // namespace mirelo
