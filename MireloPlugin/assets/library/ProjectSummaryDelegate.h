#pragma once
// What the project summary asks of the plugin window's content controller.
#include <memory>

#include "ui/ViewController.h"

namespace mirelo {

class ProjectSummaryDelegate {
public:
    virtual ~ProjectSummaryDelegate() = default;
    // The window's font import window, set up once and kept; null when none can be made.
    virtual std::shared_ptr<plat::ViewController> fontsViewController() = 0;
};

}  // namespace mirelo
