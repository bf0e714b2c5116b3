#include "overlays/DesignOverlayWindowController.h"
#include "ui/ViewController.h"

namespace mirelo {

std::shared_ptr<plat::ViewController> makeParametersContent() { return std::make_shared<plat::ViewController>(); }

}  // namespace mirelo
