// A second running copy for the tests of the design cache.
//
//   cache_peer unread <project> <bundle> <spot> <n>
//       adds n unread messages to the local database, then exits.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cache/OrveltDatabaseService.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "unread" && argc == 6) {
        int n = std::atoi(argv[5]);
        for (int i = 0; i < n; ++i) mirelo::OrveltDatabaseService::addUnreadMessage(argv[2], argv[3], argv[4]);
        return 0;
    }
    std::fprintf(stderr, "usage: cache_peer unread project bundle spot n\n");
    return 2;
}
