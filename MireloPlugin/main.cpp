// OrveltXcode8: the application's start-up and main run loop live in the shell.
#include "shell/AppDelegate.h"

int main(int argc, char** argv) { return mirelo::applicationMain(argc, argv); }
