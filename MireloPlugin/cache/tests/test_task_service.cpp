#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "cache/TaskService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "service/BundleItem.h"
#include "service/MireloBundlesService.h"
#include "testing/TestSupport.h"

using namespace mirelo;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

namespace {

class UntarTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = designCacheFolder();
        ASSERT_TRUE(plat::fs::createDirectory(cache, true));
    }

    std::optional<plat::Error> untar(const std::string& name, const UnpackLimits& limits = {}) {
        int calls = 0;
        std::optional<plat::Error> result;
        TaskService::untar(
            name,
            [&](std::optional<plat::Error> e) {
                ++calls;
                result = std::move(e);
            },
            limits);
        EXPECT_EQ(calls, 1) << "the completion runs once, before untar returns";
        return result;
    }

    // Every entry below the folder, relative, "/" after folders.
    static std::set<std::string> tree(const std::string& folder) {
        std::set<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
            auto rel = stdfs::relative(e.path(), folder).string();
            out.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
        }
        return out;
    }

    static void python(const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"-c", script};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = plat::runProcess("python3", argv);
        ASSERT_TRUE(r && r->exitStatus == 0) << (r ? r->errorOutput : "python3 did not start");
    }

    orvtest::TempHome home;
    std::string cache;
};

void expectError(const std::optional<plat::Error>& e, std::int64_t code, const std::string& text) {
    ASSERT_TRUE(e);
    EXPECT_EQ(e->domain, "io.orvelt.app");
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->localizedDescription(), text);
    EXPECT_EQ(e->userInfo.at("NSLocalizedFailureReason"), plat::Value(static_cast<long long>(code)));
    EXPECT_EQ(e->userInfo.at("NSLocalizedDescription"), plat::Value(text));
}

}  // namespace

TEST_F(UntarTest, UnpacksWhatTarListsAndAgainTheSame) {
    std::string source = home.path() + "/src";
    ASSERT_TRUE(plat::fs::createDirectory(source + "/bundle/ios", true));
    ASSERT_TRUE(plat::fs::writeAtomically(source + "/bundle/data.json", std::string_view(R"({"data":{}})")));
    ASSERT_TRUE(plat::fs::writeAtomically(source + "/bundle/ios/icon@2x.png", std::string_view("png")));
    auto packed = plat::runProcess("/usr/bin/tar", {"czf", cache + "/v1.tar.gz", "-C", source, "bundle"});
    ASSERT_TRUE(packed && packed->exitStatus == 0);
    auto listed = plat::runProcess("/usr/bin/tar", {"tzf", cache + "/v1.tar.gz"});
    ASSERT_TRUE(listed && listed->exitStatus == 0);
    std::set<std::string> expected;
    std::istringstream lines(listed->output);
    for (std::string line; std::getline(lines, line);) expected.insert(line);

    EXPECT_FALSE(untar("v1"));
    EXPECT_EQ(tree(cache + "/v1"), expected);
    EXPECT_EQ(stdfs::status(cache + "/v1").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    EXPECT_EQ(*plat::fs::readText(cache + "/v1/bundle/data.json"), R"({"data":{}})");
    EXPECT_TRUE(plat::fs::exists(cache + "/v1.tar.gz")) << "the archive stays";

    EXPECT_FALSE(untar("v1"));
    EXPECT_EQ(tree(cache + "/v1"), expected);
}

TEST_F(UntarTest, MissingAndCorruptArchives) {
    expectError(untar("gone"), TaskService::kSourceNotFound, "Source file not found");
    EXPECT_TRUE(tree(cache + "/gone").empty()) << "the folder is made before the look";

    ASSERT_TRUE(
        plat::fs::writeAtomically(cache + "/bad.tar.gz", std::string_view("not a tar archive at all")));
    expectError(untar("bad"), TaskService::kUntarFailed, "Untar failed!");
}

TEST_F(UntarTest, UnsafeNamesStartNothing) {
    // An archive the unsafe name would reach, had it been joined to the path.
    // (Packed from a folder of its own: tar reading the folder it writes into may fail.)
    ASSERT_TRUE(plat::fs::createDirectory(cache + "/a", true));
    ASSERT_TRUE(plat::fs::createDirectory(home.path() + "/packed/a", true));
    auto packed = plat::runProcess("/usr/bin/tar", {"czf", cache + "/a/b.tar.gz", "-C", home.path() + "/packed", "a"});
    ASSERT_TRUE(packed && packed->exitStatus == 0);
    // And archives named after the cache's own files, which a design id must never name.
    for (const char* own : {"io.orvelt.db.plist", "GetProjectsResponse.json", ".hidden"}) {
        auto copied = plat::runProcess("/usr/bin/cp", {cache + "/a/b.tar.gz", cache + "/" + own + ".tar.gz"});
        ASSERT_TRUE(copied && copied->exitStatus == 0);
    }
    auto before = tree(home.path());
    for (const std::string& name :
         std::vector<std::string>{"", "..", "a/b", ".", std::string("x\0y", 3), "io.orvelt.db.plist",
                                  "GetProjectsResponse.json", "GetBundlesResponseP1.json", ".hidden"}) {
        expectError(untar(name), TaskService::kSourceNotFound, "Source file not found");
    }
    EXPECT_EQ(tree(home.path()), before) << "no folder made, nothing unpacked";
}

TEST_F(UntarTest, ManyMembersFinish) {
    python(R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as t:
    for i in range(50000):
        info = tarfile.TarInfo("bundle/f%05d" % i)
        info.size = 1
        t.addfile(info, io.BytesIO(b"x"))
)",
           {cache + "/big.tar.gz"});
    EXPECT_FALSE(untar("big"));
    EXPECT_EQ(plat::fs::contentsOfDirectory(cache + "/big/bundle").size(), 50000u);
}

TEST_F(UntarTest, MembersReachingOutsideAreRefused) {
    std::string outside = home.path() + "/outside";
    ASSERT_TRUE(plat::fs::createDirectory(outside));
    // The archives are made by python3's tarfile, which writes what it is told.
    python(R"(
import io, sys, tarfile
cache, outside = sys.argv[1], sys.argv[2]
def member(t, name, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    if kind == tarfile.REGTYPE:
        info.size = 1
        t.addfile(info, io.BytesIO(b"x"))
    else:
        t.addfile(info)
with tarfile.open(cache + "/dotdot.tar.gz", "w:gz") as t:
    for name in ["ok", "../x", "bundle/../../y"]: member(t, name)
with tarfile.open(cache + "/abslink.tar.gz", "w:gz") as t:
    member(t, "link", tarfile.SYMTYPE, outside)
    member(t, "link/pwned")
with tarfile.open(cache + "/rellink.tar.gz", "w:gz") as t:
    member(t, "d", tarfile.DIRTYPE)
    member(t, "d/up", tarfile.SYMTYPE, "../../../../outside")
    member(t, "d/up/pwned")
with tarfile.open(cache + "/chain.tar.gz", "w:gz") as t:
    member(t, "a", tarfile.SYMTYPE, "b")
    member(t, "b", tarfile.SYMTYPE, outside)
with tarfile.open(cache + "/inlink.tar.gz", "w:gz") as t:
    member(t, "kept")
    member(t, "c", tarfile.SYMTYPE, "kept")
)",
           {cache, outside});
    for (const std::string name : {"dotdot", "abslink", "rellink", "chain"}) {
        SCOPED_TRACE(name);
        expectError(untar(name), TaskService::kUntarFailed, "Untar failed!");
        EXPECT_TRUE(plat::fs::contentsOfDirectory(outside).empty());
        for (const auto& entry : tree(cache)) EXPECT_NE(entry, "x") << "nothing beside the folder";
        std::error_code ec;
        for (const auto& e : stdfs::recursive_directory_iterator(cache + "/" + name)) {
            if (!e.is_symlink()) continue;
            auto target = stdfs::weakly_canonical(e.path(), ec);
            EXPECT_EQ(target.string().rfind(stdfs::canonical(cache + "/" + name).string(), 0), 0u)
                << e.path() << " points outside";
        }
    }
    EXPECT_FALSE(plat::fs::exists(cache + "/x"));
    EXPECT_FALSE(plat::fs::exists(cache + "/y"));
    EXPECT_FALSE(plat::fs::exists(cache + "/dotdot/ok")) << "a failed unpack puts nothing in place";
    EXPECT_FALSE(untar("inlink"));
    EXPECT_TRUE(stdfs::is_symlink(cache + "/inlink/c")) << "a link that stays inside is kept";
}

// A named pipe in a design's folder held every later reader of it for ever (the main thread too),
// and tar run as root made devices and set-uid files in the cache: such members are refused
// before tar runs, with the unpack error, and nothing of the archive is put in place.
TEST_F(UntarTest, PipesDevicesAndSetUidMembersAreRefusedBeforeTarRuns) {
    python(R"(
import io, sys, tarfile
cache = sys.argv[1]
def archive(name, kind, mode=0o644):
    with tarfile.open(cache + "/" + name + ".tar.gz", "w:gz") as t:
        ok = tarfile.TarInfo("bundle/ok.png")
        ok.size = 1
        t.addfile(ok, io.BytesIO(b"x"))
        info = tarfile.TarInfo("bundle/data.json")
        info.type = kind
        info.mode = mode
        if kind == tarfile.REGTYPE:
            info.size = 2
            t.addfile(info, io.BytesIO(b"{}"))
        else:
            info.devmajor, info.devminor = 1, 5
            t.addfile(info)
archive("fifo", tarfile.FIFOTYPE)
archive("chardevice", tarfile.CHRTYPE)
archive("blockdevice", tarfile.BLKTYPE)
archive("setuid", tarfile.REGTYPE, 0o4755)
archive("setgid", tarfile.REGTYPE, 0o2755)
archive("plain", tarfile.REGTYPE, 0o755)
)",
           {cache});
    for (const std::string name : {"fifo", "chardevice", "blockdevice", "setuid", "setgid"}) {
        SCOPED_TRACE(name);
        plat::LogCapture log;
        expectError(untar(name), TaskService::kUntarFailed, "Untar failed!");
        EXPECT_TRUE(log.contains("The design archive " + name + " is not unpacked")) << log.text();
        EXPECT_FALSE(plat::fs::exists(cache + "/" + name + "/bundle")) << "nothing is unpacked";
    }
    for (const auto& entry : tree(cache)) EXPECT_EQ(entry.find(".untar"), std::string::npos) << entry;
    // An ordinary archive still unpacks, and what it unpacks carries no special bits either way.
    EXPECT_FALSE(untar("plain"));
    struct stat info {};
    ASSERT_EQ(::stat((cache + "/plain/bundle/data.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 06000, 0u);
}

// The design's folder already holds a link out of the cache (left by an interrupted run, or
// planted). Unpacking never writes through it: a good archive replaces the folder whole, a bad
// one leaves it exactly as it was, and neither leaves a folder of its own behind.
TEST_F(UntarTest, AnOldFolderIsReplacedOnlyByACompleteCheckedUnpack) {
    const std::string outside = home.path() + "/outside";
    const std::string folder = cache + "/v1";
    ASSERT_TRUE(plat::fs::createDirectory(outside));
    ASSERT_TRUE(plat::fs::createDirectory(folder));
    ASSERT_TRUE(plat::fs::writeAtomically(folder + "/old.txt", std::string_view("old")));
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/sub").c_str()), 0);
    auto nothingOutside = [&] {
        auto found = plat::runProcess("/usr/bin/find", {outside, "-mindepth", "1"});
        return found && found->exitStatus == 0 && found->output.empty();
    };
    auto cacheEntries = [&] { return plat::fs::contentsOfDirectory(cache); };
    const std::string archiveScript = R"(
import io, sys, tarfile
path, outside, withLink = sys.argv[1], sys.argv[2], sys.argv[3] == "link"
with tarfile.open(path, "w:gz") as t:
    if withLink:
        info = tarfile.TarInfo("sub")
        info.type = tarfile.SYMTYPE
        info.linkname = outside
        t.addfile(info)
    info = tarfile.TarInfo("sub/planted.txt")
    info.size = 1
    t.addfile(info, io.BytesIO(b"x"))
)";

    python(archiveScript, {folder + ".tar.gz", outside, "link"});
    auto before = tree(folder);
    auto entries = cacheEntries();
    expectError(untar("v1"), TaskService::kUntarFailed, "Untar failed!");
    EXPECT_TRUE(nothingOutside());
    EXPECT_EQ(tree(folder), before);
    EXPECT_EQ(stdfs::read_symlink(folder + "/sub"), stdfs::path(outside));
    EXPECT_EQ(plat::fs::readText(folder + "/old.txt"), std::optional<std::string>("old"));
    EXPECT_EQ(cacheEntries(), entries) << "no partial folder";

    python(archiveScript, {folder + ".tar.gz", outside, "plain"});
    EXPECT_FALSE(untar("v1"));
    EXPECT_TRUE(nothingOutside());
    EXPECT_EQ(tree(folder), (std::set<std::string>{"sub/", "sub/planted.txt"}));
    EXPECT_EQ(cacheEntries(), entries);
}

// Fault: a member tar could not write for lack of room came back as "Untar failed!", which the
// user read as a damaged design. The file system's error is logged and carried, so the download
// reports a full disk. Files of the unpacking child may not grow past 64 KiB (RLIMIT_FSIZE, which
// tar inherits): its write fails with EFBIG, as on a full disk; the old folder stays as it was.
TEST_F(UntarTest, AMemberThatCannotBeWrittenForLackOfRoomSaysSo) {
    const std::string folder = cache + "/v1";
    ASSERT_TRUE(plat::fs::createDirectory(folder));
    ASSERT_TRUE(plat::fs::writeAtomically(folder + "/old.txt", std::string_view("old")));
    python(R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as t:
    info = tarfile.TarInfo("bundle/data.json")
    info.size = 1 << 20
    t.addfile(info, io.BytesIO(b"0" * info.size))
)", {folder + ".tar.gz"});
    ASSERT_LT(stdfs::file_size(folder + ".tar.gz"), 64u << 10) << "the archive itself fits";

    const std::string outcome = home.path() + "/outcome";
    const auto run = orvtest::runLimitedChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{64 << 10, 64 << 10};
            ::setrlimit(RLIMIT_FSIZE, &small);
            plat::LogCapture log;
            std::optional<plat::Error> error;
            TaskService::untar("v1", [&](std::optional<plat::Error> e) { error = std::move(e); });
            std::string report;
            if (error) {
                report = std::to_string(error->code) + "|" + error->description + "|" +
                         std::to_string(plat::posixErrorCode(*error).value_or(0)) + "|" +
                         designDownloadFailureText(designDownloadFailure(error, DesignDownloadError::bundleError)) +
                         "|" + (log.contains("The design archive v1 is not unpacked: File too large") ? "logged" : "-");
            }
            return plat::fs::writeAtomically(outcome, std::string_view(report)) ? 0 : 3;
        },
        30);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(plat::fs::readText(outcome),
              std::optional<std::string>("-1112|File too large|" + std::to_string(EFBIG) +
                                         "|The design cannot be saved: the disk is full.|logged"));
    EXPECT_EQ(plat::fs::readText(folder + "/old.txt"), std::optional<std::string>("old"));
    EXPECT_FALSE(plat::fs::exists(folder + "/bundle"));

    // Without the limit the same archive unpacks, and any other failure keeps its old report.
    EXPECT_FALSE(untar("v1"));
    EXPECT_EQ(designDownloadFailure(plat::Error{"io.orvelt.app", TaskService::kUntarFailed, "Untar failed!", {}},
                                    DesignDownloadError::bundleError),
              DesignDownloadError::bundleError);
    EXPECT_EQ(designDownloadFailureText(DesignDownloadError::bundleError), "Design is corrupted");
    for (int code : {ENOSPC, EDQUOT, EFBIG})
        EXPECT_EQ(designDownloadFailure(plat::Error{"d", 1, "t", {{plat::kPOSIXErrorCodeKey, plat::Value(static_cast<long long>(code))}}},
                                        DesignDownloadError::deliveryError),
                  DesignDownloadError::noSpace);
}

// Fault: an archive was unpacked whatever it unpacked to, so a small download (a few kilobytes of
// gzip) could fill the disk or the folder. One beyond the limits is refused with its reason before
// tar starts: nothing unpacked, the old folder as it was. At the limits it unpacks.
TEST_F(UntarTest, ArchivesBeyondTheLimitsAreRefused) {
    python(R"(
import gzip, io, sys, tarfile
cache = sys.argv[1]
def archive(name, members):
    with tarfile.open(cache + "/" + name + ".tar.gz", "w:gz") as t:
        for member, size in members:
            info = tarfile.TarInfo(member)
            info.size = size
            t.addfile(info, io.BytesIO(bytes(size)))
archive("huge", [("bundle/data.json", 2 << 20)])
archive("full", [("bundle/data.json", 1 << 20)])
archive("many", [("bundle/f%d" % i, 1) for i in range(11)])
archive("ten", [("bundle/f%d" % i, 1) for i in range(9)])
# A header that tells of 5 GiB, sent without them: refused on what it tells.
info = tarfile.TarInfo("bundle/data.json")
info.size = 5 << 30
with gzip.open(cache + "/told.tar.gz", "wb") as f: f.write(info.tobuf(tarfile.GNU_FORMAT))
)",
           {cache});
    const std::string folder = cache + "/huge";
    ASSERT_TRUE(plat::fs::createDirectory(folder));
    ASSERT_TRUE(plat::fs::writeAtomically(folder + "/old.txt", std::string_view("old")));
    const UnpackLimits small{1 << 20, 10};
    const struct {
        const char* name;
        UnpackLimits limits;
        const char* reason;  // nothing: unpacked
    } cases[] = {
        {"huge", small, "it unpacks to more than 1 MiB"},
        {"many", small, "it holds more than 10 members"},
        {"told", UnpackLimits{}, "it unpacks to more than 4 GiB"},
        {"full", small, nullptr},
        {"ten", small, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LogCapture log;
        const auto error = untar(c.name, c.limits);
        if (!c.reason) {
            EXPECT_FALSE(error);
            continue;
        }
        const std::string refusal = std::string("The design archive ") + c.name + " is not unpacked: " + c.reason;
        expectError(error, TaskService::kUntarFailed, refusal);
        EXPECT_TRUE(log.contains(refusal));
        for (const auto& entry : plat::fs::contentsOfDirectory(cache)) EXPECT_NE(entry.rfind(".untar", 0), 0u) << entry;
    }
    EXPECT_EQ(tree(folder), std::set<std::string>{"old.txt"});
    EXPECT_TRUE(tree(cache + "/many").empty());
    EXPECT_EQ(stdfs::file_size(cache + "/full/bundle/data.json"), 1u << 20);
}

TEST(UnpackBundleArchive, RunsOneAfterTheOtherOffTheCallersThread) {
    orvtest::TempHome home;
    std::string cache = designCacheFolder();
    ASSERT_TRUE(plat::fs::createDirectory(cache + "/src/bundle", true));
    ASSERT_TRUE(plat::fs::writeAtomically(cache + "/src/bundle/data.json", std::string_view("{}")));
    for (const char* name : {"one", "two"}) {
        auto packed = plat::runProcess(
            "/usr/bin/tar", {"czf", cache + "/" + name + ".tar.gz", "-C", cache + "/src", "bundle"});
        ASSERT_TRUE(packed && packed->exitStatus == 0);
    }

    // Hold the queue, so that both calls are seen to return before any unpacking.
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    bundleDownloadQueue()->async([opened] { opened.wait_for(10s); });

    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> bothDone;
    auto record = [&](std::string name) {
        return [&, name](std::optional<plat::Error> e) {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(e) << name;
            EXPECT_TRUE(bundleDownloadQueue()->isCurrent());
            EXPECT_FALSE(plat::isMainThread());
            EXPECT_TRUE(plat::fs::exists(designCacheFolder() + "/" + name + "/bundle/data.json"));
            order.push_back(name);
            if (order.size() == 2) bothDone.set_value();
        };
    };
    unpackBundleArchive("one", record("one"));
    unpackBundle("two", record("two"));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    gate.set_value();
    ASSERT_EQ(bothDone.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(bundleDownloadQueue()->label() == "io.orvelt.ORVBundleDownloadManager");
}
