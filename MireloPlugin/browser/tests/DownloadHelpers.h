#pragma once
// Helpers of the tests that download from the stand-in service: programs run as independent
// readers, pictures and archives to serve, and the loader states an item goes through.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "graphics/Image.h"
#include "runtime/KeyValue.h"
#include "service/BundleItem.h"

namespace browsertest {

using namespace mirelo;

// The program's output, or "failed".
inline std::string run(const std::string& program, std::vector<std::string> args) {
    auto r = plat::runProcess(program, std::move(args));
    return r && r->exitStatus == 0 ? r->output : "failed";
}

// A transparent PNG of that size.
inline std::string png(double width, double height) {
    auto bytes = plat::Image::blank(plat::Size{width, height}).pngData();
    return std::string(bytes.begin(), bytes.end());
}

// A design archive holding "bundle/data.json", made in the folder.
inline std::string makeArchive(const std::string& folder) {
    plat::fs::createDirectory(folder + "/src/bundle", true);
    plat::fs::writeAtomically(folder + "/src/bundle/data.json", std::string_view(R"({"name":"archived"})"));
    auto tar = plat::runProcess("/usr/bin/tar", {"czf", folder + "/bundle.tar.gz", "-C", folder + "/src", "bundle"});
    EXPECT_TRUE(tar && tar->exitStatus == 0);
    return plat::fs::readText(folder + "/bundle.tar.gz").value_or("");
}

// The loader states an item went through, repeats merged.
struct StateLog {
    explicit StateLog(const MireloBundleItemPtr& item)
        : observation(item, "loaderState", 0, [this, item](plat::Object&, const plat::runtime::KeyValueChange&) {
              std::lock_guard lock(mutex);
              auto state = rawValue(item->loaderState());
              if (states.empty() || states.back() != state) states.push_back(state);
          }) {}
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return states;
    }
    std::mutex mutex;
    std::vector<std::string> states;
    plat::runtime::Observation observation;
};

}  // namespace browsertest
