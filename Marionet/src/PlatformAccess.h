#pragma once
// What the element classes ask of the windowing toolkit rather than of Accessibility: running
// applications and their activation, the toolkit's version and scroller style. Not part of the
// interface.
#include <sys/types.h>

#include <optional>

#include "foundation/Bundle.h"

namespace Marionet::detail {

// The platform's record of a running process; nothing when no such application runs.
std::optional<plat::RunningApplication> runningApplication(pid_t pid);
// Unless the process's application is the active one, activates it ignoring other applications
// (option 2). Nothing when no such application runs.
void activateUnlessActive(pid_t pid);
// NSAppKitVersionNumber.
double appKitVersionNumber();
// Whether the system's preferred scroller style is the legacy one (bars that take room).
bool legacyScrollerStyle();

}  // namespace Marionet::detail
