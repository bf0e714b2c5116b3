#pragma once
// The edits of the asset import: one writable Interface Builder transaction per view.
#include <functional>
#include <memory>

#include "ibarchive/xcodeproject/XcodeProjectHost.h"

namespace mirelo {

// Opens or joins the writable transaction of the Interface Builder document the IDE service's
// window shows and runs `queue` while holding it; when no other holder keeps it, it sends its
// commands as one batch as this returns. Nothing runs (false) when there is no document, it is no
// Interface Builder document, or a batch of commands is running.
bool withWritableIBTransaction(const std::shared_ptr<ORVIDEService>& ideService, const std::function<void()>& queue);

}  // namespace mirelo
