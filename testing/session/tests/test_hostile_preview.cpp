// The run's designs page with a design whose preview is a 48 KB PNG of 20,000 x 20,000 pixels,
// reached through the run's own commands on its demo project: the page keeps answering while the
// preview arrives and is refused, and the design's card keeps the picture it showed while it waited.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/Log.h"
#include "testing/HostileFiles.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/session/tests/ControlSweep.h"

using namespace sweeptest;

TEST(HostilePreview, TheDesignsPageAnswersAndTheCardShowsNoPicture) {
    std::unique_ptr<Sweep> s;
    auto window = reachPage(s, 1);
    ASSERT_TRUE(window);
    // The demo design's preview becomes the huge picture, held until the page shows.
    auto* archives = s->session().archiveRoutes();
    ASSERT_TRUE(archives);
    const auto huge = orvtest::blackPNG(20000, 20000);
    const std::string preview = "d1/bundle/document.png";
    archives->put(preview, std::string(huge.begin(), huge.end()), "image/png");
    archives->holdAt(preview, {0});
    plat::LogCapture log;
    s->run("click " + std::to_string(s->number(window)) + " 120 110");
    // Waited for without moving the session's clock: on a loaded machine the held request would
    // otherwise pass its time-out on that clock, and no preview would arrive to be refused.
    ASSERT_TRUE(s->session().pumpUntil([&] { return showsText(window, "Summary") && archives->holdsReached() >= 1; }, 60))
        << texts(window);
    // As the run draws its pictures: the grid makes its cards.
    s->number(window);
    plat::ViewPtr card;
    window->contentView()->forEachDescendant([&](plat::View& v) {
        if (v.className() == "BundleCellView" && !v.isHiddenOrHasHiddenAncestor()) card = v.self();
    });
    ASSERT_TRUE(card) << texts(window);
    const plat::Bytes waiting = card->renderImage(1.0).pngData();

    // The preview arrives; the refusal is waited for (a loaded machine may take long to decline
    // it); each pass of the main queue meanwhile is timed as the run's watchdog
    // times it.
    archives->release();
    double longest = 0;
    auto timed = [&](const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!log.contains("A design preview (preview of design d1) is refused") && std::chrono::steady_clock::now() < end) {
        timed([&] { s->session().pump(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(log.contains("is refused: 20000 x 20000 pixels")) << log.text();
    for (int i = 0; i < 5; ++i) timed([&] { s->settle(); });
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(longest, 1.0) << "the main thread answered within a second";
    }
    EXPECT_LT(s->session().longestMainThreadBlock(), 7.0);
    EXPECT_EQ(card->renderImage(1.0).pngData(), waiting) << "the card shows no picture of the design";
}
