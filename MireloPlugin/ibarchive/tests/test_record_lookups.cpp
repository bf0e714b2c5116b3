#include <gtest/gtest.h>

#include "ibarchive/ArchivedViews.h"
#include "ibarchive/ObjectContainer.h"

namespace {

using mirelo::IBObjectContainer;
using plat::Value;

// Views of different frames: equal records would be one member of the record set.
Value recordLookupView(double x) { return Value(mirelo::IBUIView::viewWithClassName("IBUIView", {{x, 0}, {10, 10}}, "ios")); }

// Lookups by id and by object answer as a search of the records would, whatever changed since
// the last one.
TEST(ContainerRecordLookups, FollowEveryChangeOfTheRecords) {
    auto container = IBObjectContainer::init();
    const Value a = recordLookupView(1), b = recordLookupView(2), c = recordLookupView(3);
    container->addObject(a, "1", container->rootObject());
    auto recordB = container->addObject(b, "2", container->rootObject());
    container->addObject(c, "2", container->rootObject());
    EXPECT_EQ(container->objectForObjectID("2").object(), b.object()) << "the first record of an id";
    EXPECT_EQ(container->objectIDForObject(c), Value("2"));

    // A record's id changed in place.
    recordB->setObjectForKeyedSubscript(Value("7"), "id");
    EXPECT_EQ(container->objectForObjectID("2").object(), c.object());
    EXPECT_EQ(container->objectForObjectID("7").object(), b.object());
    EXPECT_EQ(container->objectIDForObject(b), Value("7"));

    // The record set replaced by one of the same size without b's record.
    auto records = container->objectRecords()->array();
    records[2] = Value(mirelo::IBObjectRecord::objectRecordWithId("9", recordLookupView(4), container->rootObject(), nullptr));
    container->setObjectForKeyedSubscript(Value(plat::runtime::MutableOrderedSet::make(records)), "objectRecords");
    EXPECT_FALSE(container->objectForObjectID("7"));
    EXPECT_FALSE(container->objectRecordForObject(b));
    EXPECT_EQ(container->objectForObjectID("2").object(), c.object());
    EXPECT_FALSE(container->objectIDForObject(Value("not an object")));
}

}  // namespace
