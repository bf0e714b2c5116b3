#include "realtime/spots/PreviewPanelChat.h"

#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Text.h"
#include "foundation/UserNotificationCenter.h"
#include "realtime/spots/Message.h"
#include "ui/Window.h"
#include "utilities/AppIdentity.h"
#include "utilities/Serializable.h"
#include "service/RequestScope.h"

namespace mirelo {

namespace {

MireloSpotItemPtr chatSpotAt(std::vector<plat::ObjectPtr>& spots, std::size_t index) {
    return index < spots.size() ? std::dynamic_pointer_cast<MireloSpotItem>(spots[index]) : nullptr;
}

// The service may write the signed-in user's e-mail in other letter case than the sign-in had
// it; e-mail addresses are compared without regard to case.
bool isOwnEmail(const std::string& userName, const std::string& email) {
    return plat::text::lowercased(userName) == plat::text::lowercased(email);
}

}  // namespace

std::shared_ptr<SpotChatWindow> PreviewPanelChat::window() const {
    auto panel = panel_.lock();
    return panel ? panel->chatWindow() : nullptr;
}

std::optional<std::string> PreviewPanelChat::userName() const {
    auto window = this->window();
    return window ? window->userName() : std::nullopt;
}

std::shared_ptr<Account> PreviewPanelChat::account() const {
    auto window = this->window();
    return window ? window->account() : nullptr;
}

void PreviewPanelChat::redrawCanvas() const {
    if (auto window = this->window()) window->redrawCanvas();
}

// ---- opening a chat -----------------------------------------------------------------------------

void PreviewPanelChat::showChat(const MireloSpotItemPtr& spot, const plat::ViewPtr& view, const plat::Rect& rect) {
    auto panel = panel_.lock();
    auto window = panel ? panel->chatWindow() : nullptr;
    auto name = userName();
    if (!spot || !window || !name) return;
    std::vector<std::shared_ptr<plat::ChatUser>> users;
    for (const auto& member : window->projectUsers())
        if (member) users.push_back(member);
    auto activeUser = std::make_shared<ProjectUser>(*name, *name, *name, *name);
    plat::ChatSettings settings{spot->color.value_or(spot->defaultHex), spot->center.value_or(plat::Point{0, 0}),
                                spot->isDraft};
    auto chat = std::make_shared<plat::Chat>(spot->id, activeUser, std::move(users), settings);
    auto controller = std::make_shared<plat::ChatViewController>();
    if (auto presenter = panel->chatPresenter()) {
        for (const auto& shown : presenter->presentedViewControllers()) presenter->dismiss(shown);
        presenter->presentAsPopover(controller, rect, view, plat::RectEdge::MaxX, plat::PopoverBehavior::Transient);
    }
    if (auto chatWindow = controller->view()->window()) chatWindow->makeKeyWindow();
    controller->configure(chat, shared_from_this(), shared_from_this());
    currentChat_ = chat;
    chatViewController_ = controller;
    panel->setCurrentChat(chat, controller);
}

void PreviewPanelChat::closeChat() {
    auto presenter = [this]() -> std::shared_ptr<plat::ViewController> {
        auto panel = panel_.lock();
        return panel ? panel->chatPresenter() : nullptr;
    }();
    if (presenter && chatViewController_) presenter->dismiss(chatViewController_);
}

// ---- chat actions and events --------------------------------------------------------------------

void PreviewPanelChat::onChatViewController(std::function<void(plat::ChatViewController&)> call) {
    // A chat event belongs to the session it arrived in: dropped on main once that has ended.
    RequestScope::ambient("a chat event").onMain([weak = weak_from_this(), call = std::move(call)] {
        auto self = weak.lock();
        if (self && self->chatViewController_) call(*self->chatViewController_);
    });
}

void PreviewPanelChat::emitMessageAction(plat::ChatMessageAction action, const boost::json::object& payload) {
    auto window = this->window();
    auto client = window ? window->socketClient() : nullptr;
    // Parlavo hears nothing of a dropped action: the connection's own events tell the user.
    if (!client || client->status() != plat::SocketIOStatus::connected) return;
    client->emit(std::string("message:") + plat::chatActionWord(action), boost::json::array{payload});
}

void PreviewPanelChat::receiveMessageList(const boost::json::object& payload) {
    const auto* list = payload.if_contains("messages");
    if (!list || !list->is_array()) return;
    std::vector<plat::ChatMessagePtr> messages;
    for (const auto& item : list->get_array()) {
        if (!item.is_object()) return;
        if (auto message = Message::initWithJSON(item.get_object())) messages.push_back(message);
    }
    onChatViewController([messages](plat::ChatViewController& chat) { chat.socketDidReceiveMessages(messages); });
    if (!messages.empty()) markChatRead(static_cast<const Message&>(*messages.front()));
}

void PreviewPanelChat::receiveMessageCreate(const boost::json::object& payload) {
    auto message = Message::initWithJSON(payload);
    if (!message) return;
    onChatViewController([message](plat::ChatViewController& chat) { chat.socketDidReceiveMessage(message); });
    auto name = userName();
    if (!name || isOwnEmail(*name, message->email)) return;
    showMessageNotification(*message);
    countUnreadMessage(*message);
}

void PreviewPanelChat::receiveMessageUpdate(const boost::json::object& payload) {
    auto message = Message::initWithJSON(payload);
    if (!message) return;
    onChatViewController([message](plat::ChatViewController& chat) { chat.socketDidReceiveMessageUpdated(message); });
}

void PreviewPanelChat::receiveMessageDelete(const boost::json::object& payload) {
    auto message = Message::initWithJSON(payload);
    if (!message) return;
    onChatViewController([message](plat::ChatViewController& chat) { chat.socketDidReceiveMessageDeleted(message); });
    // Only another author's message was counted, so only such a delete counts down.
    auto name = userName();
    if (!name || isOwnEmail(*name, message->email)) return;
    uncountUnreadMessage(*message);
}

// ---- spots from the chat ------------------------------------------------------------------------

void PreviewPanelChat::createSpot(const std::shared_ptr<plat::Chat>& chat, const std::string& text,
                                  std::function<void(std::string)> success,
                                  std::function<void(std::optional<plat::Error>)> failure) {
    auto window = this->window();
    auto design = window ? window->canvasBundleItem() : nullptr;
    auto bundle = design ? design->bundle.get() : std::nullopt;
    if (!chat || !bundle) {
        if (failure) failure(std::nullopt);
        return;
    }
    auto account = this->account();
    if (!account) {
        if (failure) failure(std::nullopt);
        return;
    }
    const auto& settings = chat->settings();
    auto spot = std::make_shared<MireloSpotItem>("", std::nullopt, std::nullopt, bundle, std::nullopt, settings.color,
                                                 settings.point.y, settings.point.x, std::nullopt, std::nullopt, text);
    auto body = jsonString(*spot);
    plat::log(body);
    auto address = MireloSpotsService::spotsAddress();
    auto request = address ? MireloSpotsService::makeRequest(*address, body, account, SpotRequestMethod::post) : std::nullopt;
    if (!request) return spotCreated(nullptr, ShellResources::missingAccountError(), success, failure);
    std::weak_ptr<PreviewPanelChat> weak = weak_from_this();
    sendInScope(plat::URLSession::shared(), std::move(*request),
                [weak, success, failure](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                                         std::optional<plat::Error> error) {
                    MireloSpotsService::handleCreateReply(
                        data, response, error, [weak, success, failure](MireloSpotItemPtr created, std::optional<plat::Error> failed) {
                            if (auto self = weak.lock()) self->spotCreated(created, failed, success, failure);
                        });
                });
}

void PreviewPanelChat::spotCreated(const MireloSpotItemPtr& spot, const std::optional<plat::Error>& error,
                                   const std::function<void(std::string)>& success,
                                   const std::function<void(std::optional<plat::Error>)>& failure) {
    if (!panel_.lock()) return;
    std::weak_ptr<PreviewPanelChat> weak = weak_from_this();
    // Runs in the scope of the create's reply: what it shows lands only in the session that sent it.
    const auto scope = RequestScope::ambient("the reply of a spot's creation");
    if (spot && !error) {
        scope.onMain([weak] {
            if (auto self = weak.lock()) self->removeDraftSpots();
        });
        if (success) success(spot->id);
        return;
    }
    if (failure) failure(error);
    scope.onMain([] { showAnnotationError(); });
}

void PreviewPanelChat::removeDraftSpots() {
    auto panel = panel_.lock();
    if (!panel) return;
    std::erase_if(panel->chatSpots(), [](const plat::ObjectPtr& object) {
        auto spot = std::dynamic_pointer_cast<MireloSpotItem>(object);
        return spot && spot->isDraft;
    });
    redrawCanvas();
}

void PreviewPanelChat::showAnnotationError() {
    plat::UserNotification notice;
    notice.title = kAnnotationErrorTitle;
    notice.informativeText = std::string(kAnnotationErrorText) + " If the problem persists, please write to us at " +
                             kSupportEmailAddress + ".";
    plat::UserNotificationCenter::defaultCenter().deliver(std::move(notice));
}

std::optional<std::size_t> PreviewPanelChat::spotIndexForChat(const plat::Chat& chat) {
    auto panel = panel_.lock();
    if (!panel) return std::nullopt;
    auto& spots = panel->chatSpots();
    for (std::size_t i = 0; i < spots.size(); ++i)
        if (auto spot = chatSpotAt(spots, i); spot && spot->id == chat.id()) return i;
    return std::nullopt;
}

void PreviewPanelChat::updateSpotColor(const std::shared_ptr<plat::Chat>& chat) {
    if (!chat) return;
    auto index = spotIndexForChat(*chat);
    auto panel = panel_.lock();
    if (!index || !panel) return;
    auto spot = chatSpotAt(panel->chatSpots(), *index);
    if (!spot) return;
    spot->color = chat->settings().color;
    redrawCanvas();
    if (chat->settings().isDraft) return;
    auto window = this->window();
    if (auto provider = window ? window->spotAPIProvider() : nullptr) provider->save(spot, account(), nullptr);
}

void PreviewPanelChat::deleteSpot(const std::shared_ptr<plat::Chat>& chat) {
    if (!chat) return;
    auto index = spotIndexForChat(*chat);
    auto panel = panel_.lock();
    if (!index || !panel) return;
    auto& spots = panel->chatSpots();
    auto spot = chatSpotAt(spots, *index);
    spots.erase(spots.begin() + std::ptrdiff_t(*index));
    redrawCanvas();
    if (chat->settings().isDraft || !spot) return;
    auto window = this->window();
    if (auto provider = window ? window->spotAPIProvider() : nullptr) provider->delete_(spot->id, account(), nullptr);
}

}  // namespace mirelo
