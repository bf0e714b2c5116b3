// The new-version prompt of the sign-in page and the download of the image over an https
// stand-in: what is offered when, the notes as text, where the image lands (never run), and the
// ways a download ends (error page, plain http, redirect off https, cancel).
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/ProgressDialogs.h"
#include "foundation/Files.h"
#include "foundation/HTMLText.h"
#include "foundation/Process.h"
#include "runtime/KeyValue.h"
#include "runtime/Progress.h"
#include "service/AuthController.h"
#include "shell/OrveltDownloadUpdateOperation.h"
#include "shell/OrveltPluginController.h"
#include "shell/UpdatePluginController.h"
#include "shell/tests/ContentFixture.h"
#include "testing/TestSupport.h"
#include "testing/service/StandInService.h"
#include "testing/session/DesktopSession.h"
#include "ui/Alert.h"

using namespace mirelo;
using orvtest::DesktopSession;

namespace {

// A sign-in screen as the prompt sees it.
struct PromptScreen : plat::Object, LoginScreen {
    // Starts lowered, so a fresh screen counts as not yet asked; the tests read it back to see
    // whether a check marked the screen.
    std::atomic<bool> checked{false};
    bool isVersionChecked() const override { return checked; }
    void setVersionChecked(bool value) override { checked = value; }
};

// Leaving out the address leaves `url` unset, which is how the case of a version without a
// download address is built.
MireloVersion offeredVersion(std::string version, std::string notes, std::optional<std::string> url = std::nullopt) {
    MireloVersion v;
    v.version = std::move(version);
    v.notes = std::move(notes);
    if (url) v.url = plat::URL::fromString(*url);
    return v;
}

// TMPDIR points at a folder of the test's own for its life: downloads land there.
class DownloadFolder {
public:
    // The folder is made before TMPDIR changes, so it lies in the outer temporary folder. The old
    // value is copied into a string because the pointer from getenv need not outlive the setenv
    // that follows.
    DownloadFolder() : path_(plat::fs::makeTemporaryDirectory("update-test")) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    // Puts the variable back before the folder goes, so TMPDIR does not name a removed folder. A
    // variable that was not set before is unset again rather than left empty.
    ~DownloadFolder() {
        if (previous_) ::setenv("TMPDIR", previous_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        plat::fs::removeItem(path_);
    }
    const std::string& path() const { return path_; }
    // The files in it (the stand-ins keep their certificates in folders there).
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& name : plat::fs::contentsOfDirectory(path_)) {
            bool isDirectory = false;
            if (plat::fs::exists(path_ + "/" + name, &isDirectory) && !isDirectory) names.push_back(name);
        }
        // Sorted so that a test can compare with a literal list, whatever order the directory
        // listing has.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

// sha256sum prints 64 hex digits before the file name, and only those are kept. The failure text
// names the path, so two failed sums of different files compare as unequal instead of passing as a
// match.
std::string sha256Text(const std::string& path) {
    auto result = plat::runProcess("/usr/bin/sha256sum", {path});
    return result && result->exitStatus == 0 ? result->output.substr(0, 64) : "(no sum of " + path + ")";
}

// A disk image's bytes as a release ships them: the data, the resource property list, and the
// 512-byte "koly" trailer that says where both lie.
std::string diskImage(const std::string& data) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
    std::string trailer(512, '\0');
    // Writes a number into the trailer with its highest byte first, as the format wants: put(8, 4,
    // 512) stores the bytes 00 00 02 00.
    auto put = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        for (std::size_t i = 0; i < width; ++i) trailer[at + i] = char(value >> (8 * (width - 1 - i)));
    };
    trailer.replace(0, 4, "koly");
    put(4, 4, 4);
    put(8, 4, 512);
    // The data starts the file and the property list follows directly, so the data's length at 32
    // is also the list's offset at 216. With 4096 bytes of data both fields hold 4096, and 224
    // holds the list's own length.
    put(32, 8, data.size());
    put(216, 8, data.size());
    put(224, 8, xml.size());
    // The trailer must come last, since it is looked for in the final 512 bytes of the file.
    return data + xml + trailer;
}

// Every child process of this process, by its threads' lists.
std::string childProcesses() {
    // Each thread has its own list of the children it started, so the lists of all threads are
    // joined. The result is meant for comparing before and after, not for parsing.
    std::string all;
    for (const auto& task : plat::fs::contentsOfDirectory("/proc/self/task"))
        all += plat::fs::readText("/proc/self/task/" + task + "/children").value_or("");
    // A thread may end between the listing and the read; its missing list then counts as empty.
    return all;
}


}  // namespace

// Walks through the outcomes of a version check in turn. The alert script outlives them all, so
// its list of presented alerts keeps growing and the later expectations count on from the earlier
// ones.
TEST(UpdatePrompt, OfferedOnceWithTheNotesAsTextAndNothingForEqualVersionsOrEmptyNotes) {
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });

    // Equal texts: nothing, and the flag stays down so every opening asks again.
    auto page = std::make_shared<PromptScreen>();
    LoginUpdatePrompt::checkNewVersion(offeredVersion("2.3", "<p>x</p>"), page, "2.3");
    // No version at all is treated like an equal one: no alert, and the flag stays down.
    LoginUpdatePrompt::checkNewVersion(std::nullopt, page, "2.3.0");
    session.advance(0.1);
    EXPECT_FALSE(page->isVersionChecked());
    EXPECT_TRUE(alerts.presented().empty());

    // Running 2.3.0, latest 2.3: offered once, even when two answers arrive.
    alerts.answer("Skip");
    // The versions are compared as text, so 2.3 differs from 2.3.0 and is offered, although the
    // numbers mean the same. The address is not fetched here because the scripted answer is Skip.
    const auto latest = offeredVersion("2.3", "<p>Fixes <b>crash</b></p>", "https://127.0.0.1:1/image.dmg");
    LoginUpdatePrompt::checkNewVersion(latest, page, "2.3.0");
    LoginUpdatePrompt::checkNewVersion(latest, page, "2.3.0");
    // Both calls have returned and no alert exists yet; it appears only when the pump below runs
    // the main queue.
    EXPECT_TRUE(alerts.presented().empty()) << "shown from the main queue";
    ASSERT_TRUE(session.pumpUntil([&] { return alerts.pendingAnswers() == 0; }));
    // The wait above ends as soon as the first alert has taken its answer. This extra time gives a
    // second alert the chance to appear, without which the count of one would prove little.
    session.advance(0.1);
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, kNewVersionMessage);
    EXPECT_EQ(presented[0].informativeText, "Version 2.3");
    EXPECT_EQ(presented[0].style, plat::AlertStyle::Informational);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"Download v.2.3", "Skip"}));
    EXPECT_TRUE(page->isVersionChecked());
    auto prompt = LoginUpdatePrompt::lastPrompt();
    ASSERT_TRUE(prompt && prompt->accessoryView());
    EXPECT_EQ(prompt->accessoryView()->frame().size, (plat::Size{300, 300}));
    EXPECT_EQ(prompt->buttons().at(1)->keyEquivalent(), "\x1b") << "Escape skips";
    EXPECT_FALSE(prompt->icon().isNull());
    // The notes controller belongs to the page: asking again for the same page gives the one whose
    // view the prompt used as its accessory.
    auto notes = LoginUpdatePrompt::notesController(*page);
    EXPECT_EQ(prompt->accessoryView(), notes->view());
    ASSERT_TRUE(notes->notesTextView);
    EXPECT_EQ(notes->notesTextView->string(), "Fixes crash");

    // Empty notes: the flag is set and nothing is shown.
    auto quiet = std::make_shared<PromptScreen>();
    // Version 2.4 differs from the running one, so the empty notes alone keep the prompt away. The
    // flag still goes up, unlike with equal versions, so this screen is not asked again.
    LoginUpdatePrompt::checkNewVersion(offeredVersion("2.4", ""), quiet, "2.3.0");
    session.advance(0.1);
    EXPECT_TRUE(quiet->isVersionChecked());
    // Still the one alert from the offer above, as the script's list is not reset.
    EXPECT_EQ(alerts.presented().size(), 1u);

    // The sign-in page keeps its own notes controller.
    if (auto signIn = session.controller()->auth()->loginViewController()) {
        auto first = LoginUpdatePrompt::notesController(*signIn);
        EXPECT_EQ(LoginUpdatePrompt::notesController(*signIn), first);
    }

    // No address, or a plain one: "Wrong download url." and nothing is sent.
    orvtest::StandInService plain;
    ASSERT_TRUE(plain.start());
    // The first pass has no address, the second a well-formed one over plain http. The second
    // server does serve requests, so a count of zero at the end shows that the address was refused
    // before anything was sent.
    for (std::optional<std::string> url : {std::optional<std::string>{}, std::optional<std::string>{plain.baseURL() + "/image.dmg"}}) {
        // A new screen for each pass, since one that was already offered a version keeps its flag
        // up and would not be asked again.
        auto other = std::make_shared<PromptScreen>();
        // Two answers are queued because two alerts follow each other: the offer, whose button
        // carries the version number, and then the error.
        alerts.answer("Download v.2.5");
        alerts.answer("OK");
        LoginUpdatePrompt::checkNewVersion(offeredVersion("2.5", "<p>n</p>", url), other, "2.3.0");
        ASSERT_TRUE(session.pumpUntil([&] { return alerts.pendingAnswers() == 0; }));
        // The list also holds the alerts of earlier passes, so the error is looked for at its end.
        presented = alerts.presented();
        ASSERT_GE(presented.size(), 2u);
        EXPECT_EQ(presented.back().messageText, "Orvelt Plugin");
        EXPECT_EQ(presented.back().informativeText, kWrongDownloadURLMessage);
        EXPECT_EQ(presented.back().style, plat::AlertStyle::Critical);
        EXPECT_EQ(presented.back().buttons, std::vector<std::string>{"OK"});
    }
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_TRUE(unanswered.empty());
}

// Follows one download from the request to the final alert. The server holds its reply back until
// the test has looked at the state before any data, then lets the whole image through.
TEST(UpdateDownload, TheImageLandsUnderTheFirstFreeNameAndIsNeverRun) {
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    DownloadFolder folder;
    // Both image.dmg and image_1.dmg are taken, so image_2.dmg is the first free name. Their old
    // contents also show whether the download overwrites anything.
    ASSERT_TRUE(plat::fs::writeAtomically(folder.path() + "/image.dmg", std::string_view("old"), 0600));
    ASSERT_TRUE(plat::fs::writeAtomically(folder.path() + "/image_1.dmg", std::string_view("older"), 0600));

    std::string body(300000, '\0');
    // The pattern starts 0, 138, 25 and repeats every 251 bytes, which does not line up with
    // buffers of a power of two. A block lost, doubled or written in the wrong place therefore
    // changes the checksum, which a run of zeros would hide less well.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7919) % 251);
    body = diskImage(body);
    // A copy of the served bytes on disk gives sha256sum a file to compare the download with.
    const std::string served = plat::fs::makeTemporaryDirectory("served");
    ASSERT_TRUE(plat::fs::writeAtomically(served + "/image.dmg", std::string_view(body), 0600));
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    // Set by the test and read by the server's handler on another thread, hence atomic.
    std::atomic<bool> release{false};
    secure->route("GET", "/releases/image.dmg", [&](const httplib::Request&, httplib::Response& res) {
        // Waits at most 1000 times 10 ms, about ten seconds, so a test that stops early does not
        // leave the handler waiting forever.
        for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(body, "application/octet-stream");
    });

    // Made with one unit to go, as a file download.
    auto fresh = OrveltDownloadUpdateOperation::make(*plat::URL::fromString(secure->baseURL() + "/x"));
    // This operation is not started; it only shows the state that a new one begins with.
    EXPECT_EQ(fresh->progress->totalUnitCount(), 1);
    EXPECT_EQ(fresh->progress->completedUnitCount(), 0);
    EXPECT_EQ(fresh->progress->kind(), std::optional<std::string>(plat::kProgressKindFile));
    EXPECT_TRUE(fresh->progress->isCancellable());
    EXPECT_FALSE(fresh->progress->isPausable());
    EXPECT_EQ(fresh->progress->userInfo()["NSProgressFileOperationKindKey"],
              plat::Value("NSProgressFileOperationKindDownloading"));
    EXPECT_TRUE(fresh->isAsynchronous());
    // Resuming replaces both counts: the offset becomes the completed part and the expected size
    // the total, here 4000 of 9000.
    fresh->didResumeAtOffset(4000, 9000);
    EXPECT_EQ(fresh->progress->totalUnitCount(), 9000);
    EXPECT_EQ(fresh->progress->completedUnitCount(), 4000);

    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    // Queued before the download begins, so the closing alert finds its answer whenever it comes.
    alerts.answer("OK");
    const std::string before = childProcesses();
    auto operation = LoginUpdatePrompt::downloadUpdate(offeredVersion("2.3", "n", secure->baseURL() + "/releases/image.dmg"));
    ASSERT_TRUE(operation);
    auto progressAlert = LoginUpdatePrompt::lastProgressAlert();
    ASSERT_TRUE(progressAlert && progressAlert->window());
    EXPECT_TRUE(progressAlert->window()->isVisible());
    EXPECT_EQ(progressAlert->window()->level(), plat::WindowLevel::Floating + 1);
    EXPECT_EQ(progressAlert->window()->frame().origin, orvtest::centredOrigin(progressAlert->window()->frame().size));
    // From here the request has reached the server but its reply is still held, so the counts
    // below are those of a running download without data.
    ASSERT_TRUE(secure->waitForRequests(1));
    EXPECT_EQ(operation->progress->totalUnitCount(), 1) << "one unit until the first data";
    EXPECT_EQ(operation->progress->completedUnitCount(), 0);
    release = true;

    ASSERT_TRUE(session.pumpUntil([&] { return alerts.pendingAnswers() == 0; }, 20));
    // The first name left free by the two files written at the start.
    const std::string image = folder.path() + "/image_2.dmg";
    auto presented = alerts.presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].informativeText, "The new version was downloaded to " + image + ".");
    EXPECT_EQ(presented[0].style, plat::AlertStyle::Critical);
    EXPECT_EQ(sha256Text(image), sha256Text(served + "/image.dmg"));
    // A completed download still ends with an error: the image is saved, and the operation then
    // reports the script-not-found domain with code 404. The path in `result` and this domain tell
    // it apart from a failed download, which has neither.
    EXPECT_EQ(operation->error()->domain, kInstallScriptNotFoundDomain);
    EXPECT_EQ(operation->error()->code, 404);
    EXPECT_EQ(operation->result(), std::optional<std::string>(image));
    // The first data replaced the single placeholder unit with the size of the reply, and at the
    // end both counts equal the length of the image.
    EXPECT_EQ(operation->progress->totalUnitCount(), std::int64_t(body.size()));
    EXPECT_EQ(operation->progress->completedUnitCount(), std::int64_t(body.size()));
    // Once the bytes are in, the progress stops being a file download: its kind is cleared and its
    // text changes to the next stage.
    EXPECT_EQ(operation->progress->localizedDescription(), "Installing");
    EXPECT_EQ(operation->progress->kind(), std::nullopt);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_FALSE(progressAlert->window()->isVisible()) << "the progress alert ends with the operation";
    EXPECT_EQ(childProcesses(), before) << "nothing downloaded is run";
    // The full list also shows that no partial file stays beside the image. The dot sorts before
    // the underscore, so image.dmg comes first.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"image.dmg", "image_1.dmg", "image_2.dmg"}));
    EXPECT_EQ(plat::fs::readText(folder.path() + "/image.dmg"), std::optional<std::string>("old"));
    EXPECT_TRUE(unanswered.empty());
    plat::fs::removeItem(served);
}

// Fault (the last four cases): a page or an empty reply with status 200 was saved as the image and
// announced as downloaded; a page sent as a disk image's type, or without a type, still was.
TEST(UpdateDownload, AnErrorPageOrARedirectOffHttpsSavesNothing) {
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    DownloadFolder folder;
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    orvtest::StandInService plain;
    ASSERT_TRUE(plain.start());
    // The target of the redirect below. It answers normally, so only the request count at the end
    // tells whether the redirect was followed.
    plain.route("GET", "/image.dmg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain image", "application/octet-stream");
    });
    secure->route("GET", "/missing.dmg", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>Not Found</html>", "text/html");
    });
    // A sign-in page sent with 200, as a page, as a disk image or without a type, and an empty
    // reply: none is a disk image.
    secure->route("GET", "/page.dmg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>Sign in</html>", "text/html; charset=utf-8");
    });
    secure->route("GET", "/typed.dmg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>Sign in</html>", "application/x-apple-diskimage");
    });
    secure->route("GET", "/untyped.dmg", [](const httplib::Request&, httplib::Response& res) {
        // Setting the body directly, instead of through set_content, sends the reply without a
        // content type.
        res.body = "<html>Sign in</html>";
    });
    secure->route("GET", "/empty.dmg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/octet-stream");
    });
    secure->route("GET", "/moved.dmg", [&plain](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", plain.baseURL() + "/image.dmg");
    });

    // A port nobody listens on: the transfer itself fails.
    const std::string closed = "https://127.0.0.1:1/image.dmg";
    // A null description means that the wording is not fixed by the test; the alert is then
    // compared only with the operation's own error. For the 404 the expected text is "not found",
    // not the markup of the page that came with it.
    const struct {
        std::string url;
        const char* description;
    } cases[] = {{secure->baseURL() + "/missing.dmg", "not found"},
                 {secure->baseURL() + "/moved.dmg", nullptr},
                 {closed, nullptr},
                 {secure->baseURL() + "/page.dmg", "The download is no disk image: it has no disk image trailer."},
                 {secure->baseURL() + "/typed.dmg", "The download is no disk image: it has no disk image trailer."},
                 {secure->baseURL() + "/untyped.dmg", "The download is no disk image: it has no disk image trailer."},
                 {secure->baseURL() + "/empty.dmg", "The download is no disk image: the reply is empty."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> unanswered;
        // A new script for each case, so the count of presented alerts starts again from zero.
        plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
        alerts.answer("OK");
        auto operation = LoginUpdatePrompt::downloadUpdate(offeredVersion("2.3", "n", c.url));
        ASSERT_TRUE(operation);
        ASSERT_TRUE(session.pumpUntil([&] { return alerts.pendingAnswers() == 0; }, 20));
        ASSERT_EQ(alerts.presented().size(), 1u);
        if (c.description) {
            EXPECT_EQ(alerts.presented()[0].informativeText, c.description);
        }
        ASSERT_TRUE(operation->error());
        // The script-not-found domain marks an image that was saved, so a failure must carry
        // another one.
        EXPECT_NE(operation->error()->domain, kInstallScriptNotFoundDomain);
        EXPECT_EQ(alerts.presented()[0].informativeText, operation->error()->localizedDescription());
        EXPECT_FALSE(operation->result());
        // Leaves time for late work before the folder is listed, so a file that turned up after
        // the alert would be seen.
        session.advance(0.1);
        EXPECT_TRUE(folder.names().empty()) << "nothing left: " << (folder.names().empty() ? "" : folder.names()[0]);
        EXPECT_TRUE(unanswered.empty());
    }
    // Checked after all cases; the redirect is the one that could have led there.
    EXPECT_EQ(plain.requestCount(), 0u) << "nothing asked of the plain address";
}

// What makes a downloaded file a disk image is its structure alone: a trailer of the right
// version whose parts lie inside the file.
TEST(UpdateDownload, ADiskImageIsKnownByItsStructure) {
    DownloadFolder folder;
    const std::string image = diskImage(std::string(4096, 'd'));
    // Overwrites bytes in a copy of the good image at a distance from its end. A trailer field at
    // offset n lies 512 - n from the end, so 512 - 4 reaches the version; the length stays the
    // same and the rest stays valid.
    auto changed = [&](std::size_t fromEnd, const std::string& bytes) {
        std::string copy = image;
        copy.replace(copy.size() - fromEnd, bytes.size(), bytes);
        return copy;
    };
    // The page is 613 bytes, long enough for a trailer but without the signature, while "koly" has
    // the signature but is too short. The far offset is the largest signed 64-bit number and the
    // eight 0xff bytes the largest unsigned one, so adding a length to them overflows. Offset zero
    // lies inside the file, but data stands there instead of the list. Strings with zero bytes
    // need their length given, or they would end at the first zero.
    const struct {
        const char* what;
        std::string bytes;
        // No value means that the file is accepted.
        std::optional<std::string> refusal;
    } cases[] = {
        {"a disk image", image, std::nullopt},
        {"empty", "", "the reply is empty"},
        {"a page", "<html>" + std::string(600, ' ') + "</html>", "it has no disk image trailer"},
        {"shorter than a trailer", "koly", "it has no disk image trailer"},
        {"another version", changed(512 - 4, std::string("\0\0\0\5", 4)), "its trailer is of an unknown version"},
        {"a list beyond the end", changed(512 - 216, std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8)),
         "its trailer points outside it"},
        {"a data fork longer than the file", changed(512 - 32, std::string(8, '\xff')), "its trailer points outside it"},
        {"no property list where it says", changed(512 - 216, std::string("\0\0\0\0\0\0\0\0", 8)),
         "its property list is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One path serves all cases; each write replaces the file of the case before.
        const std::string path = folder.path() + "/download";
        ASSERT_TRUE(plat::fs::writeAtomically(path, std::string_view(c.bytes), 0600));
        EXPECT_EQ(OrveltDownloadUpdateOperation::whyNoDiskImage(path), c.refusal);
    }
}

// Cancels in the middle of a transfer, then lets the server send the rest, so that the completion
// arrives at an operation that has already ended.
TEST(UpdateDownload, CancellingEndsItOnceWithoutErrorAndTheLateCompletionChangesNothing) {
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    DownloadFolder folder;
    orvtest::SecureStandInService secure;
    ASSERT_TRUE(secure.start());
    std::atomic<bool> release{false};
    secure->route("GET", "/slow.dmg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(200000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            // The provider is called again until all 200000 bytes are sent. The first call, at
            // offset 0, sends 50000; the next comes with offset 50000, waits for the release and
            // sends the remaining 150000.
            if (offset > 0) {
                for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::string rest(200000 - offset, 'b');
                sink.write(rest.data(), rest.size());
                return true;
            }
            std::string first(50000, 'a');
            sink.write(first.data(), first.size());
            return true;
        });
    });

    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    auto operation = LoginUpdatePrompt::downloadUpdate(offeredVersion("2.3", "n", secure->baseURL() + "/slow.dmg"));
    ASSERT_TRUE(operation);
    // Atomic because the observer may be called from a thread other than the test's.
    std::atomic<int> finishedAnnouncements{0};
    operation->addStateObserver([&](plat::Operation& op, const std::string& key) {
        // Finishing is announced under two spellings, so only one is counted; otherwise a single
        // end would count twice. Requiring the finished state leaves out announcements made before
        // the value changes.
        if (key == "isFinished" && op.isFinished()) ++finishedAnnouncements;
    });
    // With the first 50000 bytes counted and the server waiting, the transfer is surely under way
    // when the cancel comes.
    ASSERT_TRUE(session.pumpUntil([&] { return operation->progress->completedUnitCount() >= 50000; }, 20));
    auto progressAlert = LoginUpdatePrompt::lastProgressAlert();
    ASSERT_TRUE(progressAlert);
    progressAlert->cancel(nullptr);  // the alert's Cancel button
    // Checked without pumping: the cancel itself ends the operation, without waiting for the
    // server.
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(finishedAnnouncements, 1);
    release = true;
    // Pumping after the release gives the transfer's late completion the chance to run, so the
    // unchanged count and the missing error below mean something.
    session.pump();
    ASSERT_TRUE(session.pumpUntil([&] { return !progressAlert->window()->isVisible(); }));
    session.advance(0.5);
    EXPECT_EQ(finishedAnnouncements, 1);
    // A cancelled operation has neither error nor result, unlike a failed one, which has an error,
    // and a saved one, which has both.
    EXPECT_FALSE(operation->error());
    EXPECT_FALSE(operation->result());
    EXPECT_TRUE(alerts.presented().empty()) << "a cancel says nothing";
    EXPECT_TRUE(folder.names().empty());
    EXPECT_TRUE(unanswered.empty());
}

// Starting and finishing are announced under both spellings of each key, will-change before the
// value changes and did-change after; a plain address ends it at once with nothing sent.
TEST(UpdateDownload, StartAndFinishAreAnnouncedUnderBothKeySpellings) {
    orvtest::StandInService plain;
    ASSERT_TRUE(plain.start());
    auto operation = OrveltDownloadUpdateOperation::make(*plat::URL::fromString(plain.baseURL() + "/image.dmg"));
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::unique_ptr<plat::runtime::Observation>> observations;
    // One observation for each spelling. The prior option adds a call before the change, and the
    // new option brings the value into the call after it.
    for (const char* key : {"finished", "isFinished", "executing", "isExecuting"})
        observations.push_back(std::make_unique<plat::runtime::Observation>(
            operation, key, plat::runtime::ObservingOptionNew | plat::runtime::ObservingOptionPrior,
            [&mutex, &seen, key](plat::Object&, const plat::runtime::KeyValueChange& change) {
                std::lock_guard lock(mutex);
                // Turns each call into a line such as "will executing" or "did executing true". A
                // value that is not a boolean shows as "(none)" and so fails the comparison.
                seen.push_back(std::string(change.isPrior ? "will " : "did ") + key +
                               (change.isPrior ? ""
                                               : change.newValue.boolValue() == nullptr ? " (none)"
                                               : *change.newValue.boolValue()           ? " true"
                                                                                        : " false"));
            }));
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    // The order matters: the end of executing is nested inside the change of finished. Whoever
    // hears that the operation has finished therefore finds that it no longer executes.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "will executing", "will isExecuting", "did executing true", "did isExecuting true",
                        "will finished", "will isFinished", "will executing", "will isExecuting",
                        "did executing false", "did isExecuting false", "did finished true", "did isFinished true"}));
    ASSERT_TRUE(operation->error());
    EXPECT_FALSE(operation->result());
    EXPECT_EQ(plain.requestCount(), 0u);
    // The observations end while the operation, the list and the mutex that they use still exist.
    observations.clear();
}

// The prompt's accessory shows the notes from their beginning, also after longer notes were
// scrolled; notes that cannot be read leave the text as it was. Its picture: 300 × 300, the
// text at the top.
TEST(UpdatePrompt, TheNotesShowFromTheirBeginningInTheRenderedAccessory) {
    DesktopSession session(orvtest::onSystemClock());
    ASSERT_TRUE(session.ready()) << session.failure();
    std::vector<std::string> unanswered;
    plat::AlertScript alerts([&](const std::string& m) { unanswered.push_back(m); });
    auto pagePtr = std::make_shared<PromptScreen>();
    PromptScreen& page = *pagePtr;
    auto notes = LoginUpdatePrompt::notesController(page);
    auto scroll = notes->notesScrollView.lock();
    ASSERT_TRUE(scroll && notes->notesTextView);

    std::string longNotes;
    for (int i = 0; i < 120; ++i) longNotes += "<p>Line " + std::to_string(i) + "</p>";
    alerts.answer("Skip");
    // Called directly, this skips the version comparison and the flag, so the same page can be
    // prompted again. The answer must be queued first, because the prompt is already answered when
    // the call returns.
    LoginUpdatePrompt::showUpdatePrompt(page, offeredVersion("2.3", longNotes));
    // The text must be taller than the 300-point accessory, or there would be nothing to scroll
    // and the next check would prove nothing.
    EXPECT_GT(notes->notesTextView->frame().height(), 300);
    // A point far beyond the end of the text; the check after it only needs the view to have left
    // the top.
    scroll->contentView()->scrollToPoint(plat::Point{0, 1e6});
    ASSERT_GT(scroll->documentVisibleRect().minY(), 0) << "scrolled down";

    alerts.answer("Skip");
    LoginUpdatePrompt::showUpdatePrompt(page, offeredVersion("2.3", "<p>Fixes <b>crash</b></p>"));
    EXPECT_EQ(scroll->documentVisibleRect().minY(), 0);
    alerts.answer("Skip");
    // One byte over the limit, so the notes are not read and the text of the previous prompt
    // stays.
    LoginUpdatePrompt::showUpdatePrompt(page, offeredVersion("2.3", std::string(plat::kMaxHTMLTextBytes + 1, 'x')));
    EXPECT_EQ(notes->notesTextView->string(), "Fixes crash") << "unreadable notes change nothing";
    EXPECT_EQ(alerts.presented().size(), 3u);

    auto prompt = LoginUpdatePrompt::lastPrompt();
    ASSERT_TRUE(prompt && prompt->accessoryView());
    orvtest::TempHome home;
    const std::string png = home.path() + "/notes.png";
    ASSERT_TRUE(prompt->accessoryView()->renderImage().writePNG(png));
    auto size = plat::runProcess("/usr/bin/identify", {"-format", "%w %h", png});
    ASSERT_TRUE(size && size->exitStatus == 0);
    EXPECT_EQ(size->output, "300 300");
    // Gives the darkest gray in a part of the picture, from 0 for black to 1 for white. A failed
    // convert gives -1, outside that range.
    auto darkest = [&](const std::string& crop) {
        auto r = plat::runProcess("/usr/bin/convert",
                                  {png, "-crop", crop, "+repage", "-colorspace", "Gray", "-format", "%[fx:minima]", "info:"});
        return r && r->exitStatus == 0 ? std::stod(r->output) : -1.0;
    };
    // The crop is 280 of the 300 pixels wide, leaving out the right edge, and covers the top 30
    // rows; dark pixels there are the text.
    EXPECT_LT(darkest("280x30+0+0"), 0.35) << "the notes' first line at the top";
    // Rows 150 to 299, the lower half: nearly white throughout, so no remains of the 120 lines
    // shown earlier are left.
    EXPECT_GT(darkest("280x150+0+150"), 0.9) << "nothing below the short notes";
    EXPECT_TRUE(unanswered.empty());
}
