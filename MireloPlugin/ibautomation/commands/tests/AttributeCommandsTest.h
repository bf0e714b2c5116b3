#pragma once
// Shared by the attribute command tests: proxies, callbacks that write what they receive as
// texts, and the fixture document the XML and in-process tables run on.
#include <unicode/locid.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Color.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/AttributeSteps.h"
#include "model/RGBAColorModel.h"

namespace ibcommands_test {

inline std::shared_ptr<mirelo::AXIBViewProxy> attributeView(const std::string& id) {
    return std::make_shared<mirelo::AXIBViewProxy>(id);
}

inline std::string stateText(mirelo::BubbleState state) {
    switch (state) {
        case mirelo::BubbleState::Applied: return "Applied";
        case mirelo::BubbleState::AlreadyApplied: return "AlreadyApplied";
        case mirelo::BubbleState::Failed: return "Failed";
        case mirelo::BubbleState::ApplyImpossible: return "ApplyImpossible";
        default: return "other";
    }
}

inline std::string valueText(const std::optional<double>& v) { return v ? mirelo::shortestText(*v) : "nil"; }
inline std::string valueText(const std::optional<plat::Color>& c) { return c ? c->description() : "nil"; }

// The process's default locale, which number formatters follow, for the scope's life.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) : previous_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    ~DefaultLocale() { set(previous_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale previous_;
};

// What callbacks received, in order.
struct Outcomes {
    std::vector<std::string> texts;
    mirelo::BubbleCallback state() {
        return [this](mirelo::BubbleState s) { texts.push_back(stateText(s)); };
    }
    std::string last() const { return texts.empty() ? "none" : texts.back(); }
};

// A XIB with a container view two levels below the root, a label in it, a button, an image view,
// a text field and a view with colours and a frame.
inline const char* attributeFixtureXIB() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <objects>
        <view contentMode="scaleToFill" id="root">
            <rect key="frame" x="5.0" y="7.0" width="375.0" height="667.0"/>
            <subviews>
                <view contentMode="scaleToFill" id="box">
                    <rect key="frame" x="40.0" y="60.0" width="200.0" height="100.0"/>
                    <subviews>
                        <label text="Hi" id="lbl">
                            <rect key="frame" x="1.0" y="2.0" width="50.0" height="20.0"/>
                        </label>
                    </subviews>
                </view>
                <button contentMode="scaleToFill" id="btn">
                    <rect key="frame" x="0.0" y="0.0" width="80.0" height="30.0" extra="dropped"/>
                </button>
                <imageView alpha="0.5" id="img"/>
                <textField id="fld">
                    <color key="tintColor" white="0.0" alpha="1.0" colorSpace="calibratedWhite"/>
                    <color key="textColor" white="0.0" alpha="1.0" colorSpace="calibratedWhite"/>
                </textField>
                <view id="bg">
                    <color key="backgroundColor" alpha="1.0" white="1.0" colorSpace="calibratedWhite"/>
                    <color key="tintColor" white="0.5" alpha="1.0" colorSpace="calibratedWhite"/>
                    <userDefinedRuntimeAttributes>
                        <userDefinedRuntimeAttribute type="color" keyPath="layer.UIShadowColor">
                            <color key="value" red="1.0" green="0.0" blue="0.0" alpha="0.8" colorSpace="calibratedRGB"/>
                        </userDefinedRuntimeAttribute>
                        <userDefinedRuntimeAttribute type="number" keyPath="layer.shadowOpacity">
                            <real key="value" value="0.5"/>
                        </userDefinedRuntimeAttribute>
                        <userDefinedRuntimeAttribute type="number" keyPath="layer.shadowRadius">
                            <real key="value" value="3.0"/>
                        </userDefinedRuntimeAttribute>
                        <userDefinedRuntimeAttribute type="size" keyPath="layer.shadowOffset">
                            <size key="value" width="1.0" height="2.0"/>
                        </userDefinedRuntimeAttribute>
                        <userDefinedRuntimeAttribute type="number" keyPath="layer.cornerRadius" value="4"/>
                    </userDefinedRuntimeAttributes>
                </view>
            </subviews>
        </view>
    </objects>
    <resources>
        <image name="Other" width="10" height="10"/>
    </resources>
</document>
)";
}

}  // namespace ibcommands_test
