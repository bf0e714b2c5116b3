#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/XMLDocument.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocumentError.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/ClassQueryCommand.h"
#include "ibautomation/tests/IBDocumentTest.h"

namespace ibautomation_test {
namespace {

using mirelo::AXIBViewProxy;
using mirelo::GetClassAXIBCommand;
using Answers = std::vector<std::optional<std::string>>;

GetClassAXIBCommand classQuery(const std::string& id, Answers& answers) {
    return GetClassAXIBCommand(std::make_shared<AXIBViewProxy>(id), [&answers](const auto& name) { answers.push_back(name); });
}

TEST(ClassQuery, ElementNamesMapToInterfaceBuilderClasses) {
    auto xml = plat::XMLDocument::parse(
        R"(<document><view id="v0"><subviews><glkView id="v1"/><view id="v2"/><containerView id="v3"/>)"
        R"(<switch id="v4"/><View id="v5"/></subviews></view><viewController id="c1"/>)"
        R"(<avPlayerViewController id="c2"/><barButtonItem id="b1"/></document>)");
    plat::LogCapture log;
    Answers answers;
    for (const char* id : {"v1", "v2", "c1", "c2", "v4", "b1", "v3", "v5", "missing", "x' or '1'='1"}) {
        auto command = classQuery(id, answers);
        command.run(*xml);
    }
    EXPECT_EQ(answers, (Answers{"IBUIView", "IBUIView", "IBUIViewController", "IBUIViewController", "IBUISwitch",
                                "IBUIBarButtonItem", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(log.contains("running readXML GetClassAXIBCommand with object 'v1'"));
    EXPECT_TRUE(log.contains("result: IBUIViewController"));
    EXPECT_TRUE(log.contains("Class name for node name 'containerView' not set"));
    EXPECT_TRUE(log.contains("Class name for node name 'View' not set"));
    EXPECT_TRUE(log.contains("couldn't find object 'missing'"));
    // The fifty-three names of the table, none left out.
    std::size_t mapped = 0;
    for (const char* name :
         {"label", "sceneKitView", "glkView", "MTKView", "mapView", "view", "button", "imageView", "textField",
          "segmentedControl", "pickerView", "textView", "collectionReusableView", "collectionView",
          "collectionViewCell", "tableViewCell", "tableView", "stackView", "stepper", "pageControl", "progressView",
          "activityIndicatorView", "switch", "slider", "datePicker", "scrollView", "visualEffectView", "webView",
          "panGestureRecognizer", "screenEdgePanGestureRecognizer", "pinchGestureRecognizer", "tapGestureRecognizer",
          "gestureRecognizer", "longPressGestureRecognizer", "tableViewController", "collectionViewController",
          "tabBarController", "splitViewController", "pageViewController", "navigationController",
          "avPlayerViewController", "glkViewController", "viewController", "window", "customObject", "navigationBar",
          "navigationItem", "toolbar", "tabBar", "tabBarItem", "searchBar", "searchDisplayController", "barButtonItem"})
        mapped += mirelo::ibClassNameForElementName(name).has_value();
    EXPECT_EQ(mapped, 53u);
}

TEST(ClassQuery, InProcessTheArchivedClassAnswers) {
    auto container = mirelo::IBObjectContainer::init();
    auto button = mirelo::IBUIView::viewWithClassName("IBUIButton", {{0, 0}, {10, 10}}, "iOS.CocoaTouch");
    container->addObject(plat::Value(button), "Btn-1", container->rootObject());
    plat::LogCapture log;
    Answers answers;
    classQuery("Btn-1", answers).run(*container);
    classQuery("Gone-1", answers).run(*container);
    EXPECT_EQ(answers, (Answers{"IBUIButton", std::nullopt}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"running GetClassAXIBCommand with object 'Btn-1'",
                                                         "result: IBUIButton",
                                                         "running GetClassAXIBCommand with object 'Gone-1'",
                                                         "couldn't find object 'Gone-1'"}));
}

class ClassQueryTest : public IBDocumentTest {
protected:
    void title(const std::string& row, const std::string& text) {
        release->row(row)->find("AXTextField")->set("AXTitle", plat::Value(text));
    }
};

TEST_F(ClassQueryTest, TheOutlineTitleAnswersOnTheAccessibilityRoute) {
    openDocument("10.3", "storyboard");
    title("Title", "Hello Label");
    title("Twin", "");
    Answers answers;
    // The lone selected row is the view's: read without the outline's rows.
    select({"Title"});
    const auto rowReads = release->outline()->calls(plat::ax::Call::copyAttribute, "AXRows");
    classQuery("Lbl-aa-001", answers).run(*newWindowModel());
    EXPECT_EQ(release->outline()->calls(plat::ax::Call::copyAttribute, "AXRows"), rowReads);
    // Several selected: the rows are walked, and the selection stays as it was.
    select({"Twin", "Title"});
    classQuery("Lbl-aa-001", answers).run(*newWindowModel());
    EXPECT_GT(release->outline()->calls(plat::ax::Call::copyAttribute, "AXRows"), rowReads);
    EXPECT_EQ(release->outline()->get("AXSelectedRows"), plat::Value(plat::Array{release->row("Twin"), release->row("Title")}));
    // An empty title gives nothing.
    classQuery("Btn-aa-002", answers).run(*newWindowModel());
    EXPECT_EQ(answers, (Answers{"Hello Label", "Hello Label", std::nullopt}));

    try {
        classQuery("Missing-id", answers).run(*newWindowModel());
        ADD_FAILURE() << "no error";
    } catch (const mirelo::AXIBDocumentError& e) {
        EXPECT_EQ(e.errorCase(), mirelo::AXIBDocumentError::Case::viewNotFound);
    }
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(ClassQueryTest, TheProxyQueuesTheQueryOnTheCurrentTransaction) {
    openDocument("10.3", "storyboard");
    auto proxy = std::make_shared<AXIBViewProxy>("Lbl-aa-001");
    Answers answers;
    {
        auto t = mirelo::AXIBService::service(std::nullopt, window, delegate, true);
        proxy->getClass([&](const auto& name) { answers.push_back(name); });
    }
    ASSERT_EQ(delegate->batches.size(), 1u);
    ASSERT_EQ(delegate->batches[0].commands.size(), 1u);
    auto query = std::dynamic_pointer_cast<GetClassAXIBCommand>(delegate->batches[0].commands[0]);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->view, proxy);
    EXPECT_TRUE(mirelo::hasXMLRun(*query) && mirelo::hasAccessibilityRun(*query));
    query->run(*plat::XMLDocument::read(filePath));
    EXPECT_EQ(answers, (Answers{"IBUILabel"}));
}

}  // namespace
}  // namespace ibautomation_test
