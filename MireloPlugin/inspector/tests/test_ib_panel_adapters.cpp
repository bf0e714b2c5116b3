// The inspector's panels as the artboard drop and conflict detection see them.
#include <gtest/gtest.h>

#include "inspector/IBPanelAdapters.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/tests/StandInPanels.h"

namespace inspector_test {
namespace {

class TestOpacityCheck final : public TestPanelBase, public mirelo::CheckingInspectorViewController {
public:
    TestOpacityCheck() : TestPanelBase("opacity") {}
    std::string description() const override { return "Opacity"; }
    void checkApplied(const std::shared_ptr<mirelo::ORVIBView>&, std::function<void(bool)> completion) override {
        ++checks;
        completion(false);
    }
    int checks = 0;
};

TEST(IBPanelAdapters, SectionsKeepTheirOrderAndPanelsSayWhatTheyCan) {
    auto image = std::make_shared<TestImageSubclassPanel>();
    auto fill = std::make_shared<TestFillPanel>();
    auto opacity = std::make_shared<TestOpacityCheck>();
    auto section = mirelo::ORVInspectorService::makeDisclosureView();
    section->setViewControllers({image, fill, opacity});
    auto text = std::make_shared<TestTextSection>();
    const std::vector<std::shared_ptr<plat::ViewController>> controllers{
        section, std::make_shared<plat::ViewController>(), text};

    // Three controllers give two sections: the plain one in the middle yields no entry, so the
    // text section ends up at index 1, not 2.
    const auto adapted = mirelo::ibInspectorSections(controllers);
    ASSERT_EQ(adapted.size(), 2u) << "a controller that holds no panels is left out";
    ASSERT_EQ(adapted[0].panels.size(), 3u);
    EXPECT_TRUE(adapted[0].panels[0]->isAppliable());
    EXPECT_TRUE(adapted[0].panels[0]->isImageOrTextPanel()) << "a kind of image panel counts";
    EXPECT_TRUE(adapted[0].panels[1]->isAppliable());
    EXPECT_FALSE(adapted[0].panels[1]->isImageOrTextPanel());
    EXPECT_FALSE(adapted[0].panels[1]->isChecking());
    EXPECT_FALSE(adapted[0].panels[2]->isAppliable());
    EXPECT_TRUE(adapted[0].panels[2]->isChecking());
    EXPECT_EQ(adapted[0].panels[2]->conflictDescription(), "Opacity");
    std::optional<bool> answer;
    adapted[0].panels[2]->checkApplied(std::make_shared<mirelo::AXIBViewProxy>("v"), [&](bool a) { answer = a; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(opacity->checks, 1);

    ASSERT_TRUE(adapted[1].section) << "a section that is a panel itself";
    EXPECT_TRUE(adapted[1].section->isImageOrTextPanel());
    // Code that walks only the panels would miss such a section.
    EXPECT_TRUE(adapted[1].panels.empty());
}

}  // namespace
}  // namespace inspector_test
