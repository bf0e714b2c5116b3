/*
 * Holds the process's single set of hooks, created on first use.
 */
#include "shell/ShellHooks.h"

namespace mirelo {

ShellHooks& shellHooks() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace mirelo
