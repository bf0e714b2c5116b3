// A second process of the preferences store: sets <key> to the text <value> (or removes it when no
// value is given) and writes the store at once.
#include <cstdio>
#include <string>

#include "foundation/Files.h"
#include "utilities/defaults/OrveltUserDefaults.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: defaults_peer key [value]\n");
        return 2;
    }
    mirelo::OrveltUserDefaults store(plat::fs::homeFolder());
    store.set(argc > 2 ? plat::Value(std::string(argv[2])) : plat::Value(), argv[1]);
    store.synchronize();
    return 0;
}
