/*
 * Keeps the message list of one chat and draws it as text, newest state replacing old on each
 * redraw. Socket events change messages_, then redraw() hands a copy to the view. User actions go
 * out through the weakly held socket client or delegate, and do nothing when that object is gone.
 * A draft chat becomes a saved one when its creation succeeds, which runs configure() again under
 * the new id.
 */
#include "chat/Chat.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "graphics/GraphicsContext.h"

namespace plat {

namespace {

// The message list: one line for the sender and the date, then the message, top down.
class ChatMessagesView final : public View {
public:
    using View::View;
    std::string className() const override { return "ChatMessagesView"; }
    // draw() adds to y to move down the page, which relies on this.
    bool isFlipped() const override { return true; }
    void draw(GraphicsContext& ctx, const Rect&) override {
        ctx.setFillColor(Color::white());
        ctx.fillRect(bounds());
        double y = 8;
        const double width = bounds().width() - 16;
        for (const auto& message : shown) {
            // Messages starting below the bottom edge are not drawn; there is no scrolling here.
            if (!message || y > bounds().height()) break;
            AttributedString header(message->sender + "  " + message->date,
                                    TextAttributes::withFont(Font::boldSystemFont(11), Color::darkGray()));
            plat::textlayout::draw(ctx, header, {8, y}, width);
            y += plat::textlayout::height(header, width) + 2;
            if (message->attrMessage) {
                plat::textlayout::draw(ctx, *message->attrMessage, {8, y}, width);
                y += plat::textlayout::height(*message->attrMessage, width);
            }
            y += 8;
        }
    }
    // A copy of the controller's list, replaced whole by redraw(). It shares the message objects.
    std::vector<ChatMessagePtr> shown;
};

}  // namespace

const char* chatActionWord(ChatMessageAction action) {
    switch (action) {
        case ChatMessageAction::list: return "list";
        case ChatMessageAction::create: return "create";
        case ChatMessageAction::update: return "update";
        case ChatMessageAction::delete_: return "delete";
    }
    return "list";
}

void ChatViewController::loadView() {
    auto view = std::make_shared<ChatMessagesView>(Rect(0, 0, kWidth, kHeight));
    setView(view);
    setPreferredContentSize({kWidth, kHeight});
}

void ChatViewController::redraw() {
    if (!isViewLoaded()) return;
    if (auto list = std::dynamic_pointer_cast<ChatMessagesView>(view())) {
        list->shown = messages_;
        list->setNeedsDisplay(true);
    }
}

void ChatViewController::configure(const std::shared_ptr<Chat>& chat, const std::shared_ptr<ChatSocketClient>& socketClient,
                                   const std::shared_ptr<ChatViewControllerDelegate>& delegate) {
    chat_ = chat;
    socketClient_ = socketClient;
    delegate_ = delegate;
    // Goes before the list request, so an answer delivered during the emit is checked against the
    // new chat and fills an empty list.
    messages_.clear();
    calls_.push_back("configure " + (chat ? chat->id() : std::string()));
    redraw();
    if (chat && !chat->settings().isDraft && socketClient)
        socketClient->emitMessageAction(ChatMessageAction::list, boost::json::object{{"bundleSpot", chat->id()}});
}

void ChatViewController::socketDidReceiveMessages(const std::vector<ChatMessagePtr>& messages) {
    calls_.push_back("messages " + std::to_string(messages.size()));
    messages_.clear();
    // Drops null messages and those of other chats, so the loops over messages_ can dereference
    // each entry.
    for (const auto& message : messages)
        if (isOwn(message)) messages_.push_back(message);
    redraw();
}

void ChatViewController::socketDidReceiveMessage(const ChatMessagePtr& message) {
    calls_.push_back("message " + (message ? message->id : std::string()));
    if (!isOwn(message)) return;
    messages_.push_back(message);
    redraw();
}

void ChatViewController::socketDidReceiveMessageUpdated(const ChatMessagePtr& message) {
    calls_.push_back("updated " + (message ? message->id : std::string()));
    if (!isOwn(message)) return;
    // Replaces in place, keeping the order. An id that is not listed changes nothing; it is not
    // appended.
    for (auto& shown : messages_)
        if (shown->id == message->id) shown = message;
    redraw();
}

void ChatViewController::socketDidReceiveMessageDeleted(const ChatMessagePtr& message) {
    calls_.push_back("deleted " + (message ? message->id : std::string()));
    if (!message) return;
    // Matches on id alone, without the chat check of the other handlers.
    std::erase_if(messages_, [&](const ChatMessagePtr& shown) { return shown->id == message->id; });
    redraw();
}

void ChatViewController::sendMessage(const std::string& text) {
    if (!chat_) return;
    if (!chat_->settings().isDraft) {
        if (auto client = socketClient_.lock())
            client->emitMessageAction(ChatMessageAction::create,
                                      boost::json::object{{"bundleSpot", chat_->id()}, {"message", text}});
        return;
    }
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Weak, so a pending creation does not keep the controller alive.
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    auto chat = chat_;
    delegate->createSpot(
        chat, text,
        [weak, chat](std::string id) {
            // The reply may come on any thread, while calls_ and chat_ have no lock, so the work
            // moves to the main queue.
            DispatchQueue::main()->async([weak, chat, id] {
                auto self = weak.lock();
                if (!self) return;
                self->calls_.push_back("created " + id);
                // Compares objects, not ids: if configure() installed another chat meanwhile, the
                // reply is only recorded.
                if (self->chat_ != chat) return;
                // Read now rather than at send time: a draft recoloured from red to blue while the
                // creation was pending is saved as blue.
                ChatSettings saved = chat->settings();
                saved.isDraft = false;
                // Chat has no id setter, hence a new object. With isDraft false, configure() also
                // requests the list.
                self->configure(std::make_shared<Chat>(id, chat->activeUser(), chat->users(), saved),
                                self->socketClient_.lock(), self->delegate_.lock());
            });
        },
        [weak](std::optional<Error>) {
            DispatchQueue::main()->async([weak] {
                if (auto self = weak.lock()) self->calls_.push_back("create failed");
            });
        });
}

void ChatViewController::changeColor(const std::string& hex) {
    if (!chat_) return;
    ChatSettings changed = chat_->settings();
    changed.color = hex;
    chat_->setSettings(changed);
    // Told after the chat holds the new colour, since the call passes only the chat.
    if (auto delegate = delegate_.lock()) delegate->updateSpotColor(chat_);
}

// Only passes the request on; chat_ and messages_ stay as they are.
void ChatViewController::deleteChat() {
    if (!chat_) return;
    if (auto delegate = delegate_.lock()) delegate->deleteSpot(chat_);
}

}  // namespace plat
