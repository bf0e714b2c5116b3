/*
 * Checks how the snippet notation is kept in the user defaults under the key "codeNotation", and
 * how a language change is announced. Values go in through the one shared store and are read back
 * through codeNotation(), and in one case by a separate Python process that loads the plist file.
 * The store outlives a single test, so the tests that write the key leave it empty at the end, and
 * the announcement test relies on finding it empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Notification.h"
#include "foundation/Process.h"
#include "snippets/SnippetLanguage.h"
#include "utilities/defaults/OrveltUserDefaults.h"

namespace mirelo {
namespace {

struct StoredNotation {
    const char* name;
    plat::Value stored;
    std::optional<CodeNotation> expected;
};

TEST(CodeNotation, ReadsTheStoredText) {
    // A missing or non-string value falls back to swift, while a string that is not an exact
    // spelling gives no notation at all. The two outcomes must stay apart, as callers get
    // std::nullopt only for the second.
    const StoredNotation cases[] = {
        {"nothing", plat::Value(), CodeNotation::swift},
        {"number", plat::Value(2), CodeNotation::swift},
        {"Swift", plat::Value("Swift"), CodeNotation::swift},
        {"Obj-C", plat::Value("Obj-C"), CodeNotation::objC},
        {"lower case", plat::Value("obj-c"), std::nullopt},
        {"no dash", plat::Value("ObjC"), std::nullopt},
    };
    for (const auto& c : cases) {
        OrveltUserDefaults::standard().set(c.stored, "codeNotation");
        EXPECT_EQ(codeNotation(), c.expected) << c.name;
    }
    OrveltUserDefaults::standard().set(plat::Value(), "codeNotation");
}

TEST(CodeNotation, WritesTheTextOthersRead) {
    // The application makes the store's folder when it starts.
    std::filesystem::create_directories(std::filesystem::path(OrveltUserDefaults::standard().path()).parent_path());
    setCodeNotation(CodeNotation::objC);
    // The Python process sees only what is in the file, so the store is flushed before it starts.
    // Its print adds the newline expected below.
    OrveltUserDefaults::standard().synchronize();
    auto read = plat::runProcess("/usr/bin/python3", {"-c",
                                                      "import plistlib,sys\n"
                                                      "print(plistlib.load(open(sys.argv[1],'rb')).get('codeNotation'))",
                                                      OrveltUserDefaults::standard().path()});
    ASSERT_TRUE(read && read->exitStatus == 0) << (read ? read->errorOutput : "");
    EXPECT_EQ(read->output, "Obj-C\n");
    EXPECT_EQ(codeNotation(), CodeNotation::objC);

    // Setting no notation leaves nothing under the key, so the next read falls back to swift.
    setCodeNotation(std::nullopt);
    EXPECT_TRUE(OrveltUserDefaults::standard().valueForKey("codeNotation").isNothing());
    EXPECT_EQ(codeNotation(), CodeNotation::swift);
}

TEST(SnippetLanguage, RawValuesAreTheMenuOrder) {
    const SnippetLanguage order[] = {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC,
                                     SnippetLanguage::css};
    for (std::int64_t raw = 0; raw < 4; ++raw) EXPECT_EQ(snippetLanguageFromRawValue(raw), order[raw]) << raw;
    EXPECT_EQ(snippetLanguageFromRawValue(4), std::nullopt);
    EXPECT_EQ(snippetLanguageFromRawValue(-1), std::nullopt);
    EXPECT_EQ(notationName(SnippetLanguage::objC), "obj-c");
    EXPECT_EQ(caseName(SnippetLanguage::objC), "objC");
}

TEST(SnippetLanguage, ChangeIsAnnouncedInLowerCase) {
    plat::NotificationCenter::Recorder recorder;
    postLanguageDidChange(CodeNotation::objC);
    postLanguageDidChange(CodeNotation::swift);
    auto posted = recorder.named("ORVLanguageDidChange");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].notification.userInfo.at("type"), plat::Value("objc"));
    EXPECT_EQ(posted[1].notification.userInfo.at("type"), plat::Value("swift"));
    EXPECT_EQ(posted[0].notification.object, nullptr);
    // Posting does not store anything.
    EXPECT_TRUE(OrveltUserDefaults::standard().valueForKey("codeNotation").isNothing());
}

}  // namespace
}  // namespace mirelo
