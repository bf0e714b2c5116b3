#pragma once
// The chat framework of the messages interface: the chat model, the message and user records it
// shows, the socket client and delegate it talks to, and its view controller. Only what the spot
// chat feeds it: the view controller lists and draws the messages it is told of, asks its socket
// client for the list when given a saved chat, sends the first message of a draft chat through its
// delegate (later ones through the socket client), and records every call it gets so tests can read
// them. The send, recolour and delete hooks stand for the user's actions in its views.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChatUser.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "graphics/AttributedString.h"
#include "graphics/Geometry.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace plat {

// A chat's colour (hex text), the point it is pinned at and whether it is saved yet.
struct ChatSettings {
    std::string color;
    Point point;
    bool isDraft = false;
    friend bool operator==(const ChatSettings&, const ChatSettings&) = default;
};

class Chat : public Object {
public:
    Chat(std::string id, std::shared_ptr<ChatUser> activeUser, std::vector<std::shared_ptr<ChatUser>> users,
         ChatSettings settings)
        : id_(std::move(id)), activeUser_(std::move(activeUser)), users_(std::move(users)), settings_(std::move(settings)) {}
    std::string className() const override { return "Chat"; }

    const std::string& id() const { return id_; }
    const ChatSettings& settings() const { return settings_; }
    const std::shared_ptr<ChatUser>& activeUser() const { return activeUser_; }
    const std::vector<std::shared_ptr<ChatUser>>& users() const { return users_; }
    // The chat view's own: the user picked another colour.
    void setSettings(ChatSettings settings) { settings_ = std::move(settings); }

private:
    std::string id_;
    std::shared_ptr<ChatUser> activeUser_;
    std::vector<std::shared_ptr<ChatUser>> users_;
    ChatSettings settings_;
};

// One message as the chat shows it.
class ChatMessage {
public:
    virtual ~ChatMessage() = default;
    std::string id;
    std::string chatId;
    std::string sender;
    std::string email;
    std::optional<AttributedString> attrMessage;
    std::optional<AttributedString> attrDraft;
    std::string date;
    bool isShowingControls = false;
    bool isEditing = false;
};
using ChatMessagePtr = std::shared_ptr<ChatMessage>;

enum class ChatMessageAction { list, create, update, delete_ };
// "list", "create", "update", "delete".
const char* chatActionWord(ChatMessageAction action);

// Carries the chat's message actions to the service.
class ChatSocketClient {
public:
    virtual ~ChatSocketClient() = default;
    virtual void emitMessageAction(ChatMessageAction action, const boost::json::object& payload) = 0;
};

// What the chat asks of its owner: the first message of a draft chat creates it (success with the
// new chat id, failure with an optional error; either may come from any thread), a changed chat,
// a deleted chat.
class ChatViewControllerDelegate {
public:
    virtual ~ChatViewControllerDelegate() = default;
    virtual void createSpot(const std::shared_ptr<Chat>& chat, const std::string& text,
                            std::function<void(std::string)> success,
                            std::function<void(std::optional<Error>)> failure) = 0;
    virtual void updateSpotColor(const std::shared_ptr<Chat>& chat) = 0;
    virtual void deleteSpot(const std::shared_ptr<Chat>& chat) = 0;
};

class ChatViewController : public ViewController {
public:
    static constexpr double kWidth = 300;
    static constexpr double kHeight = 360;

    std::string className() const override { return "ChatViewController"; }
    void loadView() override;

    // The socket client and the delegate are held weakly. A saved chat asks for its list at once.
    void configure(const std::shared_ptr<Chat>& chat, const std::shared_ptr<ChatSocketClient>& socketClient,
                   const std::shared_ptr<ChatViewControllerDelegate>& delegate);
    void socketDidReceiveMessages(const std::vector<ChatMessagePtr>& messages);
    void socketDidReceiveMessage(const ChatMessagePtr& message);
    void socketDidReceiveMessageUpdated(const ChatMessagePtr& message);
    void socketDidReceiveMessageDeleted(const ChatMessagePtr& message);

    const std::shared_ptr<Chat>& chat() const { return chat_; }
    // The messages shown, in order: those of this chat only.
    const std::vector<ChatMessagePtr>& messages() const { return messages_; }
    // One line per call received: "configure <id>", "messages <n>", "message <id>", "updated <id>",
    // "deleted <id>", "created <id>", "create failed".
    const std::vector<std::string>& calls() const { return calls_; }

    // The user's actions. Sending on a draft chat goes to the delegate (created: the chat takes the
    // new id and asks for its list); otherwise "create" goes to the socket client.
    void sendMessage(const std::string& text);
    void changeColor(const std::string& hex);
    void deleteChat();

private:
    bool isOwn(const ChatMessagePtr& message) const { return message && chat_ && message->chatId == chat_->id(); }
    void redraw();

    std::shared_ptr<Chat> chat_;
    std::weak_ptr<ChatSocketClient> socketClient_;
    std::weak_ptr<ChatViewControllerDelegate> delegate_;
    std::vector<ChatMessagePtr> messages_;
    std::vector<std::string> calls_;
};

}  // namespace plat
