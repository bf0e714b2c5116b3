#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "ibautomation/AXIBService.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibarchive/ArchivedViews.h"
#include "ibautomation/commands/ColourCommands.h"
#include "ibautomation/commands/FontCommands.h"
#include "ibautomation/commands/ImageCommands.h"
#include "ibautomation/commands/tests/AttributeCommandsTest.h"
#include "ibautomation/commands/tests/XMLPeer.h"
#include "ibautomation/document/tests/DocumentTest.h"
#include "ui/Alert.h"
#include "windowserver/SessionEvents.h"

namespace ibdocument_test {
namespace {

using namespace mirelo;

// The test document (IBDocumentTest.h) after the transaction below.
const char* const kWrittenDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" targetRuntime="iOS.CocoaTouch">
    <scenes>
        <scene sceneID="tne-QT-ifu">
            <objects>
                <viewController id="BYZ-38-t0r" sceneMemberID="viewController">
                    <view key="view" contentMode="scaleToFill" id="8bC-Xf-vdC">
                        <subviews>
                            <label opaque="NO" userLabel="Title" text="Hello" id="Lbl-aa-001">
                                <accessibility key="accessibilityConfiguration" label="Greeting" hint="Says hello"/>
                                <color key="backgroundColor" colorSpace="calibratedRGB" red="1.0" green="0.5" blue="0.0" alpha="1.0"/>
                                <fontDescription key="fontDescription" type="system" weight="semibold" pointSize="17.0"/>
                                <color key="textColor" colorSpace="calibratedWhite" white="0.25" alpha="1.0"/>
                            </label>
                            <button userLabel="Twin" id="Btn-aa-002">
                                <state key="normal" image="Logo"/>
                                <userDefinedRuntimeAttributes>
                                    <userDefinedRuntimeAttribute keyPath="layer.UIBorderColor" type="color">
                                        <color key="value" colorSpace="calibratedRGB" red="1.0" green="0.0" blue="0.0" alpha="1.0"/>
                                    </userDefinedRuntimeAttribute>
                                    <userDefinedRuntimeAttribute keyPath="layer.borderWidth" type="number">
                                        <real key="value" value="2.0"/>
                                    </userDefinedRuntimeAttribute>
                                </userDefinedRuntimeAttributes>
                                <color key="backgroundColor" colorSpace="calibratedWhite" white="0.5" alpha="1.0"/>
                            </button>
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
    <resources>
        <image name="Logo"/>
    </resources>
</document>
)";

// A transaction on "9.4.1", which takes the XML route for a XIB whose commands all have an XML run.
class AttributeEndToEndTest : public DocumentTest {
protected:
    void SetUp() override {
        openDocument("9.4.1", "xib");
        editor = InterfaceBuilderEditor::attach(*release);
        editor->onOpen = [this](const std::string&) { ib->reload(); };
    }
    // The queue a callback ran on, with its result.
    BubbleCallback recorded(const std::string& name) {
        return [this, name](BubbleState state) {
            auto* queue = plat::DispatchQueue::current();
            std::lock_guard lock(mutex);
            results.push_back(name + " " + ibcommands_test::stateText(state) + " on " + (queue ? queue->label() : "?"));
        };
    }

    plat::ws::SessionEventStream::Scope keys;
    plat::AlertScript alerts{[](const std::string&) {}};
    std::mutex mutex;
    std::vector<std::string> results;
};

TEST_F(AttributeEndToEndTest, ATransactionChangesExactlyItsElements) {
    const std::string queue = " on ibServiceCommandsQueue";
    auto document = documentAt(filePath);
    {
        auto transaction = AXIBService::service(std::nullopt, window, document, false);
        const auto label = std::make_shared<AXIBViewProxy>("Lbl-aa-001");
        const auto button = std::make_shared<AXIBViewProxy>("Btn-aa-002");
        transaction->commands.push_back(std::make_shared<SetBackgroundColorAXIBCommand>(
            label, recorded("label colour"), plat::Color::rgb(1, 0.5, 0)));
        button->setAsset("Logo", recorded("button asset"));
        transaction->commands.push_back(std::make_shared<SetFontAXIBCommand>(
            label, recorded("label font"), IBUIFontDescription::fontDescriptionWithType(1, 17, 0), "semibold"));
        label->setTextColor(plat::Color::calibratedWhite(0.25), recorded("label text colour"));
        button->setStroke(plat::Color::red(), 2, recorded("button stroke"));
        transaction->commands.push_back(std::make_shared<SetBackgroundColorAXIBCommand>(
            button, recorded("button colour"), plat::Color::calibratedWhite(0.5)));
        // An identifier written to match every element matches none.
        transaction->commands.push_back(std::make_shared<SetBackgroundColorAXIBCommand>(
            std::make_shared<AXIBViewProxy>("x' or '1'='1"), recorded("injected"), plat::Color::red()));
    }
    waitForBatches();
    EXPECT_TRUE(alerts.presented().empty());
    EXPECT_EQ(results, (std::vector<std::string>{"label colour Applied" + queue, "button asset Applied" + queue,
                                                 "label font Applied" + queue, "label text colour Applied" + queue, "button stroke Applied" + queue,
                                                 "button colour Applied" + queue, "injected Failed" + queue}));

    const auto read = [&](const std::string& expression) {
        return commandOutput("xmllint --xpath \"" + expression + "\" '" + filePath + "' 2>/dev/null");
    };
    EXPECT_EQ(read("string(//*[@id='Lbl-aa-001']/color[@key='backgroundColor']/@green)"), "0.5");
    EXPECT_EQ(read("string(//*[@id='Btn-aa-002']/color[@key='backgroundColor']/@white)"), "0.5");
    EXPECT_EQ(read("string(//*[@id='Btn-aa-002']/state[@key='normal']/@image)"), "Logo");
    EXPECT_EQ(read("count(/document/resources/image[@name='Logo'])"), "1");
    EXPECT_EQ(read("string(//*[@id='Lbl-aa-001']/color[@key='textColor']/@white)"), "0.25");
    EXPECT_EQ(read("string(//*[@id='Btn-aa-002']/userDefinedRuntimeAttributes/"
                   "userDefinedRuntimeAttribute[@keyPath='layer.borderWidth']/real/@value)"),
              "2.0");
    EXPECT_EQ(read("count(//color)"), "4");
    EXPECT_EQ(read("concat(//*[@id='Lbl-aa-001']/fontDescription/@weight, ' ', "
                   "//*[@id='Lbl-aa-001']/fontDescription/@pointSize)"),
              "semibold 17.0");

    // Byte for byte: the test document with the batch's elements, each after the element's own
    // children in the order the commands ran, indented as its neighbours; the new resources
    // section last; nothing else moved, re-indented, re-quoted or re-encoded.
    EXPECT_EQ(ibautomation_test::readWholeFile(filePath), kWrittenDocument);
}

}  // namespace
}  // namespace ibdocument_test
