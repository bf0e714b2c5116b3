// The controls' sweep over the window where a user sets what the application keeps for them: the
// CSS options popover (positions, pixels or em units and their base), which the CSS section of a
// web design's inspector opens from its Options button (ControlSweep.h says what each control must
// do).
#include <boost/json.hpp>

#include "foundation/Files.h"
#include "testing/design-fixture/DesignFixture.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

namespace {

// The demo design served as a web design (the same layers), so that its inspector has the CSS
// section: its archive, preview and data file replace those of the demo's newest version "d1".
void serveAsWebDesign(Sweep& s) {
    const std::string work = plat::fs::makeTemporaryDirectory("orvelt-web");
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(orvtest::writeDesignFixture(orvtest::sourceDir(), work, "d1",
                                            {"--updated-at", "2026-01-02T00:00:00.000Z", "--preview", "--layered",
                                             "--text", "--shape", "--divider", "--web"}));
    auto tar = plat::runProcess("/usr/bin/tar", {"czf", work + "/d1.tar.gz", "-C", work + "/d1", "bundle"});
    auto archive = tar && tar->exitStatus == 0 ? plat::fs::readText(work + "/d1.tar.gz") : std::nullopt;
    auto preview = plat::fs::readText(work + "/d1/bundle/document.png");
    auto stored = plat::fs::readText(work + "/d1/bundle/data.json");
    plat::fs::removeItem(work);
    ASSERT_TRUE(archive && preview && stored);
    boost::system::error_code ec;
    auto parsed = boost::json::parse(*stored, ec);
    const auto* record = !ec && parsed.is_object() ? parsed.as_object().if_contains("data") : nullptr;
    const auto* root = record && record->is_object() ? record->as_object().if_contains("data") : nullptr;
    ASSERT_TRUE(root);
    auto* archives = s.session().archiveRoutes();
    archives->put("d1/bundle.tar.gz", *archive, "application/gzip");
    archives->put("d1/bundle/document.png", *preview, "image/png");
    archives->put("d1/bundle/data.json", boost::json::serialize(*root), "application/json");
}

}  // namespace

// The text chosen on the web design's canvas: the CSS section's Options shows the popover of the
// CSS options; Apply closes it and writes the layer's CSS anew with them.
TEST(ControlSweep, TheCSSOptionsPopover) {
    std::unique_ptr<Sweep> s;
    auto reach = [&]() -> plat::WindowPtr {
        auto window = reachPage(s, 3, false, sweepMode(), serveAsWebDesign);
        if (!window) return nullptr;
        s->run("click " + std::to_string(s->number(window)) + " 300 235");
        const auto before = shownWindows();
        if (!clickTitled(*s, window, "Options")) return nullptr;
        for (const auto& shown : plat::Application::shared().orderedWindows())
            if (shown->isVisible() && !before.count(shown.get())) return shown;
        ADD_FAILURE() << "no CSS options popover: " << texts(window) << s->printed();
        return nullptr;
    };
    auto findings = sweep(s, "CSS options", reach);
    EXPECT_TRUE(findings.empty()) << report(findings);
}
