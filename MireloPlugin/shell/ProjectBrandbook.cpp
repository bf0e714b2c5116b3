/*
 * Connects the designs list to the brand book service through two functions stored in its host.
 * Both turn the service's project data into the smaller answer the list understands, one from a
 * request and one from the cache. A reload goes through the same host function, so it works only
 * after the host has been filled.
 */
#include "shell/ProjectBrandbook.h"

#include "assets/brandbook/MireloProjectService.h"
#include "browser/BrowserHost.h"
#include "browser/BundleManagerController.h"
#include "service/RestRequest.h"

namespace mirelo {

namespace {

BrowserBrandbookAnswer browserAnswer(const MireloProjectData& data) {
    return BrowserBrandbookAnswer{data.fonts, data.colors, data.brandbook, data.flatArtboards};
}

}  // namespace

void fillBrandbookHost(BrowserHost& host) {
    host.loadBrandbook = [](const std::string& projectId, const std::shared_ptr<Account>& account,
                            BrandbookHandler handler) {
        // An empty handler becomes one that does nothing, so both callbacks below can call it
        // unchecked.
        if (!handler) handler = [](const BrowserBrandbookAnswer&, const std::optional<plat::Error>&) {};
        MireloProjectService::loadBrandbook(
            projectId, account,
            [handler](const MireloProjectData& data, const std::optional<plat::Error>& error) {
                handler(browserAnswer(data), error);
            },
            // Nothing could be asked: the handler only passes on to what follows it.
            [handler] { handler({}, toError(MireloBundlesServiceError::urlError)); });
    };
    host.loadCachedProject = [](const std::string& projectId) -> std::optional<BrowserBrandbookAnswer> {
        auto data = MireloProjectService::loadCachedProject(projectId);
        // No cached project is reported as no answer, which the caller can tell from an answer
        // with empty lists.
        if (!data) return std::nullopt;
        return browserAnswer(*data);
    };
}

void reloadDesignsListBrandbook(const std::shared_ptr<BundleManagerController>& designs, const std::string& projectId) {
    auto account = designs && designs->auth ? designs->auth->account() : nullptr;
    if (!account || !designs->host.loadBrandbook) return;
    // The request may outlive the window; a weak reference lets the list go meanwhile, and the
    // late answer is dropped.
    std::weak_ptr<BundleManagerController> weak = designs;
    designs->host.loadBrandbook(projectId, account,
                                [weak, projectId](const BrowserBrandbookAnswer& answer, const std::optional<plat::Error>& error) {
                                    // The project id asked for travels with the answer, so the
                                    // handler can compare it with the one shown by then.
                                    if (auto list = weak.lock()) list->brandbookHandler(answer, error, [] {}, projectId);
                                });
}

}  // namespace mirelo
