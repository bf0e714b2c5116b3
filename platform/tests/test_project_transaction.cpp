// One import into the user's project, whole or not at all: every step checked before the first
// write, everything written put back when one write is refused, and what cannot be put back said.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "foundation/Files.h"
#include "foundation/ProjectTransaction.h"

using namespace plat;

namespace {

struct Folder {
    std::string path = fs::makeTemporaryDirectory("transaction-test");
    ~Folder() {
        fs::setBeforeUserFileCheck({});
        // Locked entries a case left behind go with the rest.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        fs::removeItem(path);
    }
    std::string file(const std::string& relative, const std::string& bytes, mode_t mode = 0644) const {
        const std::string at = path + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        EXPECT_TRUE(fs::writeAtomically(at, std::string_view(bytes), mode));
        return at;
    }
};

// Every entry under `root`: its kind, permissions, inode-free contents.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode & 07777) + (S_ISDIR(st.st_mode) ? " folder" : " ");
        if (S_ISREG(st.st_mode)) what += fs::readText(entry.path()).value_or("?");
        out[entry.path().string().substr(root.size())] = what;
    }
    return out;
}

fs::UserFileRead readOf(const std::string& path) {
    bool missing = false;
    auto read = fs::readUserFile(path, 1 << 20, &missing);
    EXPECT_TRUE(read) << path;
    return read.value_or(fs::UserFileRead{});
}

}  // namespace

// A plan of each kind of step; whatever refuses it, before the first write or after some were
// written, leaves every file and folder as it was, and the failure names the file and the reason.
TEST(ProjectTransaction, ARefusedStepLeavesEverythingAsItWas) {
    const struct {
        const char* name;
        std::function<void(const Folder&)> before;       // before the plan reads the files
        std::function<void(const Folder&)> afterRead;    // between the plan and the commit
        std::function<void(const Folder&)> inTheGap;     // just before Info.plist's rename
        const char* failing;
        const char* reason;
    } cases[] = {
        {"a locked Info.plist", [](const Folder& f) { ::chmod((f.path + "/App/Info.plist").c_str(), 0444); }, nullptr,
         nullptr, "/App/Info.plist", "it is locked (no permission to write it)"},
        {"a locked file of the set", [](const Folder& f) { ::chmod((f.path + "/App/Set/a.png").c_str(), 0444); }, nullptr,
         nullptr, "/App/Set/a.png", "it is locked (no permission to write it)"},
        {"a locked folder of the set", [](const Folder& f) { ::chmod((f.path + "/App/Set").c_str(), 0555); }, nullptr,
         nullptr, "/App/Set", "it is locked (no permission to write it)"},
        {"the copy's name taken", nullptr, [](const Folder& f) { f.file("App/Fonts/Brand.ttf", "theirs"); }, nullptr,
         "/App/Fonts/Brand.ttf", "another file of that name is there now"},
        {"Info.plist changed after the read", nullptr, [](const Folder& f) { f.file("App/Info.plist", "theirs"); },
         nullptr, "/App/Info.plist", "another program changed it while the import was being written"},
        // Written: the folder, the copy, the set; then refused: each is put back.
        {"Info.plist changed in the gap", nullptr, nullptr, [](const Folder& f) { f.file("App/Info.plist", "theirs"); },
         "/App/Info.plist", "another program changed it while the import was being written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        const std::string plist = f.file("App/Info.plist", "old plist", 0640);
        f.file("App/project.pbxproj", "old project");
        f.file("App/Set/a.png", "old a", 0600);
        f.file("App/Set/keep.txt", "kept");
        const std::string source = f.file("in/Brand.ttf", "brand");
        if (c.before) c.before(f);
        auto set = fs::readFolder(f.path + "/App/Set", 100);
        ASSERT_TRUE(set);
        fs::ProjectTransaction transaction;
        transaction.makeFolder(f.path + "/App/Fonts");
        transaction.copyFile(source, f.path + "/App/Fonts/Brand.ttf");
        using Entry = fs::ProjectTransaction::FolderEntry;
        transaction.replaceFolder(*set, {{Entry::Kind::keep, "keep.txt", {}, {}, {}},
                                         {Entry::Kind::bytes, "a.png", {}, "new a", {}},
                                         {Entry::Kind::copy, "b.png", source, {}, {}}});
        transaction.replaceFile(f.path + "/App/project.pbxproj", readOf(f.path + "/App/project.pbxproj"), "new project",
                                0644);
        transaction.replaceFile(plist, readOf(plist), "new plist", 0644);
        if (c.afterRead) c.afterRead(f);
        const auto pristine = tree(f.path);
        auto gap = c.inTheGap;
        if (gap)
            fs::setBeforeUserFileCheck([&](const std::string& at) {
                if (at == plist && gap) std::exchange(gap, nullptr)(f);
            });
        EXPECT_FALSE(transaction.commit());
        fs::setBeforeUserFileCheck({});
        ASSERT_TRUE(transaction.failure());
        EXPECT_EQ(fs::ProjectTransaction::describe(*transaction.failure(), f.path), std::string(c.failing).substr(1) + ": " + c.reason);
        EXPECT_TRUE(transaction.leftBehind().empty());
        auto now = tree(f.path);
        if (c.inTheGap) {
            EXPECT_EQ(now["/App/Info.plist"], "420 theirs");  // the other writer's file stays
            now["/App/Info.plist"] = pristine.at("/App/Info.plist");
        }
        EXPECT_EQ(now, pristine);
    }
}

// The same plan on files as read is written whole: new folder and copy with the umask's
// permissions, the set's kept entry the same file and its replaced one with its mode.
TEST(ProjectTransaction, APlanThatHoldsIsWrittenWhole) {
    Folder f;
    const mode_t previous = ::umask(022);
    const std::string plist = f.file("App/Info.plist", "old plist", 0640);
    f.file("App/Set/a.png", "old a", 0600);
    f.file("App/Set/keep.txt", "kept");
    const std::string source = f.file("in/Brand.ttf", "brand");
    struct stat kept {};
    ::stat((f.path + "/App/Set/keep.txt").c_str(), &kept);
    auto set = fs::readFolder(f.path + "/App/Set", 100);
    auto fresh = fs::readFolder(f.path + "/App/New", 100);
    ASSERT_TRUE(set && fresh && !fresh->existed);
    using Entry = fs::ProjectTransaction::FolderEntry;
    fs::ProjectTransaction transaction;
    transaction.makeFolder(f.path + "/App/Fonts/Deep");
    transaction.copyFile(source, f.path + "/App/Fonts/Deep/Brand.ttf");
    transaction.replaceFolder(*set, {{Entry::Kind::keep, "keep.txt", {}, {}, {}}, {Entry::Kind::bytes, "a.png", {}, "new a", {}}});
    transaction.replaceFolder(*fresh, {{Entry::Kind::copy, "n.png", source, {}, {}}});
    transaction.replaceFile(plist, readOf(plist), "new plist", 0644);
    EXPECT_TRUE(transaction.commit());
    ::umask(previous);
    auto now = tree(f.path);
    EXPECT_EQ(now["/App/Fonts"], "493 folder");
    EXPECT_EQ(now["/App/Fonts/Deep/Brand.ttf"], "420 brand");
    EXPECT_EQ(now["/App/Set/a.png"], "384 new a");
    EXPECT_EQ(now["/App/New/n.png"], "420 brand");
    EXPECT_EQ(now["/App/Info.plist"], "416 new plist");
    struct stat after {};
    ::stat((f.path + "/App/Set/keep.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, kept.st_ino);
    // Nothing left beside: no temporary or old folder.
    EXPECT_EQ(fs::contentsOfDirectory(f.path + "/App"), (std::vector<std::string>{"Fonts", "Info.plist", "New", "Set"}));
}

// Putting a file back that another program changed after the import wrote it would lose that
// program's change: the file is left, and the transaction says which and in which state. As that
// program read it with the import's change, a new plan from the project as it is may be tried.
TEST(ProjectTransaction, AFileThatCannotBePutBackIsNamedWithItsState) {
    Folder f;
    const std::string first = f.file("App/project.pbxproj", "old project");
    const std::string second = f.file("App/Info.plist", "old plist");
    fs::ProjectTransaction transaction;
    transaction.replaceFile(first, readOf(first), "new project", 0644);
    transaction.replaceFile(second, readOf(second), "new plist", 0644);
    int checks = 0;
    fs::setBeforeUserFileCheck([&](const std::string& at) {
        // The second file changes as it is written (refused); the first as it is put back.
        if (at == second || (at == first && ++checks == 2)) f.file(at == second ? "App/Info.plist" : "App/project.pbxproj", "theirs");
    });
    EXPECT_FALSE(transaction.commit());
    fs::setBeforeUserFileCheck({});
    EXPECT_TRUE(transaction.refusedForAChange());
    ASSERT_EQ(transaction.leftBehind().size(), 1u);
    EXPECT_EQ(transaction.leftBehind()[0], first + " is left as another program changed it");
    EXPECT_EQ(fs::readText(first), std::optional<std::string>("theirs"));
}
