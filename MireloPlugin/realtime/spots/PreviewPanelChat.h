#pragma once
// The chat of the preview panel: the spot chat shown in a popover beside the spot, the chat
// actions sent over the window's realtime connection, the chat events received from it with the
// unread bookkeeping, and the spots the chat creates, recolours and deletes. The panel owns one;
// it is the chat's socket client and delegate.
#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/Chat.h"
#include "net/SocketIO.h"
#include "service/BundleItem.h"
#include "service/MireloSpotItem.h"
#include "service/MireloSpotsService.h"
#include "service/ProjectUser.h"
#include "ui/ViewController.h"

namespace mirelo {

// What the chat needs of its plugin window; every part is read when needed and may be missing.
class SpotChatWindow {
public:
    virtual ~SpotChatWindow() = default;
    // Of the plugin's sign-in controller: the account that authorises spot requests, and the user
    // name of its user record, the chat's own identity (none after a company sign-on).
    virtual std::shared_ptr<Account> account() = 0;
    virtual std::optional<std::string> userName() = 0;
    // The Socket.IO client of the plugin's realtime service.
    virtual std::shared_ptr<plat::SocketIOClient> socketClient() = 0;
    virtual std::shared_ptr<SpotAPIProtocol> spotAPIProvider() = 0;
    // The members of the open project.
    virtual std::vector<ProjectUserPtr> projectUsers() = 0;
    // The design on the canvas, and its redraw.
    virtual MireloBundleItemPtr canvasBundleItem() = 0;
    virtual void redrawCanvas() = 0;
};

// The panel as its chat uses it (main thread).
class SpotChatPanel {
public:
    virtual ~SpotChatPanel() = default;
    // The panel's spots (MireloSpotItem objects), changed in place.
    virtual std::vector<plat::ObjectPtr>& chatSpots() = 0;
    // Presents the chat popover.
    virtual std::shared_ptr<plat::ViewController> chatPresenter() = 0;
    // Keeps the open chat and its controller with the panel.
    virtual void setCurrentChat(const plat::ObjectPtr& chat, const plat::ObjectPtr& controller) = 0;
    virtual std::shared_ptr<SpotChatWindow> chatWindow() = 0;
};

class PreviewPanelChat final : public plat::ChatSocketClient,
                               public plat::ChatViewControllerDelegate,
                               public std::enable_shared_from_this<PreviewPanelChat> {
public:
    static constexpr const char* kAnnotationErrorTitle = "Orvelt Plugin";
    // The notice of a failed create: this, a space and an invitation to write to support.
    static constexpr const char* kAnnotationErrorText =
        "Can't create an annotation, please check your network connection and try again.";

    explicit PreviewPanelChat(std::weak_ptr<SpotChatPanel> panel) : panel_(std::move(panel)) {}

    // Opens the spot's chat in a transient popover on the max-x edge of the rectangle of the view,
    // closing what the panel presents. Nothing without a signed-in user name. A spot without
    // colour is shown in its default colour; one without centre at (0, 0).
    void showChat(const MireloSpotItemPtr& spot, const plat::ViewPtr& view, const plat::Rect& rect);
    // Closes the open chat's popover; the chat stays current.
    void closeChat();

    // The chat events, on the main queue: the first item of the event's data.
    void receiveMessageList(const boost::json::object& payload);
    void receiveMessageCreate(const boost::json::object& payload);
    void receiveMessageUpdate(const boost::json::object& payload);
    void receiveMessageDelete(const boost::json::object& payload);

    // ChatSocketClient: "message:<action>" with the payload while the client is connected; dropped
    // otherwise.
    void emitMessageAction(plat::ChatMessageAction action, const boost::json::object& payload) override;

    // ChatViewControllerDelegate.
    void createSpot(const std::shared_ptr<plat::Chat>& chat, const std::string& text, std::function<void(std::string)> success,
                    std::function<void(std::optional<plat::Error>)> failure) override;
    void updateSpotColor(const std::shared_ptr<plat::Chat>& chat) override;
    void deleteSpot(const std::shared_ptr<plat::Chat>& chat) override;

    // The end of a create, on the session's queue (or here when nothing was sent).
    void spotCreated(const MireloSpotItemPtr& spot, const std::optional<plat::Error>& error,
                     const std::function<void(std::string)>& success,
                     const std::function<void(std::optional<plat::Error>)>& failure);
    // Every draft leaves the panel's list; the canvas redraws.
    void removeDraftSpots();
    static void showAnnotationError();
    // The position in the panel's spots of the first spot with the chat's id.
    std::optional<std::size_t> spotIndexForChat(const plat::Chat& chat);

    const std::shared_ptr<plat::Chat>& currentChat() const { return currentChat_; }
    const std::shared_ptr<plat::ChatViewController>& chatViewController() const { return chatViewController_; }

private:
    std::shared_ptr<SpotChatWindow> window() const;
    std::optional<std::string> userName() const;
    std::shared_ptr<Account> account() const;
    void redrawCanvas() const;
    // Runs the call on the main queue with the chat view controller open then, if there is one.
    void onChatViewController(std::function<void(plat::ChatViewController&)> call);

    std::weak_ptr<SpotChatPanel> panel_;
    std::shared_ptr<plat::Chat> currentChat_;
    std::shared_ptr<plat::ChatViewController> chatViewController_;
};

}  // namespace mirelo
