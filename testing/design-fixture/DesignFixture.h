#pragma once
// The fixture design of write_design.py beside this file, for the tests and the trial run.
#include <string>
#include <vector>

#include "foundation/Process.h"

namespace orvtest {

// Writes the fixture design into <cacheFolder>/<id>/bundle with the writer in the source tree;
// extra arguments go to the writer.
inline bool writeDesignFixture(const std::string& sourceDir, const std::string& cacheFolder, const std::string& id,
                               std::vector<std::string> extra = {}) {
    std::vector<std::string> args{sourceDir + "/testing/design-fixture/write_design.py", cacheFolder, id};
    args.insert(args.end(), extra.begin(), extra.end());
    auto result = plat::runProcess("/usr/bin/python3", args);
    return result && result->exitStatus == 0;
}

}  // namespace orvtest
