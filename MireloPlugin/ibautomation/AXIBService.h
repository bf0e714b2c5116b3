#pragma once
// Edit transactions. Callers open (or join) the transaction of an Interface Builder document with
// AXIBService::service, queue commands through view proxies or by appending to `commands`, and
// let it go; when the last holder lets go the transaction hands the list to its delegate, the
// document, which runs it as one batch. At most one transaction is current: one process-wide weak
// reference names it, read and written only on the serial queue "ibServiceQueue".
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "ibautomation/AXIBCommand.h"
#include "net/URL.h"

namespace Marionet {
class XCIDEWindow;
}

namespace mirelo {

class ORVIBView;

// Takes over a finished transaction's commands and runs them later (the document's batch).
class AXIBServiceDelegate {
public:
    virtual ~AXIBServiceDelegate() = default;
    virtual void sendCommands(AXIBCommandList commands, bool readonly) = 0;
};

// What callers see of a transaction.
class ORVIBService {
public:
    virtual ~ORVIBService() = default;
    // The views selected in the host window's document outline, in row order; empty when the
    // outline cannot be opened or read.
    virtual std::vector<std::shared_ptr<ORVIBView>> selectedViews() = 0;
    // A new proxy for the view labelled `label`, and the queued command that finds it: once found,
    // later commands of the batch on this proxy act on that view.
    virtual std::shared_ptr<ORVIBView> findView(const std::string& label) = 0;
    // Queues giving `view` the document label, the empty text when none is given. `view` must be
    // an AXIBViewProxy ("Wrong type of view" otherwise).
    virtual void setExplicitLabel(const std::optional<std::string>& label, const std::shared_ptr<ORVIBView>& view) = 0;
};

// One edit transaction.
class AXIBService final : public plat::Object, public ORVIBService {
public:
    // Joins the current transaction when its URL matches (it has none, or both are the same,
    // absence included) and its window is the same element; its readonly flag and delegate stay
    // as opened. Otherwise opens a new one, which becomes current. Never call on ibServiceQueue.
    static std::shared_ptr<AXIBService> service(std::optional<plat::URL> url,
                                                std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                                                std::shared_ptr<AXIBServiceDelegate> delegate, bool readonly);

    // The commit: unless cancelled, hands the commands and the readonly flag to the delegate,
    // also when there are none.
    ~AXIBService() override;

    std::string className() const override { return "AXIBService"; }

    std::vector<std::shared_ptr<ORVIBView>> selectedViews() override;
    std::shared_ptr<ORVIBView> findView(const std::string& label) override;
    void setExplicitLabel(const std::optional<std::string>& label, const std::shared_ptr<ORVIBView>& view) override;

    // Runs the holder's work; when it throws (ORVIBDocumentEditError::cancelled, or anything) the
    // transaction is cancelled and the error dropped.
    void perform(const std::function<void(AXIBService&)>& block);

    const std::optional<plat::URL> url;
    const std::shared_ptr<Marionet::XCIDEWindow> hostWindow;
    const bool readonly;
    const std::shared_ptr<AXIBServiceDelegate> delegate;
    // Appended to by the holders' thread only; read by the commit.
    AXIBCommandList commands;
    // When set, the commit hands nothing on.
    bool isCancelled = false;

    // Use service(); public for make_shared.
    AXIBService(std::optional<plat::URL> url, std::shared_ptr<Marionet::XCIDEWindow> hostWindow, bool readonly,
                std::shared_ptr<AXIBServiceDelegate> delegate);
};

// The serial queue "ibServiceQueue", made on first use.
const std::shared_ptr<plat::DispatchQueue>& ibServiceQueue();
// The current transaction, or nothing. Only on ibServiceQueue.
std::shared_ptr<AXIBService> currentIBService();
// The current transaction, read on ibServiceQueue; with none, stops the program with "Accessibility
// view proxy is modified without transaction being active".
std::shared_ptr<AXIBService> activeIBService();

}  // namespace mirelo
