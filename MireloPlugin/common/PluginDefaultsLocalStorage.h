#pragma once
// The inspector preferences of every plugin window, kept in the application's own defaults store
// so that all windows and all running copies share them.
#include "model/ColorItem.h"

namespace mirelo {

class OrveltUserDefaults;

struct CSSConfig {
    bool isPosition = true;  // include position properties
    bool isEmUnits = true;   // sizes in em rather than pixels
    int emValue = 17;        // the em base
    friend bool operator==(const CSSConfig&, const CSSConfig&) = default;
};

class LocalStorage {
public:
    virtual ~LocalStorage() = default;
    virtual MireloColorMode colorMode() const = 0;
    virtual void setColorMode(MireloColorMode mode) = 0;
    virtual CSSConfig cssConfig() const = 0;
    virtual void saveCSSConfig(const CSSConfig& config) = 0;
};

inline constexpr const char* kColorModeKey = "OrveltColorMode";
inline constexpr const char* kCSSIsPositionKey = "OrveltCSSConfigIsPosition";
inline constexpr const char* kCSSIsEmUnitsKey = "OrveltCSSConfigIsEmUnits";
inline constexpr const char* kCSSEmValueKey = "OrveltCSSConfigEmValue";

class PluginDefaultsLocalStorage final : public LocalStorage {
public:
    explicit PluginDefaultsLocalStorage(OrveltUserDefaults& defaults);
    // "hex" reads as hex; anything else, or nothing, as rgba (exact comparison).
    MireloColorMode colorMode() const override;
    void setColorMode(MireloColorMode mode) override;
    // Each key of another kind, or missing, reads as its default: true, true, 17.
    CSSConfig cssConfig() const override;
    void saveCSSConfig(const CSSConfig& config) override;

private:
    OrveltUserDefaults& defaults_;
};

}  // namespace mirelo
