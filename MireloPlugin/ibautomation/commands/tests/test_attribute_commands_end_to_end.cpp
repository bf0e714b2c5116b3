#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/XMLDocument.h"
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
    const auto original = plat::XMLDocument::read(filePath);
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

    // Without the elements the batch added, the file is the document it was.
    auto written = plat::XMLDocument::read(filePath);
    for (const char* added : {"//*[@id='Lbl-aa-001']/color", "//*[@id='Btn-aa-002']/color",
                              "//*[@id='Lbl-aa-001']/fontDescription", "//*[@id='Btn-aa-002']/state", "//*[@id='Btn-aa-002']/userDefinedRuntimeAttributes",
                              "/document/resources"})
        for (auto node : written->nodes(added)) node.detach();
    EXPECT_TRUE(written->isEqual(*original));
}

}  // namespace
}  // namespace ibdocument_test
