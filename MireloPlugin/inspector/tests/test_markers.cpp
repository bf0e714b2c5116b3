// View-type markers: the raw values and the marker file, read back by jq.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "inspector/ORVMarkerService.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

LayerPtr markedLayer(std::optional<std::string> identifier, std::optional<MarkerType> marker,
                     std::vector<LayerPtr> children = {}) {
    auto layer = std::make_shared<Layer>();
    layer->identifier = std::move(identifier);
    layer->marker = marker;
    layer->layers = std::move(children);
    return layer;
}

// The file as jq reads it, keys sorted; the jq error when it cannot.
std::string markersFileAsJq(const std::string& bundleId) {
    auto path = ORVMarkerService::markersPath(bundleId);
    if (!path) return "no path";
    auto jq = plat::runProcess("/usr/bin/jq", {"-c", "-S", ".", *path});
    if (!jq) return "jq did not start";
    if (jq->exitStatus != 0) return "jq: " + jq->errorOutput;
    return jq->output.substr(0, jq->output.find_last_not_of('\n') + 1);
}

mode_t markerFileMode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

TEST(MarkerType, RawValuesAreTheInterfaceBuilderClassNamesAndOnlyTheyMakeATypeBack) {
    const std::pair<MarkerType, const char*> table[] = {
        {MarkerType::UILabel, "IBUILabel"},         {MarkerType::UIButton, "IBUIButton"},
        {MarkerType::UITextField, "IBUITextField"}, {MarkerType::UIImageView, "IBUIImageView"},
        {MarkerType::UITextView, "IBUITextView"},   {MarkerType::UIView, "IBUIView"},
    };
    for (const auto& [type, raw] : table) {
        EXPECT_EQ(markerRawValue(type), raw);
        EXPECT_EQ(markerTypeFromRawValue(raw), type) << raw;
    }
    EXPECT_EQ(markerTypeName(MarkerType::UIView), "UIView");
    for (const char* text : {"UIView", "ibuiview", "", "IBUIView ", "IBUILabel\n"})
        EXPECT_EQ(markerTypeFromRawValue(text), std::nullopt) << '"' << text << '"';
}

TEST(MarkerFile, ListsTheMarkedLayersBelowTheRootDepthFirstWithTheLaterOfOneIdentifier) {
    orvtest::TempHome home;
    // root (marked, never written)
    //   a: UIButton, with b (no identifier) and c: nested "dup" as UILabel
    //   unmarked "u"
    //   d: "dup" again as UIImageView, after c in depth-first order
    auto root = markedLayer("root", MarkerType::UIView,
                            {markedLayer("a", MarkerType::UIButton,
                                         {markedLayer(std::nullopt, MarkerType::UITextField),
                                          markedLayer("n", std::nullopt, {markedLayer("dup", MarkerType::UILabel)})}),
                             markedLayer("u", std::nullopt), markedLayer("dup", MarkerType::UIImageView)});
    ORVMarkerService::saveMarkers(root, "bundle-1");
    EXPECT_EQ(markersFileAsJq("bundle-1"), R"({"a":"IBUIButton","dup":"IBUIImageView"})");

    const std::string folder = home.path() + "/.orvelt/userdata/bundle-1";
    EXPECT_EQ(markerFileMode(folder), 0700u);
    EXPECT_EQ(markerFileMode(folder + "/markers.config"), 0600u);

    // A second save after a change: one file, holding the second.
    root->layers[0]->layers[1]->layers[0]->marker = MarkerType::UITextView;
    root->layers[2]->marker.reset();
    ORVMarkerService::saveMarkers(root, "bundle-1");
    EXPECT_EQ(markersFileAsJq("bundle-1"), R"({"a":"IBUIButton","dup":"IBUITextView"})");
    EXPECT_EQ(plat::fs::contentsOfDirectory(folder), std::vector<std::string>{"markers.config"});
}

// The text itself, as readers of the file see it: two-space members, " : ", the JSON writer's
// escapes (a slash too) for identifiers that need them.
TEST(MarkerFile, TheTextIsPrettyPrintedWithTheWritersEscapes) {
    auto root = markedLayer("root", std::nullopt,
                            {markedLayer("a", MarkerType::UIButton), markedLayer("x/\"y", MarkerType::UIView),
                             markedLayer("tab\there", MarkerType::UILabel)});
    EXPECT_EQ(ORVMarkerService::markersJSON(*root),
              "{\n  \"a\" : \"IBUIButton\",\n  \"x\\/\\\"y\" : \"IBUIView\",\n  \"tab\\there\" : \"IBUILabel\"\n}");
}

// Identifiers around the length copied as one block, in a small or a large string's storage,
// plain and escaped, and a marker outside the enumeration (written as markerRawValue gives it):
// each member whole, nothing of a neighbour or of the storage past the identifier.
TEST(MarkerFile, IdentifiersOfAnyLengthAndMarkersOfAnyValueAreWrittenWhole) {
    std::string roomy;
    roomy.reserve(100);
    roomy = "roomy";
    std::string slashes;
    for (int i = 0; i < 20; ++i) slashes += "\\/";
    const struct {
        std::string identifier;
        MarkerType marker;
        std::string member;
    } table[] = {
        {"", MarkerType::UILabel, R"("" : "IBUILabel")"},
        {"b", MarkerType::UITextField, R"("b" : "IBUITextField")"},
        {"fifteen-bytes-1", MarkerType::UIImageView, R"("fifteen-bytes-1" : "IBUIImageView")"},
        {"sixteen-bytes-12", MarkerType::UITextView, R"("sixteen-bytes-12" : "IBUITextView")"},
        {"seventeen-bytes-1", MarkerType::UIButton, R"("seventeen-bytes-1" : "IBUIButton")"},
        {std::string(40, 'z'), MarkerType::UIView, "\"" + std::string(40, 'z') + R"(" : "IBUIView")"},
        {roomy, MarkerType(77), R"("roomy" : "IBUIView")"},
        {"q\"/", MarkerType::UILabel, R"("q\"\/" : "IBUILabel")"},
        {std::string(20, '/'), MarkerType::UIButton, "\"" + slashes + R"(" : "IBUIButton")"},
    };
    std::vector<LayerPtr> layers;
    std::string expected = "{\n";
    for (const auto& row : table) {
        layers.push_back(markedLayer(row.identifier, row.marker));
        expected += (layers.size() > 1 ? ",\n  " : "  ") + row.member;
    }
    expected += "\n}";
    EXPECT_EQ(ORVMarkerService::markersJSON(*markedLayer("root", std::nullopt, layers)), expected);
}

TEST(MarkerFile, ADesignWithoutMarkersGivesAnEmptyObject) {
    orvtest::TempHome home;
    ORVMarkerService::saveMarkers(markedLayer("root", std::nullopt, {markedLayer("a", std::nullopt)}), "b");
    EXPECT_EQ(markersFileAsJq("b"), "{}");
}

TEST(MarkerFile, AnUnsafeBundleIdMakesWritesAndRemovesNothing) {
    orvtest::TempHome home;
    auto root = markedLayer("root", std::nullopt, {markedLayer("a", MarkerType::UILabel)});
    // What "../x" would reach if it were joined as it is.
    plat::fs::createDirectory(home.path() + "/.orvelt/x", true);
    ASSERT_TRUE(plat::fs::writeAtomically(home.path() + "/.orvelt/x/markers.config", std::string_view("old")));
    for (const char* id : {"../x", "a/b", "", "..", "."}) {
        ORVMarkerService::saveMarkers(root, id);
        EXPECT_EQ(ORVMarkerService::markersPath(id), std::nullopt) << id;
    }
    EXPECT_FALSE(plat::fs::exists(home.path() + "/.orvelt/userdata"));
    EXPECT_EQ(plat::fs::readText(home.path() + "/.orvelt/x/markers.config"), "old");
    EXPECT_EQ(plat::fs::contentsOfDirectory(home.path() + "/.orvelt"), std::vector<std::string>{"x"});
}

// Removing whatever sat at the path before writing took a user's folder with it.
TEST(MarkerFile, SomethingOtherThanAFileAtThePathStaysAndNothingIsWritten) {
    orvtest::TempHome home;
    const std::string folder = home.path() + "/.orvelt/userdata/b";
    ASSERT_TRUE(plat::fs::createDirectory(folder + "/markers.config/kept", true));
    ORVMarkerService::saveMarkers(markedLayer("root", std::nullopt, {markedLayer("a", MarkerType::UILabel)}), "b");
    bool isDirectory = false;
    EXPECT_TRUE(plat::fs::exists(folder + "/markers.config/kept", &isDirectory) && isDirectory);
    EXPECT_EQ(plat::fs::contentsOfDirectory(folder), std::vector<std::string>{"markers.config"});
}
