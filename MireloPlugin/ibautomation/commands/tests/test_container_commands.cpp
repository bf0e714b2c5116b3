#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/commands/ContainerCommands.h"
#include "ui/Pasteboard.h"

namespace ibcommands_test {
namespace {

using namespace mirelo;

// The records of a container as (id, class of the object, id of the parent's record).
std::vector<std::string> recordsOf(const IBObjectContainer& container) {
    std::vector<std::string> out;
    auto records = container.objectRecords();
    for (std::size_t i = 0; records && i < records->count(); ++i) {
        auto record = records->objectAtIndex(i).objectAs<IBObjectRecord>();
        auto object = record->object().object();
        auto parent = container.objectIDForObject(record->parent());
        out.push_back(record->objectId().stringValue().value_or("?") + " " + (object ? object->className() : "-") +
                      " under " + parent.stringValue().value_or("-"));
    }
    return out;
}

TEST(ContainerCommands, NewViewsTakeTheNextIdentifierUnderTheRoot) {
    auto container = IBObjectContainer::init();
    std::vector<std::string> ids;
    for (auto type : {MarkerType::UITextField, MarkerType::UIView})
        CreateViewAXIBCommand(type, "iOS.CocoaTouch", [&](const std::string& id) { ids.push_back(id); }).run(*container);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(recordsOf(*container),
              (std::vector<std::string>{"0 MutableArray under -", "1 IBUITextField under 0", "2 IBUIView under 0"}));
    auto field = container->objectForObjectID("1").objectAs<IBUITextField>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->enabled());
    EXPECT_TRUE(field->numberForKey("IBUIEnabled"));
    EXPECT_FALSE(container->objectForObjectID("2").objectAs<IBUIView>()->numberForKey("IBUIEnabled"));
    EXPECT_EQ(field->frame(), plat::Rect(0, 0, 50, 50));

    const std::pair<MarkerType, const char*> classes[]{
        {MarkerType::UILabel, "IBUILabel"},         {MarkerType::UIButton, "IBUIButton"},
        {MarkerType::UITextField, "IBUITextField"}, {MarkerType::UIImageView, "IBUIImageView"},
        {MarkerType::UITextView, "IBUITextView"},   {MarkerType::UIView, "IBUIView"}};
    for (const auto& [type, name] : classes) EXPECT_EQ(ibClassName(type), name);
}

// python3's plistlib reading the pasteboard's data of a type, as JSON.
std::string plistlibReading(const plat::Data& data) {
    const std::string folder = plat::fs::makeTemporaryDirectory("ib-pasteboard");
    const std::string path = folder + "/value.plist";
    EXPECT_TRUE(plat::fs::writeAtomically(path, data));
    auto result = plat::runProcess(
        "/usr/bin/python3", {"-c", "import json,plistlib,sys; print(json.dumps(plistlib.load(open(sys.argv[1],'rb'))))", path});
    plat::fs::removeItem(folder);
    if (!result || result->exitStatus != 0) return "unreadable";
    std::string out = result->output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(ContainerCommands, TheContainerGoesOnTheNamedPasteboardAsInterfaceBuilderPastesIt) {
    auto container = IBObjectContainer::init();
    CreateViewAXIBCommand(MarkerType::UILabel, "iOS.CocoaTouch", [](const std::string&) {}).run(*container);
    CreateViewAXIBCommand(MarkerType::UIButton, "iOS.CocoaTouch", [](const std::string&) {}).run(*container);
    const std::string source = *container->sourceID().stringValue();
    auto pasteboard = plat::Pasteboard::withName("io.orvelt.test.ib-container");
    pasteboard->setString("left over", "public.utf8-plain-text");

    int called = 0;
    plat::LogCapture log;
    PutContainerToPasteboardAXIBCommand("io.orvelt.test.ib-container", "iOS.CocoaTouch", [&] { ++called; }).run(*container);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "running PutContainerToPasteboardAXIBCommand with 'io.orvelt.test.ib-container'"}));

    const std::vector<std::string> objectTypes{"IBCocoaTouchObjectPBType", "IBCocoaTouchViewPBType",
                                               "IBPasteboardType_CocoaTouch_Object", "IBPasteboardType_CocoaTouch_UIView"};
    std::vector<std::string> expected = objectTypes;
    for (const auto& type : objectTypes) expected.push_back(type + "." + source + ".local");
    for (const char* type : {"IBTargetRuntimeIdentifierPBType", "IBPasteboardType_TargetRuntimeIdentifier",
                             "IBUserHostableSupportedDocumentClassesPBType",
                             "IBPasteboardType_UserHostableSupportedDocumentClasses", "IBUnionedPBTypesPBType",
                             "IBPasteboardType_UnionedTypes"})
        expected.push_back(type);
    EXPECT_EQ(pasteboard->types(), expected);

    for (const auto& type : objectTypes)
        EXPECT_EQ(plistlibReading(*pasteboard->dataForType(type + "." + source + ".local")), R"(["1"])") << type;
    EXPECT_EQ(plistlibReading(*pasteboard->dataForType("IBPasteboardType_UserHostableSupportedDocumentClasses")),
              R"(["IBStoryboardDocument", "IBXIBDocument"])");
    EXPECT_EQ(plistlibReading(*pasteboard->dataForType("IBUnionedPBTypesPBType")),
              R"(["IBCocoaTouchObjectPBType", "IBCocoaTouchViewPBType", "IBPasteboardType_CocoaTouch_Object", "IBPasteboardType_CocoaTouch_UIView"])");
    EXPECT_EQ(pasteboard->stringForType("IBTargetRuntimeIdentifierPBType"), "iOS.CocoaTouch");
    EXPECT_EQ(pasteboard->dataForType("public.utf8-plain-text"), std::nullopt);

    for (const auto& type : objectTypes) {
        auto data = pasteboard->dataForType(type);
        ASSERT_TRUE(data) << type;
        auto back = MyKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<IBObjectContainer>();
        ASSERT_TRUE(back) << type;
        EXPECT_EQ(recordsOf(*back), recordsOf(*container)) << type;
        EXPECT_EQ(back->sourceID(), container->sourceID());
    }
}

TEST(ContainerCommands, AContainerWithoutSourceIdentifierStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto container = IBObjectContainer::init();
    container->setObjectForKeyedSubscript(plat::Value(), "sourceID");
    EXPECT_DEATH(PutContainerToPasteboardAXIBCommand("io.orvelt.test.no-source", "iOS.CocoaTouch").run(*container),
                 "IBObjectContainer sourceID should not be nil");
}

}  // namespace
}  // namespace ibcommands_test
