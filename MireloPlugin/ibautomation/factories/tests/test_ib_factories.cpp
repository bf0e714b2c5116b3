#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/factories/IBFactories.h"
#include "runtime/Collections.h"

namespace ibfactories_test {
namespace {

using namespace mirelo;
namespace rt = plat::runtime;

// A superview holding one view, both records of a new container the views belong to.
struct ViewPair {
    std::shared_ptr<IBObjectContainer> container = IBObjectContainer::init();
    std::shared_ptr<IBUIView> superview = ORVIBFactory::instantiateViewWithClassName("IBUIView", "iOS.CocoaTouch");
    std::shared_ptr<IBUIView> view = ORVIBFactory::instantiateViewWithClassName("IBUILabel", "iOS.CocoaTouch");
    ViewPair() {
        for (const auto& v : {superview, view}) v->setContainer(container);
        view->setObjectForKeyedSubscript(plat::Value(superview), "NSSuperview");
        // As pasted views come: each record with its member storage, where candidates are kept.
        const auto storage = [] {
            return IBMemberPropertyStorage::storageWithDocument(plat::Value(), rt::MutableDictionary::make(),
                                                                rt::MutableDictionary::make());
        };
        container->addObjectRecord(IBObjectRecord::objectRecordWithId("1", plat::Value(superview), container->rootObject(), storage()));
        container->addObjectRecord(IBObjectRecord::objectRecordWithId("2", plat::Value(view), plat::Value(superview), storage()));
    }
    // The constraints turned on as candidates of the object.
    std::vector<std::shared_ptr<IBLayoutConstraint>> candidates(const std::shared_ptr<IBUIView>& of) const {
        std::vector<std::shared_ptr<IBLayoutConstraint>> out;
        auto storage = container->objectRecordForObject(plat::Value(of))->memberPropertyStorage();
        if (!storage) return out;
        auto turnedOn = storage->toManyRelationshipCandidates()->objectForKey(plat::Value("ibTurnedOnButPossiblyUninstalledConstraints"));
        if (auto set = turnedOn.objectAs<rt::MutableOrderedSet>())
            for (std::size_t i = 0; i < set->count(); ++i) out.push_back(set->objectAtIndex(i).objectAs<IBLayoutConstraint>());
        return out;
    }
};

TEST(IBFactories, ViewsByRegisteredClassNameOnly) {
    auto label = ORVIBFactory::instantiateViewWithClassName("IBUILabel", "iOS.CocoaTouch");
    ASSERT_TRUE(std::dynamic_pointer_cast<IBUILabel>(label));
    EXPECT_EQ(label->className(), "IBUILabel");
    EXPECT_EQ(label->frame(), plat::Rect(0, 0, 50, 50));
    EXPECT_EQ(label->objectForKeyedSubscript("targetRuntimeIdentifier").stringValue(), "iOS.CocoaTouch");
    for (const char* name : {"IBUIUnknownView", "", "NSString", "IBLayoutConstraint", "IBObjectContainer"})
        EXPECT_EQ(ORVIBFactory::instantiateViewWithClassName(name, "iOS.CocoaTouch"), nullptr) << name;
}

TEST(IBFactories, ConstraintsAreBuiltAndInstalledWhereTheyBelong) {
    {
        ViewPair pair;
        ORVAutolayoutService::addWidthConstraint(pair.view, 120);
        auto mine = pair.candidates(pair.view);
        ASSERT_EQ(mine.size(), 1u);
        const auto& width = mine.front();
        EXPECT_EQ(width->firstItem().object(), pair.view);
        EXPECT_EQ(width->numberForKey("firstAttribute"), 7);
        EXPECT_FALSE(width->secondItem());
        EXPECT_EQ(width->constant()->value(), 120);
        EXPECT_EQ(width->numberForKey("priority"), 1000);
        EXPECT_EQ(width->containingView().object(), pair.view);
        EXPECT_TRUE(pair.candidates(pair.superview).empty());
    }
    struct Case {
        void (*add)(const std::shared_ptr<IBUIView>&, double);
        double attribute;
        bool viewFirst;
        double constant;
    };
    const Case cases[]{
        {&ORVAutolayoutService::addLeadingSpaceConstraint, 5, true, 16},
        {&ORVAutolayoutService::addTrailingSpaceConstraint, 6, true, 8},
        {&ORVAutolayoutService::addTopSpaceConstraint, 3, true, -4},
        {&ORVAutolayoutService::addBottomSpaceConstraint, 4, true, 0.5},
        {[](const std::shared_ptr<IBUIView>& v, double) { ORVAutolayoutService::addHorizontalCenterConstraint(v); }, 9, false, 0},
        {[](const std::shared_ptr<IBUIView>& v, double) { ORVAutolayoutService::addVerticalCenterConstraint(v); }, 10, false, 0},
    };
    for (const auto& c : cases) {
        ViewPair pair;
        c.add(pair.view, c.constant == 0 ? 99 : c.constant);
        EXPECT_TRUE(pair.candidates(pair.view).empty());
        auto onSuperview = pair.candidates(pair.superview);
        ASSERT_EQ(onSuperview.size(), 1u) << c.attribute;
        const auto& constraint = onSuperview.front();
        const auto first = c.viewFirst ? pair.view : pair.superview;
        const auto second = c.viewFirst ? pair.superview : pair.view;
        EXPECT_EQ(constraint->firstItem().object(), first) << c.attribute;
        EXPECT_EQ(constraint->secondItem().object(), second) << c.attribute;
        EXPECT_EQ(constraint->numberForKey("firstAttribute"), c.attribute);
        EXPECT_EQ(constraint->numberForKey("secondAttribute"), c.attribute);
        EXPECT_EQ(constraint->numberForKey("relation"), 0);
        EXPECT_EQ(constraint->numberForKey("multiplier"), 1);
        EXPECT_EQ(constraint->numberForKey("priority"), 1000);
        EXPECT_EQ(constraint->constant()->value(), c.constant);
        EXPECT_EQ(constraint->containingView().object(), pair.superview);
    }
    // Neither a constraint nor a view: nothing installed.
    ViewPair pair;
    ORVAutolayoutService::addConstraint(plat::Value(pair.view), plat::Value(pair.superview));
    ORVAutolayoutService::addConstraint(plat::Value(ORVConstraintFactory::widthConstraint(pair.view, 1)), plat::Value("view"));
    EXPECT_TRUE(pair.candidates(pair.superview).empty());
}

TEST(IBFactories, ChecksAnswerNoWithoutInstalledConstraintsAndSetTheFirstMatch) {
    ViewPair pair;
    EXPECT_FALSE(ORVAutolayoutService::checkWidthConstraint(plat::Value(pair.view), 10));
    auto height = ORVConstraintFactory::heightConstraint(pair.view, 1);
    auto width1 = ORVConstraintFactory::widthConstraint(pair.view, 2);
    auto width2 = ORVConstraintFactory::widthConstraint(pair.view, 3);
    pair.view->setObjectForKeyedSubscript(
        plat::Value(rt::MutableArray::make({plat::Value(height), plat::Value(width1), plat::Value(width2)})),
        "ibInstalledConstraints");
    EXPECT_TRUE(ORVAutolayoutService::checkWidthConstraint(plat::Value(pair.view), 44));
    EXPECT_EQ(width1->constant()->value(), 44);
    EXPECT_EQ(width2->constant()->value(), 3);
    EXPECT_EQ(height->constant()->value(), 1);
    EXPECT_FALSE(ORVAutolayoutService::checkConstraintWithFirstAttribute(plat::Value(3), plat::Value(pair.view), 1));
}

TEST(IBFactories, TextsAndTitlesAreSetByPropertyName) {
    auto label = std::dynamic_pointer_cast<IBUILabel>(ORVIBFactory::instantiateViewWithClassName("IBUILabel", "iOS.CocoaTouch"));
    ORVXcodeService::applyAttributedText(plat::Value("rich"), plat::Value(label));
    EXPECT_TRUE(label->usesAttributedText());
    EXPECT_EQ(label->attributedText().stringValue(), "rich");
    ORVXcodeService::applyText("plain", plat::Value(label));
    EXPECT_FALSE(label->usesAttributedText());
    EXPECT_FALSE(label->attributedText());
    EXPECT_EQ(label->text().stringValue(), "plain");

    auto button = std::dynamic_pointer_cast<IBUIButton>(ORVIBFactory::instantiateViewWithClassName("IBUIButton", "iOS.CocoaTouch"));
    ORVXcodeService::applyTitle("Go", plat::Value(button));
    EXPECT_FALSE(button->hasAttributedTitle());
    EXPECT_EQ(button->ibInspectedNormalTitle().stringValue(), "Go");
    ORVXcodeService::applyAttributedTitle(plat::Value("Rich go"), plat::Value(button));
    EXPECT_TRUE(button->hasAttributedTitle());
    EXPECT_FALSE(button->ibInspectedNormalTitle());
    EXPECT_EQ(button->normalAttributedTitle().stringValue(), "Rich go");

    auto system = ORVXcodeService::systemFontDescription(15, 30);
    EXPECT_EQ(system->type(), 1);
    EXPECT_EQ(system->weightCategory(), 30);
    auto attribute = ORVXcodeService::customAttribute("layer.cornerRadius", plat::Value(4.0), false, "number");
    EXPECT_EQ(attribute->className(), "IBUserDefinedRuntimeAttribute");
    EXPECT_EQ(attribute->keyPath().stringValue(), "layer.cornerRadius");
    // A document that does not answer for images gives none.
    EXPECT_FALSE(ORVXcodeService::storyboardImage("logo", plat::Value(label)));
}

}  // namespace
}  // namespace ibfactories_test
