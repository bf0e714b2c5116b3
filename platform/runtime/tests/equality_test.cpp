// Objects that compare by contents: values and the sets find them by equality as it is when asked.
#include <gtest/gtest.h>

#include "foundation/Value.h"
#include "runtime/Collections.h"

namespace {

using namespace plat;
using namespace plat::runtime;

// Equality and hash both come from `tag`, so equal objects have equal hashes. The tag is public
// and can change while the object is a member of a set.
class Tagged : public Object {
public:
    explicit Tagged(std::string tag) : tag(std::move(tag)) {}
    bool isEqual(const Object& other) const override {
        auto* that = dynamic_cast<const Tagged*>(&other);
        return that && that->tag == tag;
    }
    std::size_t hash() const override { return std::hash<std::string>()(tag); }
    std::string tag;
};

TEST(Equality, IdentityByDefaultContentsWhenAClassSaysSo) {
    auto a = std::make_shared<Object>(), b = std::make_shared<Object>();
    EXPECT_EQ(Value(a), Value(a));
    EXPECT_NE(Value(a), Value(b));
    auto x = std::make_shared<Tagged>("x"), y = std::make_shared<Tagged>("x");
    EXPECT_EQ(Value(x), Value(y));
    EXPECT_EQ(ValueHash()(Value(x)), ValueHash()(Value(y)));
    // Arrays compare element by element, so the contents rule reaches through them.
    EXPECT_EQ(Value(Array{Value(x)}), Value(Array{Value(y)}));
}

TEST(Equality, SetsFindMembersWhoseContentsChangedAfterInsertion) {
    auto member = std::make_shared<Tagged>("before");
    auto ordered = MutableOrderedSet::make({Value("text"), Value(member)});
    auto set = MutableSet::make({Value(member)});
    member->tag = "after";  // its hash changes while it is a member
    auto probe = std::make_shared<Tagged>("after");
    // The probe is another object with the new tag. A set that trusted the hash taken at insertion
    // would look under "before" and miss the member.
    EXPECT_TRUE(ordered->containsObject(Value(probe)));
    EXPECT_EQ(ordered->indexOfObject(Value(probe)), 1u);
    EXPECT_TRUE(set->containsObject(Value(probe)));
    // The probe equals the member now at index 1, so nothing is added and the count stays 2.
    ordered->addObject(Value(probe));
    EXPECT_EQ(ordered->count(), 2u);
    // Removal goes by equality too: the probe takes out the other object.
    ordered->removeObject(Value(probe));
    set->removeObject(Value(probe));
    EXPECT_EQ(ordered->array(), Array{Value("text")});
    EXPECT_EQ(set->count(), 0u);
    // Equal members given at once are kept once.
    EXPECT_EQ(MutableOrderedSet::make({Value(probe), Value(std::make_shared<Tagged>("after"))})->count(), 1u);
}

}  // namespace
