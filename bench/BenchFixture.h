#pragma once
// What the asset benchmarks set up alike: a home folder of their own holding the downloaded iOS
// design "bench", and the one fixture a program makes on first use.
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/Files.h"
#include "service/BundleItem.h"

namespace orvbench {

// A temporary folder that HOME points at while it lives (removed with it), with the assets folder
// of the iOS design "bench".
struct DesignHome {
    DesignHome() : path(plat::fs::makeTemporaryDirectory("orvelt-bench")) {
        setenv("HOME", path.c_str(), 1);
        bundle->id.set(std::string("bench"));
        bundle->type.set(mirelo::ORVPlatrofmType::iOS);
        plat::fs::createDirectory(*bundle->assetsPath(), true);
    }
    ~DesignHome() { plat::fs::removeItem(path); }
    DesignHome(const DesignHome&) = delete;
    DesignHome& operator=(const DesignHome&) = delete;

    const std::string path;
    const std::shared_ptr<mirelo::MireloBundleItem> bundle = std::make_shared<mirelo::MireloBundleItem>();
};

// Made when a benchmark first asks, so after main has read the program's own arguments; main
// releases it before returning, which removes what it wrote.
template <class Fixture>
class LazyFixture {
public:
    Fixture& get() {
        if (!made_) made_ = std::make_unique<Fixture>();
        return *made_;
    }
    void release() { made_.reset(); }

private:
    std::unique_ptr<Fixture> made_;
};

}  // namespace orvbench
