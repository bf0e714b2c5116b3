/*
 * Checks how a user is built from a JSON member object and how its fields are read and written by
 * name.
 */
#include <gtest/gtest.h>

#include "runtime/KeyValue.h"
#include "service/ProjectUser.h"

using namespace mirelo;

TEST(ProjectUser, MadeFromAMemberObject) {
    // Only the profile decides whether a user is made: it must be present and an object, even an
    // empty one. Any other missing or mistyped member becomes an empty text, so the email 7 gives
    // an empty id.
    struct Case {
        const char* json;
        bool made;
        std::string id, name, nickname;
    } cases[] = {
        {R"({"email":"a@b.c","nickname":"ab","profile":{"name":"Ann"}})", true, "a@b.c", "Ann", "ab"},
        {R"({"email":"a@b.c","profile":{}})", true, "a@b.c", "", ""},
        {R"({"email":7,"nickname":["x"],"profile":{"name":3}})", true, "", "", ""},
        {R"({"email":"a@b.c"})", false, "", "", ""},
        {R"({"email":"a@b.c","profile":"Ann"})", false, "", "", ""},
        {R"({})", false, "", "", ""},
    };
    for (const auto& c : cases) {
        auto user = ProjectUser::fromJSON(boost::json::parse(c.json).as_object());
        ASSERT_EQ(bool(user), c.made) << c.json;
        if (!user) continue;
        EXPECT_EQ(user->id, c.id);
        // The email serves as the id too, so both are checked against the same expected value.
        EXPECT_EQ(user->email, c.id);
        EXPECT_EQ(user->name, c.name);
        EXPECT_EQ(user->nickname, c.nickname);
    }
}

TEST(ProjectUser, FieldsByName) {
    ProjectUser user("me@x", "Me", "me@x", "me");
    plat::runtime::setValueForKey(user, plat::Value("Other"), "name");
    EXPECT_EQ(plat::runtime::valueForKey(user, "name"), plat::Value("Other"));
    EXPECT_EQ(plat::runtime::valueForKey(user, "nickname"), plat::Value("me"));
    // An unknown field name yields no value rather than an error.
    EXPECT_FALSE(plat::runtime::valueForKey(user, "password"));
}
