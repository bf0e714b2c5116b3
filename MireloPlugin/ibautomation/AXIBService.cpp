/*
 * Keeps the current edit transaction in a process-wide weak reference, while its holders share it
 * through strong ones. Opening or joining happens on the serial queue; findView, setExplicitLabel
 * and the view proxies then append to one command list, and the destructor hands that list to the
 * delegate when the last holder lets go. An error inside perform cancels the whole transaction.
 * Reading the selection stands apart: it asks Xcode's outline at once and queues nothing.
 */
#include "ibautomation/AXIBService.h"

#include <exception>

#include "Marionet/XCIDEWindow.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"

namespace mirelo {
namespace {

// Read and written on ibServiceQueue only. Weak: it empties as soon as the transaction starts to end.
std::weak_ptr<AXIBService>& currentTransactionReference() {
    static std::weak_ptr<AXIBService> reference;
    return reference;
}

bool sameWindow(const std::shared_ptr<Marionet::XCIDEWindow>& a, const std::shared_ptr<Marionet::XCIDEWindow>& b) {
    // Two null windows count as the same; one null and one real window do not.
    if (a == b) return true;
    return a && b && a->isEqual(*b);
}

std::shared_ptr<AXIBService> makeOrReuseIBService(std::optional<plat::URL> url,
                                                  std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                                                  std::shared_ptr<AXIBServiceDelegate> delegate, bool readonly) {
    if (auto current = currentIBService()) {
        // Not symmetric: a transaction opened without a URL is joined by a caller for A.xib and
        // keeps its empty url, but one opened for A.xib is not joined by a caller without a URL.
        const bool urlMatches = !current->url || current->url == url;
        if (urlMatches && sameWindow(current->hostWindow, hostWindow)) return current;
    }
    auto made = std::make_shared<AXIBService>(std::move(url), std::move(hostWindow), readonly, std::move(delegate));
    // Only the reference moves on. A previous transaction that still has holders lives until they
    // let go and commits its own commands then.
    currentTransactionReference() = made;
    return made;
}

}  // namespace

const std::shared_ptr<plat::DispatchQueue>& ibServiceQueue() {
    // Never destroyed: workers may still queue onto it while the process exits.
    static const auto* const queue =
        new std::shared_ptr<plat::DispatchQueue>(plat::DispatchQueue::serial("ibServiceQueue", plat::QueueUse::lock));
    return *queue;
}

std::shared_ptr<AXIBService> currentIBService() { return currentTransactionReference().lock(); }

std::shared_ptr<AXIBService> activeIBService() {
    // Waits for the serial queue, so this must not be called from it. The strong reference
    // returned keeps the transaction from committing until the caller has added its command.
    auto service = ibServiceQueue()->syncResult([] { return currentIBService(); });
    if (!service) ibProgrammingError("Accessibility view proxy is modified without transaction being active");
    return service;
}

AXIBService::AXIBService(std::optional<plat::URL> url, std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                         bool readonly, std::shared_ptr<AXIBServiceDelegate> delegate)
    : url(std::move(url)), hostWindow(std::move(hostWindow)), readonly(readonly), delegate(std::move(delegate)) {}

std::shared_ptr<AXIBService> AXIBService::service(std::optional<plat::URL> url,
                                                  std::shared_ptr<Marionet::XCIDEWindow> hostWindow,
                                                  std::shared_ptr<AXIBServiceDelegate> delegate, bool readonly) {
    // Capturing by reference works because the call waits for the block to finish; the arguments
    // are moved from afterwards.
    return ibServiceQueue()->syncResult([&] {
        return makeOrReuseIBService(std::move(url), std::move(hostWindow), std::move(delegate), readonly);
    });
}

AXIBService::~AXIBService() {
    // Runs on whichever thread drops the last reference, so the delegate must accept the call from
    // there. Without a delegate the commands are dropped.
    if (!isCancelled && delegate) delegate->sendCommands(std::move(commands), readonly);
}

void AXIBService::perform(const std::function<void(AXIBService&)>& block) {
    try {
        block(*this);
    } catch (...) {
        // The flag belongs to the transaction, not to this block: commands queued earlier, also by
        // other holders, are dropped with it, and nothing here clears it again.
        isCancelled = true;
    }
}

std::vector<std::shared_ptr<ORVIBView>> AXIBService::selectedViews() {
    std::shared_ptr<Marionet::XCEditorGroup> group;
    bool opened = false;
    try {
        group = hostWindow->editorGroup();
        opened = group->openOutlineIfNeeded();
    } catch (const std::exception&) {
        // Neither opened nor known to be open: the rows are read all the same.
    }
    // Closes the outline only if this call opened it, so one the user had open stays open.
    const auto closeWhenOpenedHere = [&] {
        if (!opened) return;
        try {
            group->closeOutline();
        } catch (const std::exception&) {
        }
    };
    std::vector<std::shared_ptr<Marionet::XCIBOutlineRow>> rows;
    try {
        // A second try at the editor group, for when the first attempt above failed before setting
        // it.
        if (!group) group = hostWindow->editorGroup();
        rows = group->outline()->selectedRows();
    } catch (const std::exception&) {
        closeWhenOpenedHere();
        return {};
    }
    std::vector<std::shared_ptr<ORVIBView>> views;
    // Rows without an identifier are skipped, so the result can be shorter than the selection.
    // Identifiers are read before the outline is closed.
    for (const auto& row : rows)
        if (auto id = row->identifier()) views.push_back(std::make_shared<AXIBViewProxy>(*id));
    closeWhenOpenedHere();
    return views;
}

std::shared_ptr<ORVIBView> AXIBService::findView(const std::string& label) {
    // The provisional identifier stands until the find command reports an object identifier; if it
    // reports none, the proxy keeps the provisional one.
    auto proxy = std::make_shared<AXIBViewProxy>(newProvisionalViewID());
    commands.push_back(std::make_shared<FindViewWithExplicitLabelAXIBCommand>(
        label, [proxy](const std::optional<std::string>& objectID) {
            if (objectID) proxy->setId(*objectID);
        }));
    return proxy;
}

void AXIBService::setExplicitLabel(const std::optional<std::string>& label, const std::shared_ptr<ORVIBView>& view) {
    // The command needs the concrete proxy; a null view fails this cast as well.
    auto proxy = std::dynamic_pointer_cast<AXIBViewProxy>(view);
    if (!proxy) ibProgrammingError("Wrong type of view");
    commands.push_back(std::make_shared<SetExplicitLabelAXIBCommand>(std::move(proxy), label.value_or("")));
}

}  // namespace mirelo
