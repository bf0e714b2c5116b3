// Files, processes and text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/Text.h"

using namespace plat;

namespace {

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value; if lstat fails, the zeroed struct gives mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The destructor clears the folder away on every way out of a test, a failed ASSERT included.
struct TempDir {
    std::string path = fs::makeTemporaryDirectory("foundation-test");
    ~TempDir() { fs::removeItem(path); }
};

}  // namespace

TEST(Files, SafePathComponents) {
    // Only one dot and two dots are special; three dots make an ordinary name. The name with a NUL
    // is given its length, since the constructor without one would stop at "a".
    struct Case {
        std::string_view component;
        bool safe;
    } cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"/", false},
        {"a/b", false},
        {"../x", false},
        {"x/", false},
        {std::string_view("a\0b", 3), false},
        {"...", true},
        {".hidden", true},
        {"project-12_v2.json", true},
        {"caf\xC3\xA9", true},
    };
    for (auto& c : cases) EXPECT_EQ(fs::isSafePathComponent(c.component), c.safe) << c.component;
}

TEST(Files, AtomicWriteIsOwnerOnlyAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string path = dir.path + "/store";
    ASSERT_TRUE(fs::writeAtomically(path, std::string_view("old")));
    ::chmod(path.c_str(), 0644);
    // The second write puts a new file in place of one whose mode was changed to 0644. The mode
    // comes from the call, 0600 by default, and is not taken over from the old file.
    ASSERT_TRUE(fs::writeAtomically(path, Data{'n', 'e', 'w'}));
    EXPECT_EQ(fs::readText(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(fs::contentsOfDirectory(dir.path), std::vector<std::string>{"store"});

    ASSERT_TRUE(fs::writeAtomically(dir.path + "/shared", std::string_view("x"), 0644));
    EXPECT_EQ(modeOf(dir.path + "/shared"), 0644u);

    // The parent folder is not created on the way. The listing below shows that neither refused
    // write left a temporary file.
    EXPECT_FALSE(fs::writeAtomically(dir.path + "/missing/file", std::string_view("x")));
    EXPECT_FALSE(fs::writeAtomically(dir.path, std::string_view("x")));  // a folder is not replaced
    EXPECT_EQ(fs::contentsOfDirectory(dir.path), (std::vector<std::string>{"shared", "store"}));
    EXPECT_FALSE(fs::readFile(dir.path + "/none"));
}

TEST(Files, CreateDirectoryGivesEveryLevelItsMode) {
    TempDir dir;
    // Without the second argument a missing parent is an error; with it the levels between are
    // made as well.
    EXPECT_FALSE(fs::createDirectory(dir.path + "/a/b"));
    ASSERT_TRUE(fs::createDirectory(dir.path + "/a/b/c", true));
    for (auto level : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(modeOf(dir.path + level), 0700u) << level;
    // An existing folder counts as success when parents may be made, but as failure in the plain
    // call that follows, so the plain call tells the caller whether it made the folder.
    EXPECT_TRUE(fs::createDirectory(dir.path + "/a/b/c", true));
    EXPECT_FALSE(fs::createDirectory(dir.path + "/a/b/c"));
    ASSERT_TRUE(fs::createDirectory(dir.path + "/d", false, 0750));
    EXPECT_EQ(modeOf(dir.path + "/d"), 0750u);
    bool isDirectory = false;
    EXPECT_TRUE(fs::exists(dir.path + "/d", &isDirectory));
    EXPECT_TRUE(isDirectory);
}

TEST(Files, RemoveDoesNotFollowLinksAndMoveDoesNotReplace) {
    TempDir dir;
    ASSERT_TRUE(fs::createDirectory(dir.path + "/outside"));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/outside/keep", std::string_view("k")));
    ASSERT_TRUE(fs::createDirectory(dir.path + "/tree/sub", true));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/tree/sub/f", std::string_view("f")));
    // The link inside the tree leads to a folder beside it. A removal that followed links would
    // delete "keep" as well.
    ASSERT_EQ(::symlink((dir.path + "/outside").c_str(), (dir.path + "/tree/link").c_str()), 0);

    ASSERT_TRUE(fs::removeItem(dir.path + "/tree"));
    EXPECT_FALSE(fs::exists(dir.path + "/tree"));
    EXPECT_EQ(fs::readText(dir.path + "/outside/keep"), "k");
    // Removing what is not there reports failure, so a caller that does not mind has to ignore the
    // result.
    EXPECT_FALSE(fs::removeItem(dir.path + "/tree"));

    ASSERT_TRUE(fs::writeAtomically(dir.path + "/b", std::string_view("b")));
    // The refused move must leave both ends alone: "b" keeps its text, and the source is still
    // there for the next move.
    EXPECT_FALSE(fs::moveItem(dir.path + "/outside/keep", dir.path + "/b"));
    EXPECT_EQ(fs::readText(dir.path + "/b"), "b");
    EXPECT_TRUE(fs::moveItem(dir.path + "/outside/keep", dir.path + "/c"));
    EXPECT_EQ(fs::contentsOfDirectory(dir.path), (std::vector<std::string>{"b", "c", "outside"}));
}

TEST(Files, CopyMakesANewFileWithTheUmasksModeAndRefusesWhatIsNoFile) {
    TempDir dir;
    const std::string source = dir.path + "/source", copy = dir.path + "/copy";
    ASSERT_TRUE(fs::writeAtomically(source, std::string_view("bytes"), 0600));
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640, so the source's 0600
    // is not copied. The umask belongs to the whole process; the copy is checked with EXPECT so
    // that the old mask is put back even if it fails.
    const mode_t previous = ::umask(027);
    EXPECT_TRUE(fs::copyItem(source, copy));
    ::umask(previous);
    EXPECT_EQ(fs::readText(copy), "bytes");
    EXPECT_EQ(modeOf(copy), 0640u);
    // The flag starts as the opposite of what is expected, which shows that the call sets it. It
    // tells whether the source or the destination was at fault.
    bool atSource = true;
    EXPECT_FALSE(fs::copyItem(source, copy, &atSource));  // never over an existing item
    EXPECT_FALSE(atSource);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(::mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
    // The empty string leaves the path of the folder itself, so a pipe, a missing file and a
    // folder are tried. The pipe would block a copy that simply opened it.
    for (const char* from : {"/pipe", "/missing", ""}) {
        EXPECT_FALSE(fs::copyItem(dir.path + from, dir.path + "/out", &atSource)) << from;
        EXPECT_TRUE(atSource) << from;
    }
    EXPECT_FALSE(fs::exists(dir.path + "/out"));
    // A link at the destination is not followed: what it points at is not made.
    ASSERT_EQ(::symlink((dir.path + "/target").c_str(), (dir.path + "/link").c_str()), 0);
    // The link is an item in its own right and counts as an existing destination, even though its
    // target is missing.
    EXPECT_FALSE(fs::copyItem(source, dir.path + "/link", &atSource));
    EXPECT_FALSE(atSource);
    EXPECT_FALSE(fs::exists(dir.path + "/target"));
}

// A save of the user's file lands where its links lead, keeps the file's permissions and leaves
// nothing beside; what is no file, or a link leading nowhere, is refused and left as it was.
TEST(Files, ASaveOfTheUsersFileGoesThroughLinksAndKeepsItsMode) {
    TempDir dir;
    ASSERT_TRUE(fs::createDirectory(dir.path + "/real"));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/real/file", std::string_view("old"), 0640));
    ASSERT_EQ(::symlink("real/file", (dir.path + "/link").c_str()), 0);
    // This one takes two steps: chain leads to link, and link to real/file.
    ASSERT_EQ(::symlink("link", (dir.path + "/chain").c_str()), 0);
    ASSERT_EQ(::symlink("real/gone", (dir.path + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir.path + "/loop").c_str()), 0);
    const struct {
        const char* path;
        bool saved;
        const char* lands;  // where the bytes are read back
    } cases[] = {
        {"/real/file", true, "/real/file"}, {"/link", true, "/real/file"},   {"/chain", true, "/real/file"},
        {"/new", true, "/new"},             {"/dangling", false, nullptr},   {"/loop", false, nullptr},
        {"/real", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The text names the path it was saved through, so what an earlier row left in real/file
        // cannot pass for this row's save.
        const std::string bytes = std::string("saved at ") + c.path;
        // The mode 0604 is for a file that has to be made. It differs from the 0640 of real/file,
        // so the checks after the loop can tell a kept mode from a given one.
        EXPECT_EQ(fs::saveUserFile(dir.path + c.path, std::string_view(bytes), 0604), c.saved);
        if (c.lands) {
            EXPECT_EQ(fs::readText(dir.path + c.lands), bytes);
        }
    }
    EXPECT_EQ(modeOf(dir.path + "/real/file"), 0640u);
    EXPECT_EQ(modeOf(dir.path + "/new"), 0604u);
    for (const char* link : {"/link", "/chain", "/dangling"}) {
        // A save that renamed its new file over the path it was given would have turned the link
        // into a regular file.
        struct stat st {};
        EXPECT_TRUE(::lstat((dir.path + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
    }
    // Temporary files would show in one of the two listings, beside the target or beside the
    // links. "gone" is missing here too, so the dangling link did not cause its target to be made.
    EXPECT_EQ(fs::contentsOfDirectory(dir.path + "/real"), std::vector<std::string>{"file"});
    EXPECT_EQ(fs::contentsOfDirectory(dir.path), (std::vector<std::string>{"chain", "dangling", "link", "loop", "new", "real"}));
}

// A folder takes another's place whole; a missing one is made, and one that exists is never
// replaced by the way meant for a missing one.
TEST(Files, AFolderTakesAnothersPlaceWhole) {
    TempDir dir;
    ASSERT_TRUE(fs::createDirectory(dir.path + "/old"));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/old/a", std::string_view("old"), 0600));
    ASSERT_TRUE(fs::createDirectory(dir.path + "/fresh"));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/fresh/b", std::string_view("new"), 0600));
    // The two folders hold different file names, so the listings show which is where. The old
    // content now lies under the first path, and removing it is left to the caller.
    EXPECT_TRUE(fs::exchangeFolder(dir.path + "/fresh", dir.path + "/old"));
    EXPECT_EQ(fs::contentsOfDirectory(dir.path + "/old"), std::vector<std::string>{"b"});
    EXPECT_EQ(fs::contentsOfDirectory(dir.path + "/fresh"), std::vector<std::string>{"a"}) << "the old one, to remove";
    ASSERT_TRUE(fs::createDirectory(dir.path + "/more"));
    // With no folder at the second path there is nothing to swap, so this amounts to a move and
    // the first path is gone afterwards.
    EXPECT_TRUE(fs::exchangeFolder(dir.path + "/more", dir.path + "/made"));
    EXPECT_FALSE(fs::exists(dir.path + "/more"));
    EXPECT_TRUE(fs::exists(dir.path + "/made"));
}

TEST(Files, FoldersFollowTheEnvironment) {
    TempDir dir;
    const char* tmp = std::getenv("TMPDIR");
    // The value is copied before setenv may overwrite it; the pointer then serves only to tell
    // whether the variable was set.
    std::string saved = tmp ? tmp : "";
    // The trailing slash is deliberate: the result must begin with dir.path + "/x.", without a
    // doubled slash.
    setenv("TMPDIR", (dir.path + "/").c_str(), 1);
    std::string made = fs::makeTemporaryDirectory("x");
    EXPECT_EQ(made.rfind(dir.path + "/x.", 0), 0u) << made;
    EXPECT_EQ(modeOf(made), 0700u);
    // A prefix that would lead out of the folder is not used; the name begins with "orvelt."
    // instead.
    EXPECT_EQ(fs::makeTemporaryDirectory("../escape").rfind(dir.path + "/orvelt.", 0), 0u);
    if (tmp) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");

    EXPECT_EQ(fs::homeFolder(), std::getenv("HOME"));
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
    // A shell would split this at the semicolon and run a second command. echo prints it whole, so
    // it arrived as a single argument.
    auto r = runProcess("/bin/echo", {"a; rm -rf x"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "a; rm -rf x\n");
    EXPECT_EQ(r->exitStatus, 0);

    TempDir dir;
    // The third argument is the child's working directory, which pwd prints back.
    auto pwd = runProcess("/bin/pwd", {}, dir.path);
    ASSERT_TRUE(pwd);
    EXPECT_EQ(pwd->output, dir.path + "\n");

    // A program that cannot be started gives no result at all, which keeps it apart from one that
    // ran and failed.
    EXPECT_FALSE(runProcess("/nonexistent/program", {}));
}

TEST(Process, BothStreamsDrainAndStatusIsReported) {
    // Far more than a pipe holds, on both streams, so a reader of one stream only would hang.
    auto r = runProcess("python3", {"-c",
                                    "import sys\n"
                                    "for i in range(64):\n"
                                    "    sys.stderr.write('e' * 16384); sys.stdout.write('o' * 16384)\n"
                                    "sys.exit(3)"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitStatus, 3);
    // 64 rounds of 16384 bytes make 1048576 on each stream. Comparing the whole text also shows
    // that the streams were not mixed.
    EXPECT_EQ(r->output, std::string(64 * 16384, 'o'));
    EXPECT_EQ(r->errorOutput, std::string(64 * 16384, 'e'));

    auto killed = runProcess("python3", {"-c", "import os, signal; os.kill(os.getpid(), signal.SIGTERM)"});
    ASSERT_TRUE(killed);
    // A child ended by a signal is reported as 128 plus the signal's number, as shells do; SIGTERM
    // is 15, so this gives 143.
    EXPECT_EQ(killed->exitStatus, 128 + 15);
}

TEST(Text, UserPerceivedCharacters) {
    // Characters are what a reader sees as one, and utf16 counts 16-bit units. A line break \r\n
    // is one character of two units, so "\r\r\n\n" splits into \r, \r\n and \n: 3 characters, 4
    // units. The laptop emoji takes 2 + 1 + 2 = 5 units, since both pictures need a surrogate
    // pair.
    struct Case {
        std::string text;
        size_t characters, utf16;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"a\r\nb", 3, 4},
        {"e\xCC\x81", 1, 2},                                      // e + combining acute
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1, 4},               // flag
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1, 5},   // woman + ZWJ + laptop
        {"\xF0\x9F\x98\x80x", 2, 3},
        {"\r\r\n\n", 3, 4},
        {"x\xE4\xB8\xAD\r\n\xC3\xA9", 4, 5},
    };
    for (auto& c : cases) {
        EXPECT_EQ(text::characterCount(c.text), c.characters) << c.text;
        EXPECT_EQ(text::utf16Length(c.text), c.utf16) << c.text;
        // The index cuts the text where the prefixes end.
        const auto starts = text::characterStarts(c.text);
        ASSERT_TRUE(starts) << c.text;
        // The index holds byte offsets and ends with the text's size, hence one more entry than
        // characters. The last row has 0, 1, 4, 6 and 8.
        ASSERT_EQ(starts->size(), c.characters + 1) << c.text;
        for (size_t i = 0; i <= c.characters; ++i) {
            EXPECT_EQ(c.text.substr(0, (*starts)[i]), text::prefixCharacters(c.text, i)) << c.text << " " << i;
        }
    }
    // Bytes that are not UTF-8 give no index. The literal is in two parts because "b" is a hex
    // digit and would otherwise be read as part of the escape.
    EXPECT_FALSE(text::characterStarts("a\xFF" "b"));
    EXPECT_EQ(text::prefixCharacters("e\xCC\x81xyz", 2), "e\xCC\x81x");
    EXPECT_EQ(text::prefixCharacters("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", 1), "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    // Asking for more characters than there are gives the whole text.
    EXPECT_EQ(text::prefixCharacters("abc", 10), "abc");
}

TEST(Text, ConversionEquivalenceAndCase) {
    EXPECT_EQ(text::toUTF16("a\xF0\x9F\x98\x80"), u"a\U0001F600");
    EXPECT_EQ(text::fromUTF16(u"a\U0001F600"), "a\xF0\x9F\x98\x80");
    // Conversion does not fail on bad input: a stray byte becomes U+FFFD, and so does the lone
    // surrogate in the next check, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(text::toUTF16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(text::fromUTF16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");

    EXPECT_TRUE(text::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(text::canonicallyEqual("cafe", "caf\xC3\xA9"));
    EXPECT_EQ(text::decomposed("caf\xC3\xA9.png"), "cafe\xCC\x81.png");
    // Text that is already decomposed stays as it is, so decomposing twice does no harm.
    EXPECT_EQ(text::decomposed("cafe\xCC\x81"), "cafe\xCC\x81");
    EXPECT_EQ(text::lowercased("\xC3\x80" "BC"), "\xC3\xA0" "bc");
    // One letter becomes two here, so the result may have more characters than the input, and
    // offsets into the old text do not carry over.
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(text::lowercased("I"), "i");  // root locale: no Turkish dotless i
}

// Every writer of the user's project saves with what it read: another writer's change made in the
// gap before the rename (in place with the same size, by a rename, a removal, a file made where
// there was none) refuses the save and stays; a locked file is refused. Untouched, it is saved.
TEST(Files, AUserFileSaveRefusesWhatChangedSinceItWasReadAndWhatIsLocked) {
    TempDir dir;
    const std::string path = dir.path + "/Info.plist";
    // "OLD" is written over "old", three bytes over three, so the size alone cannot show that
    // change. "made meanwhile" starts without a file: that there was none is part of what was
    // read.
    const struct {
        const char* name;
        std::function<void()> otherWriter;  // null: nobody writes
        bool existed;
        int error;  // 0: saved
    } cases[] = {
        {"untouched", nullptr, true, 0},
        {"missing and still missing", nullptr, false, 0},
        {"same size in place", [&] { std::FILE* f = std::fopen(path.c_str(), "r+"); std::fputs("OLD", f); std::fclose(f); }, true,
         fs::kChangedSinceRead},
        {"renamed over", [&] { fs::writeAtomically(path, std::string_view("theirs"), 0644); }, true, fs::kChangedSinceRead},
        {"removed", [&] { ::unlink(path.c_str()); }, true, fs::kChangedSinceRead},
        {"made meanwhile", [&] { fs::writeAtomically(path, std::string_view("theirs"), 0644); }, false, fs::kChangedSinceRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.existed) {
            ASSERT_TRUE(fs::writeAtomically(path, std::string_view("old"), 0644));
        }
        bool missing = false;
        // A missing file still gives a filled result, and the flag reports the absence. The save
        // can then notice a file that has appeared since.
        auto read = fs::readUserFile(path, 1 << 20, &missing);
        ASSERT_TRUE(read);
        EXPECT_EQ(missing, !c.existed);
        // Setting the hook runs nothing yet; the other writer acts inside the save below, after
        // the read. The lambda refers to this row, so it is cleared before the next one begins.
        fs::setBeforeUserFileCheck([&](const std::string&) {
            if (c.otherWriter) c.otherWriter();
        });
        const auto before = fs::readText(path);
        errno = 0;
        const bool saved = fs::saveUserFile(path, std::string_view("ours"), 0644, &*read);
        // errno is copied at once, because the calls that follow may change it. It was set to 0
        // before, so an old value cannot be taken for this save's.
        const int error = errno;
        fs::setBeforeUserFileCheck({});
        EXPECT_EQ(saved, c.error == 0);
        if (c.error) {
            EXPECT_EQ(error, c.error);
            // What remains is the other writer's text or, after the removal, no file. An empty
            // optional also differs from "ours", so one check serves both.
            EXPECT_NE(fs::readText(path), std::optional<std::string>("ours"));
        } else {
            EXPECT_EQ(fs::readText(path), std::optional<std::string>("ours"));
        }
        // The count is 1 with the file there and 0 where it was removed, so a leftover temporary
        // file would show after refused saves too.
        EXPECT_EQ(fs::contentsOfDirectory(dir.path).size(), fs::exists(path) ? 1u : 0u);  // nothing left beside
    }
    // Another instance that holds the file locked for seconds is a writer at work: refused, not
    // waited on for ever.
    ASSERT_TRUE(fs::writeAtomically(path, std::string_view("old"), 0644));
    {
        auto held = fs::readUserFile(path, 1 << 20);
        ASSERT_TRUE(held);
        // A flock belongs to the open file and not to the process, so a lock taken through a
        // second open stands in the way of the save even though both are in this test.
        const int other = ::open(path.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        EXPECT_FALSE(fs::saveUserFile(path, std::string_view("ours"), 0644, &*held));
        // A lock that stays held is reported with the same code as a changed file, so callers
        // handle both in one way.
        EXPECT_EQ(errno, fs::kChangedSinceRead);
        ::close(other);
        EXPECT_EQ(fs::readText(path), std::optional<std::string>("old"));
        // Closing the other descriptor released the lock. The same read still serves, because the
        // refused save changed nothing in the file.
        EXPECT_TRUE(fs::saveUserFile(path, std::string_view("ours"), 0644, &*held));
    }
    ::unlink(path.c_str());
    // Locked: no write permission for anyone.
    ASSERT_TRUE(fs::writeAtomically(path, std::string_view("old"), 0444));
    auto read = fs::readUserFile(path, 1 << 20);
    ASSERT_TRUE(read);
    // Replacing a file by a rename needs write permission on the folder only, so the file's own
    // 0444 would not stop it. The save has to check the file's permission itself.
    EXPECT_FALSE(fs::saveUserFile(path, std::string_view("ours"), 0644, &*read));
    EXPECT_EQ(errno, EACCES);
    // Without a record of what was read there is no comparison, but the permission still counts.
    EXPECT_FALSE(fs::saveUserFile(path, std::string_view("ours"), 0644));
    EXPECT_EQ(fs::readText(path), std::optional<std::string>("old"));
}

// One name whatever its Unicode form: a composed name finds the decomposed entry; a new name is
// written in the form of the folder's names (decomposed where a tool decomposed them all), else
// composed; a path finds its folders in either form.
TEST(Files, EntriesAreFoundInEitherUnicodeForm) {
    TempDir dir;
    // The composed form writes the accented letter as one code point, C3 A9; the decomposed form
    // is a plain e followed by the combining accent, CC 81.
    const std::string composed = "Caf\xC3\xA9.imageset", decomposed = "Cafe\xCC\x81.imageset";
    ASSERT_TRUE(fs::createDirectory(dir.path + "/" + decomposed));
    // entryNamed finds existing entries only and returns the spelling on disk. entryName always
    // has an answer: the existing spelling, or the one a new entry should get.
    EXPECT_EQ(fs::entryNamed(dir.path, composed), decomposed);
    EXPECT_EQ(fs::entryName(dir.path, composed), decomposed);
    EXPECT_EQ(fs::entryNamed(dir.path, "Other"), std::nullopt);
    const std::string theComposed = "Th\xC3\xA9.ttf", theDecomposed = "The\xCC\x81.ttf";
    // No such entry exists yet. The only name in the folder is decomposed, so the new one follows
    // it.
    EXPECT_EQ(fs::entryName(dir.path, theComposed), theDecomposed);
    // The folder is found under its decomposed name. The file is not in it, so that last part
    // stays as it was given.
    EXPECT_EQ(fs::pathInEitherForm(dir.path + "/" + composed + "/" + theComposed), dir.path + "/" + decomposed + "/" + theComposed);
    // A plain ASCII name is the same in both forms and does not count: beside "plain.txt" alone
    // the new name is composed, while a decomposed name next to it decides for decomposed.
    const struct {
        std::vector<std::string> names;
        std::string given, named;
    } cases[] = {
        {{}, theDecomposed, theComposed},
        {{"plain.txt"}, theDecomposed, theComposed},
        {{composed}, theDecomposed, theComposed},
        {{decomposed, "plain.txt"}, theComposed, theDecomposed},
        {{decomposed, composed}, theDecomposed, theComposed},  // mixed: composed
    };
    for (const auto& c : cases) {
        fs::FolderEntries entries("", c.names);
        EXPECT_EQ(entries.nameFor(c.given), c.named);
        // Working out a name does not add it to the entries: after nameFor the name is still not
        // found.
        EXPECT_EQ(entries.named(c.given), std::nullopt);
    }
}
