#pragma once
// Registers the About window, the popover closer of each plugin and the sign-in page's
// new-version prompt with the shell's hooks. The application does it once at start.
namespace mirelo {
void installAccountHooks();
// The program (not the tests) hands the files it opens "with TextEdit" to the desktop's opener:
// xdg-open with the file's path as its one argument, never through a shell.
void installDesktopFileOpener();
}
