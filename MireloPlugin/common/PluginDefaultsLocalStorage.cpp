/*
 * Translates the colour mode and the CSS settings to and from four keys of a defaults store. The
 * store is held by reference, so it must outlive this object. Nothing is cached: each getter reads
 * the store anew, and a value of the wrong kind falls back instead of failing.
 */
#include "common/PluginDefaultsLocalStorage.h"

#include <limits>

#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {

PluginDefaultsLocalStorage::PluginDefaultsLocalStorage(OrveltUserDefaults& defaults) : defaults_(defaults) {}

MireloColorMode PluginDefaultsLocalStorage::colorMode() const {
    plat::Value stored = defaults_.valueForKey(kColorModeKey);
    auto* text = stored.string();
    return text && *text == "hex" ? MireloColorMode::hex : MireloColorMode::rgba;
}

void PluginDefaultsLocalStorage::setColorMode(MireloColorMode mode) {
    defaults_.set(plat::Value(mode == MireloColorMode::hex ? "hex" : "rgba"), kColorModeKey);
}

CSSConfig PluginDefaultsLocalStorage::cssConfig() const {
    CSSConfig config;
    plat::Value position = defaults_.valueForKey(kCSSIsPositionKey);
    if (auto* b = position.boolValue()) config.isPosition = *b;
    plat::Value em = defaults_.valueForKey(kCSSIsEmUnitsKey);
    if (auto* b = em.boolValue()) config.isEmUnits = *b;
    // With a 32-bit int, a stored 3000000000 fails the range test and emValue stays 17, while 0
    // and negative numbers pass.
    plat::Value value = defaults_.valueForKey(kCSSEmValueKey);
    // An integer beyond what the field holds is no em value the user could have chosen.
    if (auto* i = value.integer(); i && *i >= std::numeric_limits<int>::min() && *i <= std::numeric_limits<int>::max())
        config.emValue = int(*i);
    return config;
}

// Writes all three keys each time, even those that equal their defaults.
void PluginDefaultsLocalStorage::saveCSSConfig(const CSSConfig& config) {
    defaults_.set(plat::Value(config.isPosition), kCSSIsPositionKey);
    defaults_.set(plat::Value(config.isEmUnits), kCSSIsEmUnitsKey);
    defaults_.set(plat::Value(config.emValue), kCSSEmValueKey);
}

}  // namespace mirelo
