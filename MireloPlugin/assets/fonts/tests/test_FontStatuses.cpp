#include <gtest/gtest.h>

#include "assets/fonts/FontsViewController.h"
#include "assets/fonts/tests/FontFixtures.h"
#include "foundation/Log.h"
#include "testing/TestSupport.h"
#include "testing/service/FileRoutes.h"
#include "ui/Application.h"

using namespace mirelo;
using namespace fonttest;

namespace {

// An absent argument leaves its key out of "info" instead of writing an empty string, so the tests
// can tell a missing name from one that does not match.
FontItemPtr designFont(std::optional<std::string> postScriptName, std::optional<std::string> family = {},
                       std::optional<std::string> style = {}) {
    boost::json::object info;
    if (postScriptName) info["postScriptName"] = *postScriptName;
    if (family) info["family"] = *family;
    if (style) info["style"] = *style;
    return FontItem::initWithJSON({{"name", "Design font"}, {"info", info}});
}

// File name and address are plain strings here, so a test that needs one of them absent resets the
// field afterwards.
std::shared_ptr<MireloProjectBrandFont> brand(std::string fileName, std::string url, std::optional<std::string> ps,
                                              std::optional<std::string> family = {},
                                              std::optional<std::string> subfamily = {}) {
    auto f = std::make_shared<MireloProjectBrandFont>();
    f->fileName = std::move(fileName);
    f->url = std::move(url);
    f->postScriptName = std::move(ps);
    f->family = std::move(family);
    f->subfamily = std::move(subfamily);
    return f;
}

std::shared_ptr<MireloProjectBrandbook> book(std::string id, std::vector<std::shared_ptr<MireloProjectBrandFont>> fonts) {
    auto b = std::make_shared<MireloProjectBrandbook>();
    b->id = std::move(id);
    b->fonts = std::move(fonts);
    return b;
}

// The controller is used with its view loaded but never shown, so the panels can be inspected
// without a modal loop.
class FontStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application makes this folder at its start, which a test does not go through, and
        // the brand book folders lie below it.
        makeDataFolder();
        ASSERT_TRUE(service.start());
        // Routes go onto the running service, and a path with no file set answers 404.
        files = orvtest::FileRoutes::install(service);
        fontBytes = xcodetest::readAll(kServedFontPath);
        files->setFile("/files/DejaVuSans.ttf", {200, "font/ttf", fontBytes});
        controller = std::make_shared<FontsViewController>();
        // The panels and buttons are weak outlets, so the view must be loaded before a test locks
        // one.
        controller->loadViewIfNeeded();
    }

    // Runs a pass and waits (bounded) for its downloads and the panels' return.
    void pass(const std::vector<FontItemPtr>& fonts, const std::shared_ptr<MireloProjectBrandbook>& b) {
        controller->refreshStatuses(fonts, b);
        // Both conditions are needed: the list of downloads may be empty while the panels have not
        // yet been switched back.
        ASSERT_TRUE(orvtest::pumpUntil([&] { return controller->activeDownloads().empty() && controller->loadingView.lock()->isHidden(); }));
    }
    std::string url(const std::string& path) const { return service.baseURL() + path; }
    std::string brandFile(const std::string& id, const std::string& name) const {
        return plat::fs::homeFolder() + "/.orvelt/brandbooks/" + id + "/" + name;
    }

    orvtest::StandInService service;
    std::shared_ptr<orvtest::FileRoutes> files;
    std::string fontBytes;
    std::shared_ptr<FontsViewController> controller;
    xcodetest::Folder folder;
};

TEST_F(FontStatusTest, ABrandFontDownloadsIntoTheBrandBookFolder) {
    plat::LogCapture log;
    // Differs from the brand font's "DejaVuSans" in case only, and is still matched.
    auto font = designFont("dejavusans");
    // Holding the reply keeps the download running, so the loading state below can be checked
    // without a race.
    files->hold();
    controller->refreshStatuses({font}, book("b1", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans")}));
    EXPECT_FALSE(controller->loadingView.lock()->isHidden());
    EXPECT_TRUE(controller->importView.lock()->isHidden());
    EXPECT_EQ(controller->activeDownloads().size(), 1u);
    EXPECT_EQ(font->status(), "Missing") << "a row keeps its values while its file downloads";
    files->release();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return controller->loadingView.lock()->isHidden(); }));

    const std::string path = brandFile("b1", "DejaVuSans.ttf");
    EXPECT_EQ(font->status(), "Downloaded");
    // The file is on disk but in no target, which makes it a candidate for import: checked and
    // free to be toggled.
    EXPECT_EQ(font->isChecked, 1);
    EXPECT_TRUE(font->isEnabled);
    EXPECT_EQ(font->filePath, path);
    EXPECT_TRUE(log.contains("Font downloaded & saved:" + path));
    // fc-scan reads the name out of the stored file, which shows that a usable font arrived and
    // not just some bytes. The format has no newline, so the output is the bare name.
    EXPECT_EQ(xcodetest::run("fc-scan --format '%{postscriptname}' " + xcodetest::shellQuote(path)), kServedPostScriptName);

    // A later pass finds the file and fetches nothing.
    service.clearRequests();
    pass({font}, book("b1", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans")}));
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(font->status(), "Downloaded");
}

TEST_F(FontStatusTest, NothingButAFontIsKept) {
    // The reply has status 200 and a font's file name, so only its content can give it away.
    files->setFile("/files/error.ttf", {200, "text/html", "<html><body>Not here</body></html>"});
    struct Case {
        const char* what;
        std::string id, fileName, path;
        bool requested;
    };
    // The last two cases have a valid address, so zero requests show that the id and the file name
    // are checked before anything is fetched.
    const std::vector<Case> cases = {
        {"404", "b1", "Gone.ttf", "/files/gone.ttf", true},
        {"200 with an HTML body", "b1", "Error.ttf", "/files/error.ttf", true},
        {"unsafe id", "../x", "DejaVuSans.ttf", "/files/DejaVuSans.ttf", false},
        {"unsafe file name", "b1", "a/b", "/files/DejaVuSans.ttf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clearRequests();
        plat::LogCapture log;
        auto font = designFont("DejaVuSans");
        // The brand font's PostScript name matches in all cases, so "Missing" comes from the file
        // and not from a failed match.
        pass({font}, book(c.id, {brand(c.fileName, url(c.path), "DejaVuSans")}));
        EXPECT_FALSE(log.contains("Font downloading error")) << "a failed transfer logs nothing";
        EXPECT_EQ(font->status(), "Missing");
        EXPECT_FALSE(font->isEnabled);
        EXPECT_EQ(font->isChecked, 0);
        EXPECT_EQ(service.requestCount(), c.requested ? 1u : 0u);
        EXPECT_FALSE(plat::fs::exists(brandFile(c.id, c.fileName)));
    }
    // The id "../x" would turn ".orvelt/brandbooks/../x" into ".orvelt/x", so that is where an
    // escaped file would have landed.
    EXPECT_FALSE(plat::fs::exists(plat::fs::homeFolder() + "/.orvelt/x"));

    // A brand font without an address or without a file name: nothing to fetch.
    auto noAddress = brand("DejaVuSans.ttf", "", "DejaVuSans");
    noAddress->url.reset();
    auto noFileName = brand("", url("/files/DejaVuSans.ttf"), "Other");
    noFileName->fileName.reset();
    service.clearRequests();
    auto addressless = designFont("DejaVuSans"), nameless = designFont("Other");
    pass({addressless, nameless}, book("b1", {noAddress, noFileName}));
    EXPECT_EQ(addressless->status(), "Missing");
    EXPECT_EQ(nameless->status(), "Missing");
    EXPECT_EQ(service.requestCount(), 0u);

    // A file where the brand book's folder belongs: the font arrives but cannot be stored.
    xcodetest::writeAll(plat::fs::homeFolder() + "/.orvelt/brandbooks/b9", "not a folder");
    plat::LogCapture log;
    auto unstored = designFont("DejaVuSans");
    pass({unstored}, book("b9", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans")}));
    EXPECT_EQ(service.requestCount(), 1u);
    // Unlike the failed transfers above, a font that arrived but could not be written is logged.
    EXPECT_TRUE(log.contains("Font downloading error")) << log.text();
    EXPECT_EQ(unstored->status(), "Missing");
    EXPECT_FALSE(unstored->isEnabled);
}

// Another group, here of another project, runs the pass again over the window's fonts: the same
// file is then judged by that project's targets.
TEST_F(FontStatusTest, PickingAGroupOfAnotherProjectRunsThePassAgain) {
    auto first = writeFixtureProject(folder.path(), "First", 1);
    auto second = writeFixtureProject(folder.path(), "Second", 2, {"DejaVuSans.ttf"});
    addFontResource(second.xcodeproj, "Fonts", kServedFontPath, "DejaVuSans.ttf", {"T1", "T2"});
    auto font = designFont("DejaVuSans");
    // A change of selection works on the controller's own fonts and brand book, so they are set
    // here and not passed to refreshStatuses.
    controller->dataSource = {font};
    controller->brandbook = book("b4", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans")});
    // First has the font nowhere, so the stored file is merely "Downloaded". In Second both
    // targets list it and have it as a resource, so it is "Imported".
    const struct {
        FixtureProject project;
        const char* name;
        const char* status;
    } picks[] = {{first, "First", "Downloaded"}, {second, "Second", "Imported"}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.name);
        auto project = openXcodeProject(pick.project.xcodeproj);
        controller->outlineDataSource->selectedGroup = xcodetest::groupNamed(*project, "Fonts");
        // Setting the selected group does not start anything by itself here; the delegate method
        // is called by hand, as the outline would on a click.
        controller->outlineSelectionDidChange(*controller->outlineDataSource);
        // The helper pass() would start a pass of its own and hide whether the selection did, so
        // only its waiting half is repeated.
        ASSERT_TRUE(orvtest::pumpUntil([&] { return controller->activeDownloads().empty() && controller->loadingView.lock()->isHidden(); }));
        ASSERT_TRUE(controller->targetsDataSource->project);
        EXPECT_EQ(displayName(*controller->targetsDataSource->project), pick.name);
        EXPECT_EQ(font->status(), pick.status);
    }
    EXPECT_EQ(service.requestCount(), 1u) << "fetched once, then found on disk";

    // Other targets chosen: the pass runs again and reads the Info.plist files anew.
    xcodetest::plistlibWrite(second.infoPlists[1], R"({"UIAppFonts": []})");
    controller->targetSelectionDidChange(*controller->targetsDataSource);
    // No waiting is needed: the file is already on disk, so the pass is finished when the call
    // returns.
    EXPECT_EQ(font->status(), "Partly imported");
}

// A window released before its download ends: the font is stored and counts as imported.
TEST_F(FontStatusTest, AWindowGoneBeforeItsDownloadEndsLeavesItsFontImported) {
    auto font = designFont("DejaVuSans");
    files->hold();
    controller->refreshStatuses({font}, book("b5", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans")}));
    // Waits until the service has the request, so the controller goes away in the middle of a
    // running download and not before it began.
    ASSERT_TRUE(service.waitForRequests(1));
    std::weak_ptr<FontsViewController> gone = controller;
    // This must drop the last strong reference. The expired pointer then proves that the running
    // download does not keep the controller alive.
    controller.reset();
    EXPECT_TRUE(gone.expired());
    files->release();
    ASSERT_TRUE(orvtest::pumpUntil([&] { return font->status() != "Missing"; }));
    // No controller is left to ask about targets, so the item ends as "Imported", unchecked and
    // disabled.
    EXPECT_EQ(font->status(), "Imported");
    EXPECT_EQ(font->isChecked, 0);
    EXPECT_FALSE(font->isEnabled);
    EXPECT_TRUE(plat::fs::exists(brandFile("b5", "DejaVuSans.ttf")));
}

TEST_F(FontStatusTest, MatchingSystemFontsAndEscapes) {
    // A match goes by PostScript name without regard to case, or else by family and style
    // together: "Roboto" and "Bold" find "roboto" and "bold", while a family without a style finds
    // nothing.
    auto sameNameOtherCase = designFont("DEJAVUSANS");
    auto byFamily = designFont("Nope", "Roboto", "Bold");
    auto familyWithoutStyle = designFont("Nope2", "Roboto");
    auto system = designFont("Helvetica");
    auto withoutName = designFont(std::nullopt);
    // The route's name contains the percent sign itself. The request for it goes out as
    // "a%2520b.ttf", which is this name escaped once.
    files->setFile("/files/a%20b.ttf", {200, "font/ttf", fontBytes});
    pass({sameNameOtherCase, byFamily, familyWithoutStyle, system, withoutName},
         book("b2", {brand("Helvetica.ttf", url("/files/Helvetica.ttf"), "Helvetica"),
                     brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans"),
                     brand("Roboto-Bold.ttf", url("/files/a%20b.ttf"), std::nullopt, "roboto", "bold")}));
    EXPECT_EQ(sameNameOtherCase->status(), "Downloaded");
    EXPECT_EQ(byFamily->status(), "Downloaded");
    EXPECT_EQ(familyWithoutStyle->status(), "Missing");
    // A system font is settled before its file is looked for: the brand book offers
    // "Helvetica.ttf", yet no request for it appears below.
    EXPECT_EQ(system->status(), "System");
    EXPECT_FALSE(system->isEnabled);
    EXPECT_EQ(withoutName->status(), "Missing");
    std::vector<std::string> targets;
    for (const auto& r : service.requests()) targets.push_back(r.target);
    // The order in which the downloads reach the service is not fixed, so the targets are sorted
    // before they are compared.
    std::sort(targets.begin(), targets.end());
    // The percent sign of an escape already in the address is escaped once more.
    EXPECT_EQ(targets, (std::vector<std::string>{"/files/DejaVuSans.ttf", "/files/a%2520b.ttf"}));
}

TEST_F(FontStatusTest, InstalledInSomeTargetsAndForcedFonts) {
    auto project = writeFixtureProject(folder.path(), "App", 3, {"DejaVuSans.ttf"});
    // T3 has the file as a resource but not in its list, so two of three targets hold the font.
    xcodetest::plistlibWrite(project.infoPlists[2], R"({"UIAppFonts": []})");
    addFontResource(project.xcodeproj, "Fonts", kServedFontPath, "DejaVuSans.ttf", {"T1", "T2", "T3"});
    // The project is set directly, without a selected group, since the pass needs only its
    // targets.
    controller->targetsDataSource->project = openXcodeProject(project.xcodeproj);
    // Both entries are served the same DejaVu bytes. The second still counts as "Other", because
    // matching goes by the names in the brand book and not by those inside the file.
    auto b = book("b3", {brand("DejaVuSans.ttf", url("/files/DejaVuSans.ttf"), "DejaVuSans"),
                         brand("Other.ttf", url("/files/DejaVuSans.ttf"), "Other")});
    auto font = designFont("DejaVuSans");
    // Once after the download, once with the file already on disk.
    for (int round = 0; round < 2; ++round) {
        pass({font}, b);
        EXPECT_EQ(font->status(), "Partly imported");
    }
    // -1 is the mixed state: some of the targets hold the file, but not all.
    EXPECT_EQ(controller->fontState("DejaVuSans.ttf"), -1);
    EXPECT_EQ(font->isChecked, -1);
    EXPECT_TRUE(font->isEnabled);

    // Forced: a listed font that is not forced is off and can be toggled; a forced one keeps its
    // state and cannot.
    auto other = designFont("Other");
    // The forced entry is a new item and not `other` itself, so it is matched by its values. The
    // display name cannot be what counts, as `font` has the same one and is not forced.
    controller->forceImportFonts = {designFont("Other")};
    pass({font, other}, b);
    EXPECT_EQ(font->status(), "Partly imported");
    // Only the check changes from -1 to 0; the status still tells what the targets hold.
    EXPECT_EQ(font->isChecked, 0);
    EXPECT_TRUE(font->isEnabled);
    EXPECT_EQ(other->status(), "Downloaded");
    // "Other.ttf" is in no target, so its state is 1 as for any downloaded font, and forcing only
    // takes away the toggle.
    EXPECT_EQ(other->isChecked, 1);
    EXPECT_FALSE(other->isEnabled);
}

}  // namespace
