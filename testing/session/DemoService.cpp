/*
 * Builds the bytes of a small design project and loads them, with the JSON replies that describe
 * them, into the routes of a session's service. serveDemoProject makes two versions of one design
 * with the fixture writer and tar, or takes them from a cache shared by the whole process. It then
 * registers the archives and the replies, which refer to each other by the same ids.
 * serveBrandbook runs last and fills the DemoService handed back. Making comes before registering,
 * so a design that cannot be made leaves the session's routes as they were.
 */
#include "testing/session/DemoService.h"

#include <map>
#include <mutex>

#include <boost/json.hpp>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/design-fixture/DesignFixture.h"
#include "testing/service/BrandbookRoutes.h"
#include "testing/service/FileRoutes.h"
#include "testing/session/DesktopSession.h"
#include "testing/session/RunContext.h"

namespace orvtest::run {

namespace {

constexpr const char* kDemoFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kProject = "demo";
// Serves as the id of the second version and as the "bundle" value of both versions, which is what
// ties them together as one design.
constexpr const char* kDesign = "d1";
constexpr const char* kUpdatedAt = "2026-01-02T00:00:00.000Z";
// The design's first version, before the badge was drawn: the versions popover lists it below the
// second, the one the designs page lists and opens.
constexpr const char* kFirstVersion = "d1-v1";
constexpr const char* kFirstUpdatedAt = "2026-01-01T00:00:00.000Z";

// The status in this envelope belongs to the JSON body and is separate from the 200 that callers
// put beside it in the canned reply. An empty array becomes {"status":200,"data":[]}.
std::string reply(boost::json::value data) {
    return boost::json::serialize(boost::json::object{{"status", 200}, {"data", std::move(data)}});
}

// The brand book holds one font, DejaVu Sans (the system's own file, served by the stand-in),
// which the design uses: the font import window can import it. Without the file the brand book is
// empty and the run says so.
void serveBrandbook(orvtest::DesktopSession& session, Terminal& terminal, DemoService& served) {
    auto brandbook = orvtest::BrandbookRoutes::install(*session.service());
    const std::string path = "/brand-fonts/DejaVuSans.ttf";
    auto font = plat::fs::readText(kDemoFontFile);
    if (!font) {
        terminal.say(std::string("No brand font: ") + kDemoFontFile + " does not read");
        // The inner "data" is the object that holds the fonts and colors in the full reply below;
        // here it has neither.
        brandbook->setReply(kProject, orvtest::CannedReply{200, R"({"status":200,"data":{"data":{}}})"});
        return;
    }
    // On the early return above this stays null, so whoever uses `files` has to allow for that.
    served.files = orvtest::FileRoutes::install(*session.service());
    served.files->setFile(path, {200, "font/ttf", *font});
    // The font's use in the design and its file entry below carry the same postScriptName, so
    // change them together.
    boost::json::object info{{"postScriptName", "DejaVuSans"}, {"family", "DejaVu Sans"}, {"name", "DejaVu Sans"}, {"style", "Book"}};
    boost::json::object used{{"name", "DejaVu Sans"}, {"style", "Book"}, {"usages", boost::json::array{kDesign}}, {"info", info}};
    boost::json::object file{{"id", "demo-font"},          {"fileName", "DejaVuSans.ttf"}, {"postScriptName", "DejaVuSans"},
                             {"family", "DejaVu Sans"},    {"subfamily", "Book"},          {"url", session.serviceURL() + path}};
    boost::json::object data{{"id", kProject},
                             {"name", "Demo project"},
                             {"data", boost::json::object{{"fonts", boost::json::array{used}}, {"colors", boost::json::array{}}}},
                             {"brandbook", boost::json::object{{"id", "demo-brand"},
                                                               {"name", "Demo brand"},
                                                               {"fonts", boost::json::array{file}},
                                                               {"colors", boost::json::array{}}}},
                             {"flatArtboards", boost::json::array{}}};
    brandbook->setReply(kProject, orvtest::CannedReply{200, reply(data)});
}

}  // namespace

// A missing font does not fail the call: the result then comes back with null `files`. An empty
// result means a version of the design could not be made, and the reason has been said.
std::optional<DemoService> serveDemoProject(orvtest::DesktopSession& session, const std::string& sourceDir,
                                            Terminal& terminal) {
    const std::string project = kProject, design = kDesign, updatedAt = kUpdatedAt;
    std::string work;
    // One version's archive and preview, and its data file as the service stores it (the design
    // alone: the application wraps it in the design's record); none when it cannot be made.
    struct Made {
        std::string archive, preview, data;
    };
    // Made once per process: a test program starts many sessions in a row (the sweeps one per
    // control), each serving the same bytes, and making them runs the fixture writer and tar.
    static std::mutex madeLock;
    // Entries are never dropped. Since the key holds the source folder's path and not its
    // contents, a change to the fixture's sources while the process runs is not noticed.
    static std::map<std::string, Made> madeBefore;
    auto make = [&](const std::string& id, std::vector<std::string> options) -> std::optional<Made> {
        // The options are part of the key, so the same id asked for with other options is made
        // afresh.
        std::string key = sourceDir + "\n" + id;
        for (const auto& option : options) key += "\n" + option;
        {
            // Held for the lookup and again for the insertion, but not while the tools run, so one
            // slow build does not block other threads.
            std::lock_guard lock(madeLock);
            if (auto known = madeBefore.find(key); known != madeBefore.end()) return known->second;
        }
        // Created at the first cache miss and shared by both versions; when both are cached no
        // folder is made.
        if (work.empty()) work = plat::fs::makeTemporaryDirectory("orvelt-demo");
        if (work.empty() || !orvtest::writeDesignFixture(sourceDir, work, id, options)) return std::nullopt;
        // With -C, tar works from the version's folder, so the archive's entries start at bundle/
        // and not at the temporary path.
        const std::string tarFile = work + "/" + id + ".tar.gz";
        auto tar = plat::runProcess("/usr/bin/tar", {"czf", tarFile, "-C", work + "/" + id, "bundle"});
        auto archive = tar && tar->exitStatus == 0 ? plat::fs::readText(tarFile) : std::nullopt;
        auto preview = archive ? plat::fs::readText(work + "/" + id + "/bundle/document.png") : std::nullopt;
        auto stored = archive ? plat::fs::readText(work + "/" + id + "/bundle/data.json") : std::nullopt;
        boost::system::error_code ec;
        // The error code form makes malformed JSON an ordinary failure instead of an exception.
        auto parsed = stored ? boost::json::parse(*stored, ec) : boost::json::value();
        // Goes down two levels: from {"data":{"data":X}} the stored bytes are X alone.
        const auto* record = !ec && parsed.is_object() ? parsed.as_object().if_contains("data") : nullptr;
        const auto* root = record && record->is_object() ? record->as_object().if_contains("data") : nullptr;
        // The archive needs no test of its own, because the preview is read only once the archive
        // has been.
        if (!preview || !root) return std::nullopt;
        Made made{*archive, *preview, boost::json::serialize(*root)};
        std::lock_guard lock(madeLock);
        // If another thread stored the same key meanwhile, emplace keeps that entry and this copy
        // is discarded. The result is copied out before the lock is released.
        return madeBefore.emplace(key, std::move(made)).first->second;
    };
    // The first version is attempted only when the second succeeds, so testing `first` below
    // covers both.
    auto second = make(design, {"--updated-at", updatedAt, "--preview", "--layered", "--text", "--shape", "--divider"});
    auto first = second ? make(kFirstVersion, {"--updated-at", kFirstUpdatedAt, "--preview", "--layered", "--text"}) : std::nullopt;
    // Removed before the check, so that a failed build leaves no folder behind either. What was
    // made is held in memory by now.
    if (!work.empty()) plat::fs::removeItem(work);
    if (!first) {
        terminal.say("orvelt-run: cannot make the demo design (python3 and tar)");
        return std::nullopt;
    }
    auto* archives = session.archiveRoutes();
    // Each version has its own folder of routes, such as d1/bundle.tar.gz and d1-v1/bundle.tar.gz,
    // matching the blobUrlPrefix given in its record below.
    for (const auto& [id, made] : {std::pair<std::string, const Made*>{design, &*second}, {kFirstVersion, &*first}}) {
        archives->put(id + "/bundle.tar.gz", made->archive, "application/gzip");
        archives->put(id + "/bundle/document.png", made->preview, "image/png");
        archives->put(id + "/bundle/data.json", made->data, "application/json");
    }
    session.projectRoutes()->setProjects(
        boost::json::array{boost::json::object{{"id", project},
                                                {"name", "Demo project"},
                                                {"type", "ios"},
                                                {"baseline", "@1x"},
                                                {"bundles", boost::json::array{design}},
                                                {"bundlesCount", 1},
                                                {"updatedAt", updatedAt},
                                                {"bundlesUpdatedAt", updatedAt}}});
    auto* bundles = session.bundleRoutes();
    // The design as listed (its newest version, the second), and its versions, newest first, as
    // the versions popover asks for them.
    boost::json::object listed{{"id", design},      {"bundle", design},       {"status", "ready"},
                               {"name", "Fixture"}, {"version", 2},           {"updatedAt", updatedAt},
                               {"blobUrlPrefix", archives->prefix(design)}};
    boost::json::object earlier{{"id", kFirstVersion}, {"bundle", design},               {"status", "ready"},
                                {"name", "Fixture"},   {"version", 1},                   {"updatedAt", kFirstUpdatedAt},
                                {"blobUrlPrefix", archives->prefix(kFirstVersion)}};
    // Listing, members and metadata are keyed by the project, versions and spots by the design.
    bundles->setReply("listing", project, {200, reply(boost::json::array{listed})});
    bundles->setReply("versions", design, {200, reply(boost::json::array{listed, earlier})});
    bundles->setReply("spots", design, {200, reply(boost::json::array{})});
    bundles->setReply("members", project,
                      {200, reply(boost::json::array{boost::json::object{{"email", orvtest::DesktopSession::kUserEmail},
                                                                         {"profile", {{"name", "Demo"}}}}})});
    bundles->setReply("metadata", project, {200, R"({"status":200,"data":{"metadata":{"bundles":[]}}})"});
    DemoService served;
    serveBrandbook(session, terminal, served);
    return served;
}

}  // namespace orvtest::run
