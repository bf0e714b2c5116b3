#pragma once
// The one alert of the application: every message to the user goes through showAlert.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Alert.h"

namespace mirelo {

inline constexpr const char* kDefaultAlertTitle = "Orvelt Plugin";

class ORVAlertService {
public:
    ORVAlertService() = delete;
    // An alert with the application's logo. No title shows "Orvelt Plugin". Buttons answer 1000,
    // 1001, ... in order. With asSheet and a window running modally, the alert becomes a sheet on
    // that window's sheet (or on the window) and this returns at once; the completion follows
    // when the user answers. Otherwise it runs application-modally and the completion runs before
    // this returns. Main thread only.
    static std::shared_ptr<plat::Alert> showAlert(const std::optional<std::string>& messageText,
                                                  const std::string& informativeText, plat::ViewPtr accessoryView,
                                                  plat::AlertStyle style, const std::vector<std::string>& buttons,
                                                  bool asSheet, std::function<void(long)> completion);
};

}  // namespace mirelo
