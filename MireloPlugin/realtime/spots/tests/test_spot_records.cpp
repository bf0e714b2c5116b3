// Spot records read from and written to the service's JSON (written JSON read back by jq), and the
// highlighting of chat messages.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "realtime/spots/MessageHighlighter.h"
#include "service/MireloSpotItem.h"
#include "testing/TestSupport.h"
#include "utilities/Serializable.h"

using mirelo::MireloSpotItem;

namespace {

// The spot's JSON as jq reads it, keys sorted.
std::string spotJSONByJq(const MireloSpotItem& spot) {
    // The file sits in a temporary home made for this call, so calls never see each other's
    // output. A failed step comes back as a short text instead of JSON, which makes the caller's
    // comparison fail and prints the step that broke.
    orvtest::TempHome home;
    const std::string file = home.path() + "/spot.json";
    if (!plat::fs::writeAtomically(file, mirelo::jsonString(spot))) return "not written";
    // Sorted keys and compact output make the text independent of the order in which the spot
    // writes its fields, so the tests can compare it with one literal string.
    auto jq = plat::runProcess("/usr/bin/jq", {"-c", "-S", ".", file});
    if (!jq || jq->exitStatus != 0) return "jq failed";
    auto out = jq->output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Malformed text, or JSON that is not an object, throws here and so fails the test; every literal
// passed in has to be a JSON object.
std::shared_ptr<MireloSpotItem> readSpot(const char* json) { return MireloSpotItem::initWithJSON(boost::json::parse(json).as_object()); }

}  // namespace

TEST(SpotRecords, ReadingTakesTheBundleAsTextOrObjectAndNeverTheMessage) {
    auto asObject = readSpot(R"({"id":"s1","title":"Fix","number":3,"bundle":{"id":"b1"},"user":"ann","hex":"#00FF00",
                                 "position":{"left":12.5,"top":40},"createdAt":"c","updatedAt":"u","message":"hi"})");
    auto asText = readSpot(R"({"id":"s1","bundle":"b1"})");
    EXPECT_EQ(asObject->bundle, "b1");
    EXPECT_EQ(asText->bundle, "b1");
    EXPECT_EQ(asObject->spotNumber, 3);
    // The point takes left as its x and top as its y, and reading keeps the fraction.
    EXPECT_EQ(asObject->center, (plat::Point{12.5, 40}));
    EXPECT_FALSE(asObject->message) << "a read spot has no message";
    EXPECT_FALSE(asObject->isDraft);
    // The number, user and both timestamps were given in the input but are not written back. The
    // position goes out as whole numbers in strings, so 12.5 becomes "12".
    EXPECT_EQ(spotJSONByJq(*asObject), R"({"bundle":"b1","hex":"#00FF00","id":"s1","position":{"left":"12","top":"40"},"title":"Fix"})");
}

TEST(SpotRecords, WritingFillsMissingTextsAndWritesOnlyAWholeFinitePosition) {
    // Reading `{}` still gives a spot, written with an empty id and title. A position with only
    // one coordinate is dropped whole. Fractions are cut towards zero rather than rounded down:
    // -3.9 gives "-3" and 0.5 gives "0". The finite 1e300 is left out too, together with its valid
    // partner.
    struct Case {
        const char* json;
        const char* written;
    } cases[] = {
        {R"({})", R"({"id":"","title":""})"},
        {R"({"id":"s","position":{"left":3}})", R"({"id":"s","title":""})"},
        {R"({"id":"s","position":{"left":12.7,"top":40.2}})", R"({"id":"s","position":{"left":"12","top":"40"},"title":""})"},
        {R"({"id":"s","position":{"left":-3.9,"top":0.5}})", R"({"id":"s","position":{"left":"-3","top":"0"},"title":""})"},
        {R"({"id":"s","position":{"left":1e300,"top":1}})", R"({"id":"s","title":""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(spotJSONByJq(*readSpot(c.json)), c.written) << c.json;

    // JSON has no literal for NaN, so the bad coordinate is set on the object after reading. One
    // NaN is enough to drop the position, even though the other value is 4.
    auto notANumber = readSpot(R"({"id":"s"})");
    notANumber->center = plat::Point{NAN, 4};
    EXPECT_EQ(spotJSONByJq(*notANumber), R"({"id":"s","title":""})");

    // A new spot with its first message carries it.
    MireloSpotItem fresh("", std::nullopt, std::nullopt, "b1", std::nullopt, "#E42B27", 40.2, 12.7, std::nullopt,
                         std::nullopt, "first");
    // The constructor takes top before left, so 40.2 followed by 12.7 is written as left "12" and
    // top "40". The message appears here because it was passed to the constructor, while one found
    // in JSON is ignored on reading.
    EXPECT_EQ(spotJSONByJq(fresh),
              R"({"bundle":"b1","hex":"#E42B27","id":"","message":"first","position":{"left":"12","top":"40"},"title":""})");
}

TEST(MessageHighlighterTest, MentionsAreItalicOnlyOutsideWords) {
    const std::string text = "@bob see a@b.c and @amy_2";
    auto styled = mirelo::MessageHighlighter::highlight(text);
    EXPECT_EQ(styled.string(), text);
    // The font is dereferenced unchecked, so the highlighter has to set one on plain text as well
    // as on mentions.
    auto italicAt = [&](std::size_t i) { return styled.attributesAt(i).font->isItalic(); };
    EXPECT_TRUE(italicAt(0) && italicAt(3)) << "at the start";
    EXPECT_FALSE(italicAt(4));
    EXPECT_FALSE(italicAt(10) || italicAt(11)) << "inside an e-mail address";
    EXPECT_TRUE(italicAt(19) && italicAt(24)) << "after a space";
    EXPECT_EQ(styled.attributesAt(0).font->pointSize(), 12);
    // Offset 5 is the "s" of "see": plain text and mentions share one size, and only the slant
    // differs.
    EXPECT_EQ(styled.attributesAt(5).font->pointSize(), 12);
}

TEST(MessageHighlighterTest, AddressesAreBlueUnderlinedInBlueAndLinked) {
    auto styled = mirelo::MessageHighlighter::highlight("go https://x.io/a?b=1, or www.y.org. Not mail@www.z.io");
    plat::Range run;
    // Besides the attributes, the call fills in the range they cover. That shows where the link
    // starts and ends, which a look at single characters would not.
    auto link = styled.attributesAt(3, &run);
    EXPECT_EQ(run.location, 3u);
    EXPECT_EQ(run.length, std::string("https://x.io/a?b=1").size()) << "the comma stays outside";
    EXPECT_EQ(link.link, "https://x.io/a?b=1");
    ASSERT_TRUE(link.foregroundColor);
    EXPECT_EQ(link.foregroundColor->description(), plat::Color::blue().description());
    EXPECT_EQ(link.underlineStyle, 1);
    // The underline colour is kept as the colour's text description under this key, so it is
    // compared as a string value and not as a colour.
    EXPECT_EQ(link.other["NSUnderlineColor"], plat::Value(plat::Color::blue().description()));
    auto www = styled.attributesAt(27);
    EXPECT_EQ(www.link, "http://www.y.org");
    EXPECT_FALSE(styled.attributesAt(48).link) << "inside an e-mail address";
    EXPECT_FALSE(styled.attributesAt(0).link);
}

// A message one member posts is highlighted on every other member's main queue: a megabyte of
// mentions, and of links holding mentions, takes well under a second of processor time (it took
// minutes, a call per mention costing all the runs made before).
TEST(MessageHighlighterTest, AMegabyteOfMentionsAndLinksIsHighlightedInLinearTime) {
    struct Case {
        const char* name;
        std::string piece;  // repeated to a megabyte
        std::size_t italicPerPiece;
        std::size_t linksPerPiece;
    };
    // The first piece is 49 characters, so 21,400 of them pass a megabyte. The second is 48
    // characters and needs 21,846, giving 65,538 mentions and 43,692 links. Its first link holds
    // two mentions, which must be italic without breaking the link.
    const Case cases[] = {
        {"mentions", "@designer_number_one said the long line is fine, ", 1, 0},
        {"links holding mentions", "see www.x.io/@ann/@bob/ and http://y.org/ok @cy ", 3, 2},
    };
    for (const auto& c : cases) {
        std::string message;
        while (message.size() < (1u << 20)) message += c.piece;
        // The message is built from whole pieces, so this division is exact and the expected
        // counts follow by multiplication.
        const std::size_t pieces = message.size() / c.piece.size();
        ASSERT_GE(pieces * c.italicPerPiece, 20'000u) << c.name;
        // The work runs in a child under a processor time limit, so a slow highlighter ends the
        // child and not the whole test program. The lambda's result becomes the exit status, with
        // 3 meaning wrong text or wrong counts.
        const auto run = orvtest::runLimitedChild(
            [&] {
                const auto styled = mirelo::MessageHighlighter::highlight(message);
                std::size_t italic = 0, links = 0;
                for (const auto run : styled.runs()) {
                    italic += run.attributes.font && run.attributes.font->isItalic();
                    links += run.attributes.link && !(run.range.location > 0 && styled.attributesAt(run.range.location - 1).link == run.attributes.link);
                }
                return styled.string() == message && italic == pieces * c.italicPerPiece && links == pieces * c.linksPerPiece ? 0 : 3;
            },
            orvtest::kCpuScale);
        EXPECT_TRUE(run.exited) << c.name << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
        EXPECT_EQ(run.status, 0) << c.name;
    }
}
