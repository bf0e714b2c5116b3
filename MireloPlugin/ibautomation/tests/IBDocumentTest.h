#pragma once
// Interface Builder automation tests on a real storyboard or XIB file open in a release's simulated
// Interface Builder, with batches run on their own queue while the test runs the main queue.
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/tests/IBAutomationTest.h"
#include "testing/TestSupport.h"
#include "testing/desktop/InterfaceBuilderFixtures.h"

namespace ibautomation_test {

// Every object the tests look for: a label with an accessibility configuration, two views that
// share a label, and a label whose text would end an unescaped XPath literal.
inline std::string ibTestDocumentText() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <scenes>
        <scene sceneID="tne-QT-ifu">
            <objects>
                <viewController id="BYZ-38-t0r" sceneMemberID="viewController">
                    <view key="view" contentMode="scaleToFill" id="8bC-Xf-vdC">
                        <subviews>
                            <label opaque="NO" userLabel="Title" text="Hello" id="Lbl-aa-001">
                                <accessibility key="accessibilityConfiguration" label="Greeting" hint="Says hello"/>
                            </label>
                            <button userLabel="Twin" id="Btn-aa-002"/>
                            <imageView userLabel="Twin" id="Img-aa-003"/>
                            <label userLabel="x' or '1'='1" id="Inj-aa-004">
                                <accessibility key="accessibilityConfiguration" identifier="a'b&quot;c"/>
                            </label>
                        </subviews>
                    </view>
                </viewController>
            </objects>
        </scene>
    </scenes>
</document>
)";
}

inline XcodeReleaseFixture::Options outlineShownAtStart(bool shown) {
    XcodeReleaseFixture::Options options;
    options.outlineShown = shown;
    return options;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class IBDocumentTest : public IBAutomationTest {
protected:
    ~IBDocumentTest() override {
        mirelo::AXIBDocument::setProcessingCoverFactory({});
        plat::fs::removeItem(folder);
    }

    // The release with the test document, saved as "Main.<extension>", open in it.
    std::shared_ptr<Marionet::XCIDEWindow> openDocument(const std::string& version, const std::string& extension,
                                                        const XcodeReleaseFixture::Options& options = {}) {
        // Each release of a test runs as a process of its own.
        XcodeReleaseFixture::Options fresh = options;
        if (fresh.pid == XcodeReleaseFixture::kPid) fresh.pid = XcodeReleaseFixture::kPid + 100 + opened++;
        window = open(version, fresh);
        filePath = folder + "/Main." + extension;
        std::ofstream(filePath, std::ios::binary) << ibTestDocumentText();
        ib = orvtest::desktop::InterfaceBuilderDocument::open(*release, filePath);
        return window;
    }

    // Runs what the queue holds now, then the main queue's follow-ups (cover, alert).
    void waitForBatches() {
        std::atomic<bool> done{false};
        mirelo::ibServiceCommandsQueue()->async([&] { done = true; });
        EXPECT_TRUE(orvtest::pumpUntil([&] { return done.load(); }, 30));
        plat::RunLoop::drain();
    }

    std::string folder = plat::fs::makeTemporaryDirectory("ib-document");
    std::string filePath;
    int opened = 0;
    std::shared_ptr<Marionet::XCIDEWindow> window;
    std::shared_ptr<orvtest::desktop::InterfaceBuilderDocument> ib;
};

}  // namespace ibautomation_test
