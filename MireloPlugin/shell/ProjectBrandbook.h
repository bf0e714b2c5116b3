#pragma once
// The brand book service behind a plugin window: the designs list asks it for the open project's
// brand book and fills the project from its cached reply; the realtime connection asks again when
// the project shown changes on the service.
#include <memory>
#include <string>

namespace mirelo {

struct BrowserHost;
class BundleManagerController;

// Sets the host's loadBrandbook and loadCachedProject. When no request can be made the handler
// gets an error (the list's chain goes on without a brand book).
void fillBrandbookHost(BrowserHost& host);

// The designs list's brand book asked for again with its account; its handler stores the answer
// when the project is still the one shown, and nothing follows. Nothing without an account.
void reloadDesignsListBrandbook(const std::shared_ptr<BundleManagerController>& designs, const std::string& projectId);

}  // namespace mirelo
