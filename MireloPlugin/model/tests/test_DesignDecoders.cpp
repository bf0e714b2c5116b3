// The simdjson decoder against the decoder over Boost.JSON values it replaced: every field of the
// decoded trees and every log line the same, on the test designs, the benchmarks' files and the
// texts where the two parsers could part (duplicate keys, numbers at the edges of 64 bits, depth).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <simdjson.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/design_data_generator.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonParser.h"
#include "foundation/Log.h"
#include "model/DesignFile.h"
#include "model/LayerDump.h"
#include "model/RGBAColorModel.h"
#include "model/SimdjsonDecoding.h"
#include "model/ValueReadings.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

struct Decoded {
    std::string dump;
    std::string log;
};

Decoded viaSimdjson(const std::string& bytes) {
    plat::LogCapture log;
    auto design = loadDesignFromBytes(bytes, "/designs/k/bundle");
    return {dumpDesign(design), log.text()};
}

Decoded viaReference(const std::string& bytes) {
    plat::LogCapture log;
    auto design = loadDesignFromBytesReference(bytes, "/designs/k/bundle");
    return {dumpDesign(design), log.text()};
}

void expectSame(const std::string& bytes, const std::string& what) {
    Decoded mine = viaSimdjson(bytes), reference = viaReference(bytes);
    EXPECT_EQ(mine.log, reference.log) << what;
    if (mine.dump == reference.dump) return;
    // The first line that differs, rather than two long texts.
    std::istringstream a(mine.dump), b(reference.dump);
    std::string la, lb;
    int line = 0;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) ++line;
    ADD_FAILURE() << what << ": line " << line << ": simdjson \"" << la << "\", reference \"" << lb << "\"";
}

// A minimal-layer file with `layer` (a layer object's text) added as the last of the root's
// layers, decoded alike from memory and from a file; the dump must hold `expected`.
void expectSameWithLastLayer(int layers, const std::string& layer, const std::string& expected) {
    std::string bytes = orvbench::MinimalLayerGenerator(layers).json();
    const std::string tail = "]}}}";
    ASSERT_EQ(bytes.compare(bytes.size() - tail.size(), tail.size(), tail), 0);
    bytes.insert(bytes.size() - tail.size(), "," + layer);
    expectSame(bytes, "in memory");
    orvtest::TempHome home;
    const std::string path = home.path() + "/data.json";
    ASSERT_TRUE(orvbench::writeText(path, bytes));
    const std::string dump = dumpDesign(loadDesign(path));
    EXPECT_TRUE(dump == dumpDesign(loadDesignFromBytesReference(bytes, home.path()))) << "the dumps differ";
    EXPECT_NE(dump.find(expected), std::string::npos);
}

// The resident and huge-page kilobytes of the mapping that holds `address` (/proc/self/smaps).
std::pair<long, long> mappingPagesKB(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    long resident = -1, huge = -1;
    while (std::getline(in, line)) {
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
            if (inside) break;
            inside = start <= at && at < end;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            resident = std::stol(line.substr(4));
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            huge = std::stol(line.substr(14));
        }
    }
    return {resident, huge};
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DesignDecoders, TheTestDesignsAndTheFuzzCorpusDecodeAlike) {
    int files = 0;
    for (const char* folder : {"/MireloPlugin/model/tests/fixtures", "/MireloPlugin/model/fuzz/corpus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(orvtest::sourceDir() + folder)) {
            expectSame(readFile(entry.path()), entry.path().string());
            ++files;
        }
    }
    EXPECT_GE(files, 8);
}

TEST(DesignDecoders, TheBenchmarksFilesDecodeAlikeFromFileAndMemory) {
    orvtest::TempHome home;
    using orvbench::RootShape;
    const std::vector<std::pair<std::string, std::string>> files{
        {"realistic", orvbench::DesignDataGenerator(3000).json()},
        {"small layers", orvbench::SmallLayerGenerator(5000).json()},
        // Parsed into more than a few huge pages, so that the decoder gives pages back as it goes.
        {"minimal layers", orvbench::MinimalLayerGenerator(80000).json()},
        // The root layer object as the whole file.
        {"realistic, bare root", orvbench::DesignDataGenerator(3000, RootShape::bare).json()},
        {"small layers, bare root", orvbench::SmallLayerGenerator(5000, RootShape::bare).json()},
        {"minimal layers, bare root", orvbench::MinimalLayerGenerator(80000, RootShape::bare).json()}};
    for (const auto& [what, bytes] : files) {
        expectSame(bytes, what);
        // loadDesign reads the file itself and makes image paths in its folder.
        const std::string path = home.path() + "/data.json";
        ASSERT_TRUE(orvbench::writeText(path, bytes));
        EXPECT_EQ(dumpDesign(loadDesign(path)), dumpDesign(loadDesignFromBytesReference(bytes, home.path())))
            << what;
    }
}

TEST(DesignDecoders, AFileLeftToTheReferenceLateIsDecodedWhole) {
    // Pages of the text go as the layers are decoded; a number beyond 64 bits near the end sends
    // the file to the reference decoder only then.
    expectSameWithLastLayer(80000, R"({"type":"shapeLayer","id":18446744073709551616,"name":"Late"})", "Late");
}

TEST(DesignDecoders, TextsWhereTheParsersCouldPartDecodeAlike) {
    auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto deepLayers = [](int levels) {
        std::string json = R"({"name":"root")";
        for (int i = 0; i < levels; ++i) json += R"(,"layers":[{"id":)" + std::to_string(i + 1);
        for (int i = 0; i < levels; ++i) json += "}]";
        return json + "}";
    };
    const std::vector<std::string> texts{
        // Duplicate keys: the first one's place, the last one's value.
        R"({"name":"a","id":1,"name":"b","layers":[{"id":2}],"layers":[{"id":3},{"id":4,"id":5}]})",
        R"({"fills":{"items":[{"color":{"red":1}}],"items":[{"color":{"red":2,"red":3}}]},"type":"x","type":"textLayer",)"
        R"("text":{"textKey":"k","textStyleRange":[{"from":0,"to":1,"textStyle":{"size":{"innerValue":3}}}]}})",
        R"({"data":{"id":"a","data":{"id":"root","layout":{"isEnabled":true},"layout":{"numberOfColumns":4}},)"
        R"("data":{"name":"second"},"version":3}})",
        R"({"data":{"id":"a","data":{}}})",
        R"({"data":{},"name":"top"})",
        R"({"data":[1],"name":"top"})",
        // Numbers at the edges: beyond 64 bits, minus zero, beyond the doubles, long mantissas.
        R"({"id":9223372036854775807,"index":-9223372036854775808,"layers":[{"id":9223372036854775808},)"
        R"({"id":18446744073709551616},{"id":-0},{"id":-0.0},{"id":1e400},{"id":-1e400},{"index":4.9e-324},)"
        R"({"bounds":{"top":0.1e-30,"left":123456789012345678901234567890,"bottom":3.14159265358979323846264338,)"
        R"("right":7.2057594037927933e16}}]})",
        R"({"fonts":[{"usages":[1,-0,1.5,1e20,18446744073709551615,-0.0,"x"]}]})",
        // Zeros with exponents about where Boost.JSON's parser refuses them (beyond 2^31 - 1 with
        // the digits' own scale) and where simdjson stops counting (19 digits).
        R"({"layers":[{"bounds":{"left":0e999999999,"top":-0.0e-999999999,"right":0e0000000000000000000001}}]})",
        R"({"layers":[{"bounds":{"left":0e1000000000}}]})", R"({"layers":[{"bounds":{"left":-0.0e-1000000000}}]})",
        R"({"layers":[{"bounds":{"left":0e2147483647}}]})", R"({"layers":[{"bounds":{"left":0.000e2147483648}}]})",
        R"({"layers":[{"index":0e99999999999999999999,"bounds":{"left":1}}]})",
        // Identifiers read from their digits: every length up to 20 digits and either sign, zero,
        // numbers of other forms, a repeated "id"; then what may not be or end a number.
        R"({"bounds":{"top":12345678,"left":-3,"right":0},"layers":[{"id":0},{"id":7},{"id":-7},{"id":12345678},{"id":-87654321},{"id":123456789},)"
        R"({"id":99999999999999999},{"id":999999999999999999},{"id":-999999999999999999},{"id":1000000000000000000},)"
        R"({"id":-1000000000000000000},{"id":9223372036854775807},{"id":12345678901234567890},{"id":10.0},)"
        R"({"id":10e1},{"id":10E+1},{"id":1 },{"id":2)" "\n\t\r" R"(},{"id":3,"id":"three"},{"id":"four","id":4},)"
        R"({"id":5,"id":5.5},{"id":6,"id":[6]},{"id":8,"id":-0},{"id":9}]})",
        R"({"layers":[{"id":00}]})", R"({"layers":[{"id":007}]})", R"({"layers":[{"id":-00}]})",
        R"({"layers":[{"id":-}]})", R"({"layers":[{"id":12abc}]})", R"({"layers":[{"id":1-2}]})",
        R"({"layers":[{"id":1:2}]})", R"({"layers":[{"id":12"x"}]})", R"({"layers":[{"id":1 2}]})",
        R"({"layers":[{"id":4}{"id":5}]})", R"({"layers":[{"bounds":{"top":01}}]})",
        // Texts: escapes, surrogates, invalid UTF-8, controls.
        "{\"name\":\"a\\u0000b\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"}",
        "{\"name\":\"\\ud800\"}",
        "{\"name\":\"\\udc00\\ud800\"}",
        "{\"name\":\"\xff\xfe\"}",
        "{\"name\":\"\xc0\xaf\"}",
        std::string("{\"name\":\"a\0b\"}", 12),
        "{\"name\":\"tab\there\"}",
        // Not one object, malformed, truncated, trailing text.
        "[]", "5", "\"text\"", "null", "   ", "{", "{\"layers\":[", "{} {}", "{}x", "{}\n", "{\"a\":01}",
        "{\"a\":1.}", "{\"a\":.5}", "{\"a\":+1}", "{\"a\":NaN}", "{\"a\":[1,]}", "{,}", "{\"a\" 1}",
        // Where the layer source rule finds the root: a "data" member after a bare root's layers (of
        // the record's shape, of a record without a root, of no object), members before the
        // record, a bare root's own "layout", a key written with an escape, "layers" of no list
        // before the record, white space and text after the top object.
        R"({"name":"bare","layers":[{"id":1}],"data":{"id":"r","data":{"name":"inner","layers":[{"id":2}]}}})",
        R"({"name":"bare","layers":[{"id":1}],"data":{"id":"r","version":4}})",
        R"({"name":"bare","layers":[{"id":1}],"data":5})",
        R"({"meta":{"x":[1,{"y":2}]},"name":"top","data":{"id":"r","data":{"name":"inner","layers":[{"id":2}]}}})",
        R"({"layers":[{"id":1}],"layout":{"isEnabled":true,"numberOfColumns":3},"name":"bare with a layout"})",
        R"({"d\u0061ta":{"id":"r","data":{"name":"escaped key","layers":[{"id":3}]}}})",
        R"({"name":"x","layers":5,"data":{"id":"r","data":{"name":"inner"}}})",
        " \n{\"name\":\"spaced\",\"layers\":[{\"id\":1}]}\t\r\n", "{\"name\":\"a\",\"layers\":[]} x",
        // Layers: adjustment layers, children that are no objects, the members after the children.
        R"({"layers":[{"type":"adjustmentLayer","layers":[{"id":1}]},1,"x",null,[],{"layers":{}},{"name":"last"}],)"
        R"("source":"xd","type":"artboard"})",
        R"({"source":"photoshop-flat","layers":[{"artboard":{"artboardRect":{"top":1,"left":2,"bottom":30,"right":40}},)"
        R"("bounds":{"top":1}}]})",
        // Members read in place: texts, numbers, true/false and null where texts, numbers or flags
        // are read, and the reverse; escaped texts one after another; a key repeated in another form.
        R"({"layers":[{"id":"12","index":"3.9","visible":"true","resizingType":"2","protocol":true},)"
        R"({"id":true,"index":null,"visible":0.5,"resizingType":2.7,"protocol":"-4e1"},)"
        R"({"id":-3.5,"visible":"0","name":7,"type":false,"role":null,"baseline":{},"source":[1]},)"
        R"({"id":18446744073709551615,"index":1e19,"visible":"1e-400","resizingType":-1},)"
        R"({"name":"a"b","type":"c\d","role":"ef","source":"sketch","baseline":"@2x"},)"
        R"({"name":"x","name":{},"name":"y","name":[1],"name":"z","text":"t","text":{"textKey":"k"},"text":5}]})",
        // Bounds walked in place: numbers as texts and flags, containers, other and repeated keys,
        // escaped keys, bounds of another kind.
        R"({"layers":[{"bounds":{"top":"10","left":true,"bottom":null,"right":[1,{"a":2}],"other":{"x":[]}}},)"
        R"({"bounds":{"top":1,"top":2,"top":3,"left":"x","right":"1e5","bottom":"-0"},"boundsActual":{}},)"
        R"({"bounds":"10","boundsActual":[{"top":1}]},{"bounds":5,"boundsActual":{"left":4,"q":"é"}},)"
        R"({"bounds":{"top":1},"bounds":{"left":2},"boundsActual":{"top":1},"boundsActual":"none"},)"
        R"({"bounds":{"left":2}}]})",
        R"({"layers":[{"bounds":{"top":18446744073709551616}}]})", R"({"layers":[{"bounds":{"top":1,}}]})",
        R"({"layers":[{"boundsActual":{"right":-1e400}}]})",
        // Depth at the cap: simdjson must refuse no later than Boost.JSON.
        deep(4094), deep(4095), deep(4096), deep(4097), deepLayers(2046), deepLayers(2047), deepLayers(2048),
        // A member nested deeper than members usually are, and up to the cap.
        R"({"name":"n","userInfo":)" + deep(100) + "}", R"({"name":"n","fills":)" + deep(4092) + "}",
        R"({"name":"n","userInfo":)" + deep(4093) + "}", R"({"name":"n","other":)" + deep(4093) + "}",
        R"({"name":"n","other":)" + deep(4094) + "}"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        expectSame(texts[i], "text " + std::to_string(i));
        // And as the root of a file of the usual shape, which the on-demand reader decodes itself.
        expectSame(R"({"code":"ok","data":{"id":"d","data":)" + texts[i] + R"(,"version":2}})",
                   "wrapped text " + std::to_string(i));
    }
}

// A number is read to the double nearest to it wherever it stands: an edge walked in place, a
// member of the record, a member of an object or list made whole (a fill's colour, a shape's
// point, the layout grid), in a design inside its record and bare, by both decoders. The numbers are ones Boost.JSON's own
// reading gives otherwise (shortest round-trip forms of 16 and 17 digits, a tie, more than 19
// digits, the edge of the subnormals).
TEST(DesignDecoders, NumbersAreReadToTheNearestDoubleWhereverTheyStand) {
    const std::pair<std::string, double> numbers[] = {
        {"975.7619047619047", 975.7619047619047},
        {"-56547.095238095244", -56547.095238095244},
        {"20115.047619047622", 20115.047619047622},
        {"12345670123456789.5", 12345670123456790.0},
        {"9007199254740993.0", 9007199254740992.0},
        {"3.14159265358979323846264338327950288", 3.141592653589793},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9e-324", 4.9e-324},
    };
    for (const auto& [text, nearest] : numbers) {
        const std::string root = R"({"name":"root","layout":{"isEnabled":true,"totalWidth":)" + text +
                                 R"(},"layers":[{"type":"shapeLayer","id":1,"name":"a","bounds":{"left":)" + text +
                                 R"(,"top":0,"right":20,"bottom":10},"fills":{"items":[{"type":"color","color":)"
                                 R"({"red":1,"green":2,"blue":3,"alpha":)" + text +
                                 R"(}}]},"shape":{"path":{"points":[{"point":{"x":)" + text + R"(,"y":1}}]}}}]})";
        char buffer[32];
        const std::string expected(buffer, std::to_chars(buffer, buffer + sizeof buffer, nearest).ptr);
        for (const bool bare : {false, true}) {
            // The record's version is read as an integer, a number's fraction cut off.
            const std::string bytes = bare ? root : R"({"data":{"id":"d","version":)" + text + R"(,"data":)" + root + "}}";
            const std::string what = text + (bare ? ", bare root" : ", inside the record");
            expectSame(bytes, what);
            for (const Decoded& decoded : {viaSimdjson(bytes), viaReference(bytes)}) {
                std::vector<std::string> lines{"layer 1.bounds.left=" + expected,
                                               "layer 1.fills[0].color=1 2 3 " + expected,
                                               "layer 1.shapeGroup.points[0].point=" + expected + ",1"};
                if (!bare) {
                    lines.push_back("record.layoutGrid.totalWidth=" + expected);
                    lines.push_back("record.version=\"" + std::to_string(static_cast<std::int64_t>(nearest)) + "\"");
                }
                for (const std::string& line : lines)
                    EXPECT_NE(decoded.dump.find("\n" + line + "\n"), std::string::npos) << what << ": " << line;
            }
        }
    }
}

// A key's or string's text read in place, with its end (a quote, an escape, a control character,
// the end of the text) at every place across the first three blocks of sixteen bytes: bytes from
// 0x7f up are characters, control characters are refused, and a quote past the end of the text
// (in its padding) ends nothing.
TEST(DesignDecoders, TextsAreReadToTheirEndWhereverItFalls) {
    struct Case {
        std::string body;       // after the opening quote
        std::size_t cut;        // where the text ends, from the opening quote
        std::optional<std::string> read;
    };
    std::vector<Case> cases;
    for (std::size_t n = 0; n <= 48; ++n) {
        const std::string a(n, 'a');
        cases.push_back({a + "\"", n + 2, a});
        cases.push_back({a + "\x7f\x80\xc3\xa9\xff\"", n + 7, a + "\x7f\x80\xc3\xa9\xff"});
        cases.push_back({a + "\x1f\"", n + 3, std::nullopt});
        cases.push_back({a + std::string(1, '\0') + "\"", n + 3, std::nullopt});
        cases.push_back({a + "\t\"", n + 3, std::nullopt});
        // The quote right after the end, and none at all within the text.
        cases.push_back({a + "\"", n + 1, std::nullopt});
        cases.push_back({a + "b\"", n + 2, std::nullopt});
        cases.push_back({a + "\\n\\\"b\"", n + 7, a + "\n\"b"});
        cases.push_back({a + "\\n\x01\"", n + 5, std::nullopt});
    }
    for (const Case& c : cases) {
        const std::string json = "\"" + c.body;
        const simdjson::padded_string padded(json);
        OnDemandText reader(padded.data(), c.cut, 64);
        simdjson::ondemand::document document;
        // The parser unescapes only once it has indexed a text.
        if (c.cut == json.size()) (void)reader.iterate(document);
        std::string_view read;
        const bool ok = reader.text(simdjson::ondemand::raw_json_string(
                                        reinterpret_cast<const std::uint8_t*>(padded.data()) + 1),
                                    read);
        const std::string what = "text of " + std::to_string(c.body.size()) + " bytes cut at " + std::to_string(c.cut);
        EXPECT_EQ(ok, c.read.has_value()) << what;
        if (ok && c.read) {
            EXPECT_EQ(std::string(read), *c.read) << what;
        }
    }
}

// The objects in lists are counted as the index holds them: a '{' within a string is none (even
// where it follows what an object in a list follows), nor is an object that is a member's value,
// and a count over the cap is told exactly at the cap, over runs of text of any length, the list's
// first element an object or not.
TEST(DesignDecoders, ObjectsInListsAreCountedAsTheIndexHoldsThem) {
    for (std::size_t objects : {std::size_t(1), std::size_t(3000)}) {
        for (std::size_t spaces : {0, 1, 15, 16, 17}) {
            std::string listedInString;
            for (int i = 0; i < 2500; ++i) listedInString += i % 2 ? ",{" : "[ {";
            for (const std::string& inString : {std::string(), std::string(5000, '{'), listedInString}) {
                for (bool objectFirst : {false, true}) {
                    const std::string element = "{\"m\":{\"n\":{}}," + std::string(spaces, ' ') + "\"k\":[]}";
                    const std::string text = "\"" + inString + "\"" + std::string(spaces, ' ');
                    std::string json = "[" + (objectFirst ? element : text);
                    for (std::size_t i = objectFirst ? 1 : 0; i < objects; ++i) json += "," + element;
                    json += (objectFirst ? "," + text : std::string()) + "]";
                    const simdjson::padded_string padded(json);
                    OnDemandText reader(padded.data(), padded.size(), 64);
                    simdjson::ondemand::document document;
                    ASSERT_TRUE(reader.iterate(document));
                    const std::string what = std::to_string(objects) + " objects, " +
                                             std::to_string(inString.size()) + " braces in a string, " +
                                             std::to_string(spaces) + " spaces" + (objectFirst ? ", object first" : "");
                    EXPECT_TRUE(reader.listedObjectsMoreThan(objects - 1)) << what;
                    EXPECT_FALSE(reader.listedObjectsMoreThan(objects)) << what;
                    EXPECT_FALSE(reader.listedObjectsMoreThan(objects + 1)) << what;
                }
            }
        }
    }
}

// The file's reader counts the braces that may open an object in a list piece by piece as it reads
// (each piece's first byte beside the last of the one before): the pieces come to the count over
// the whole text wherever they end, in the middle of a run the count takes 16 bytes at a time or
// not, and the count is that of the braces after a '[', a ',' or white space, those in a text
// included.
TEST(DesignDecoders, BracesCountedPieceByPieceComeToTheWholeTextsCount) {
    std::string text = "[";
    for (int i = 0; i < 8; ++i) text += std::string(i ? "," : "") + "[{},{\"a\":{}}, {\"b\":\"[{\"},\n{}]";
    text += "]";
    const char* p = text.data();
    const char* end = p + text.size();
    ASSERT_EQ(listedBracesBetween(p + 1, end, SIZE_MAX), 8u * 5u);
    for (std::size_t a = 1; a < text.size(); ++a)
        for (std::size_t b = a; b <= text.size(); b += 7)
            ASSERT_EQ(listedBracesBetween(p + 1, p + a, SIZE_MAX) + listedBracesBetween(p + a, p + b, SIZE_MAX) +
                          listedBracesBetween(p + b, end, SIZE_MAX),
                      8u * 5u)
                << a << ", " << b;
    // Read in pieces of any length, the reader's count tells a text of more such braces than a cap
    // from one of no more, whether its braces of all kinds pass the cap or not.
    std::size_t braces = 0;
    for (char c : text) braces += c == '{';
    for (std::size_t cap : {std::size_t(10), std::size_t(39), std::size_t(40), braces - 1, braces, braces + 1}) {
        for (std::size_t piece : {1, 7, 16, 33, 1000}) {
            ListedBraceCount count(cap);
            for (std::size_t at = 0; at < text.size(); at += piece)
                count.add(p, at, std::min(text.size(), at + piece));
            EXPECT_EQ(count.bound() > cap, 8u * 5u > cap) << cap << ", " << piece;
            EXPECT_GE(count.bound(), std::min<std::size_t>(8u * 5u, cap + 1)) << cap << ", " << piece;
        }
    }
}

TEST(DesignDecoders, ValuesAreMadeAsBoostJsonParsesThem) {
    for (std::string text : {R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[1,{"y":2,"y":3}]},"b":null,"d":-0,"e\u0041":"\u00e9\n"})",
                             R"([1,-1,18446744073709551615,-9223372036854775808,1.5,true,false,null,"s",[],{}])"}) {
        simdjson::padded_string padded(text);
        OnDemandText reader(padded.data(), padded.size(), 64);
        simdjson::ondemand::document document;
        simdjson::ondemand::value value;
        ASSERT_TRUE(reader.iterate(document));
        ASSERT_FALSE(document.get_value().get(value));
        boost::json::value made, parsed = boost::json::parse(text);
        ASSERT_TRUE(reader.read(value, &made, 1));
        EXPECT_EQ(made, parsed);
        EXPECT_EQ(boost::json::serialize(made), boost::json::serialize(parsed));
        // The same read from the index, as the layer tree's walk reads what it does not decode.
        boost::json::value fromIndex;
        EXPECT_EQ(reader.readAt(0, &fromIndex, 1), reader.indexSize());
        EXPECT_EQ(boost::json::serialize(fromIndex), boost::json::serialize(parsed));
    }
}

// A list or object the walk hands on is made straight from the index where it can be, and by the
// parser where it holds what only the parser decides (escapes, numbers the two readers read apart,
// deep nesting); either way it comes out as the program's parser makes it, and what the parser
// refuses is refused, whether made or only checked.
TEST(DesignDecoders, ContainersFromTheIndexAreMadeAsTheParserMakesThem) {
    const std::string deep = std::string(70, '[') + "1" + std::string(70, ']');
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[1,{"y":2,"y":3}]},"b":null})", true},
        {R"([0.8352941176470589,120.33333333333333,975.7619047619047,5e-324,1.7976931348623157e308,1e400,-1e400])", true},
        {R"([18446744073709551615,-9223372036854775808,9223372036854775807,-0,0,-0.0,1E5,123456789012345678])", true},
        {R"([12345678901234567890123,-9223372036854775809,0e1234567890])", true},
        {" { \"a\" : [ 1 , 2 ] ,\n\t\"b\" : { } , \"\" : \"\" } ", true},
        {R"([true,false,null,"",{},[],[[]],{"t":true,"f":false,"n":null}])", true},
        {R"({"e\u0041":"\u00e9\n","k":"\ud83d\ude00"})", true},
        // Only checked, a list or object nesting more than 64 levels is left to the reference.
        {deep, true},
        {R"([1,])", false},
        {R"({"a":1,})", false},
        {R"({"a" 1})", false},
        {R"({"a":1 "b":2})", false},
        {R"([1 2])", false},
        {R"([01])", false},
        {R"([1.])", false},
        {R"([tru])", false},
        {R"([nul])", false},
        {R"({1:2})", false},
        {R"({"a":1])", false},
        {R"(["a\x"])", false},
    };
    boost::json::parse_options options;
    options.max_depth = plat::json::kMaxDepth;
    for (const auto& [text, accepted] : cases) {
        simdjson::padded_string padded(text);
        OnDemandText reader(padded.data(), padded.size(), plat::json::kMaxDepth);
        simdjson::ondemand::document document;
        ASSERT_TRUE(reader.iterate(document)) << text;
        boost::json::error_code error;
        const boost::json::value parsed = plat::json::parse(text, error, {}, options);
        ASSERT_EQ(!error, accepted) << text;
        boost::json::value made;
        const std::size_t past = reader.readAt(0, &made, 1);
        EXPECT_EQ(reader.readAt(0, nullptr, 1), text == deep ? 0 : past) << text;
        if (!accepted) {
            EXPECT_EQ(past, 0u) << text;
            continue;
        }
        EXPECT_EQ(past, reader.indexSize()) << text;
        EXPECT_EQ(made, parsed) << text;
        EXPECT_EQ(boost::json::serialize(made), boost::json::serialize(parsed)) << text;
    }
}

// What the decoders read of a layer's arrays and objects made from the index (IndexedValue) is what
// they read of the values the parser makes of the same text, reading for reading: a member of a
// repeated key, every scalar reading of every kind of value, elements and members in order. What
// the index does not decide as the parser would (escapes, numbers the readers read apart, deep
// nesting, anything malformed) is not made.
TEST(DesignDecoders, ValuesMadeFromTheIndexReadAsTheParsersValues) {
    namespace r = readings;
    const std::string many = [] {
        std::string text = "{";
        for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i % 17) + "\":" + std::to_string(i) + ",";
        return text + "\"k3\":\"last\"}";
    }();
    const std::vector<std::pair<std::string, bool>> cases{
        {R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[1,{"y":2,"y":3}]},"b":null})", true},
        {many, true},
        {R"([1,-1,"12","-7.5","true","false","x","",true,false,null,1.5,0.1,18446744073709551615,-9223372036854775808,)"
         R"(1e300,-0,-0.0,{},[],{"innerValue":2},[3],"1e3"," 1","+4","0x10",9007199254740993,0.30000000000000004])", true},
        {R"({"red":0.47058823529411764,"green":0,"blue":1,"alpha":0.1,"red":"0.5"})", true},
        {" { \"a\" : [ 1 , { } ] ,\n\t\"\" : \"\" } ", true},
        {R"({"e\u0041":1})", false},
        {R"([12345678901234567890123])", false},
        {std::string(70, '[') + std::string(70, ']'), false},
        {R"({"a":1,})", false},
        {R"([01])", false},
    };
    for (const auto& [text, made] : cases) {
        simdjson::padded_string padded(text);
        OnDemandText reader(padded.data(), padded.size(), plat::json::kMaxDepth);
        simdjson::ondemand::document document;
        ASSERT_TRUE(reader.iterate(document)) << text;
        IndexedValueList values;
        const std::size_t past = reader.indexedAt(0, values, 1);
        if (!made) {
            EXPECT_EQ(past, 0u) << text;
            EXPECT_EQ(values.size(), 0u) << text;
            continue;
        }
        ASSERT_EQ(past, reader.indexSize()) << text;
        const boost::json::value parsed = *plat::json::parse(text);
        const IndexedValue* indexed = values.data();
        EXPECT_EQ(boost::json::serialize(r::valueOf(indexed)), boost::json::serialize(parsed)) << text;
        // Each member or element and what every reading gives of it.
        std::vector<std::pair<const IndexedValue*, const boost::json::value*>> pairs;
        if (const auto* object = parsed.if_object()) {
            for (const auto& item : *object) pairs.emplace_back(r::member(indexed, item.key()), &item.value());
            EXPECT_EQ(r::member(indexed, "absent"), nullptr);
            std::vector<std::string> keys;
            r::forEachMember(indexed, [&keys](std::string_view key, auto) { keys.emplace_back(key); });
            std::size_t i = 0;
            for (const auto& item : *object) {
                // In order, each key's last value the one kept (at the place of its first).
                while (i < keys.size() && keys[i] != item.key()) ++i;
                EXPECT_LT(i, keys.size()) << text;
            }
        } else {
            const auto& list = parsed.as_array();
            EXPECT_EQ(r::elementCount(r::list(indexed)), list.size()) << text;
            std::size_t i = 0;
            for (const IndexedValue* element : r::elements(r::list(indexed))) pairs.emplace_back(element, &list[i++]);
        }
        for (const auto& [mine, theirs] : pairs) {
            const std::string what = text + " at " + boost::json::serialize(*theirs);
            ASSERT_NE(mine, nullptr) << what;
            EXPECT_EQ(boost::json::serialize(r::valueOf(mine)), boost::json::serialize(*theirs)) << what;
            EXPECT_EQ(r::text(mine), r::text(theirs)) << what;
            EXPECT_EQ(r::textOrEmpty(mine), r::textOrEmpty(theirs)) << what;
            EXPECT_EQ(r::integer(mine), r::integer(theirs)) << what;
            EXPECT_EQ(r::integerOrZero(mine), r::integerOrZero(theirs)) << what;
            const auto number = r::number(mine);
            ASSERT_EQ(number.has_value(), r::number(theirs).has_value()) << what;
            if (number) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(*number), std::bit_cast<std::uint64_t>(*r::number(theirs))) << what;
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(r::numberOrZero(mine)), std::bit_cast<std::uint64_t>(r::numberOrZero(theirs)))
                << what;
            EXPECT_EQ(r::flag(mine), r::flag(theirs)) << what;
            EXPECT_EQ(r::object(mine) != nullptr, r::object(theirs) != nullptr) << what;
            EXPECT_EQ(r::list(mine) != nullptr, r::list(theirs) != nullptr) << what;
            EXPECT_EQ(r::textList(mine), r::textList(theirs)) << what;
            EXPECT_EQ(r::number(r::member(mine, "innerValue")), r::number(r::member(theirs, "innerValue"))) << what;
        }
    }
}

// A layer's records decoded from values made from the index come out as the reference decodes
// them, keys repeated within a record included (the last value is the one read, as Boost.JSON
// keeps it): the records read in one pass over their members (a colour, the constraints) and
// those read by lookups (fills, shadows, points, text runs).
TEST(DesignDecoders, RecordsFromTheIndexDecodeAsTheReferencesWithRepeatedKeys) {
    const std::string layer = R"({"type":"shapeLayer","id":7,"name":"Records",)"
        R"("userInfo":{"sketch-constraints":{"constraints":{"fixedWidth":"12","fixedWidth":3,"fixedHeight":3,)"
        R"("fixedHeight":"-4","useTopPinning":1,"useTopPinning":0,"disabled":"1","pinRelativeTo":true,"topPinning":"+8"}}},)"
        R"("fills":{"items":[{"class":"a","class":"b","color":{"red":1,"red":"2","green":3,"alpha":0.5,"alpha":null}},)"
        R"({"type":"gradient","gradient":{"colors":[{"location":1,"color":{"blue":9}},{"location":"2","color":{}}],)"
        R"("from":{"x":1,"y":2},"to":{"x":3,"y":4,"x":5}}}]},)"
        R"("layerEffects":{"dropShadows":{"items":[{"blur":2,"blur":"3","offset":{"x":1},"color":{"red":4}}]},)"
        R"("borders":{"items":[{"thickness":2,"fill":{"color":{"green":7}}}]}},)"
        R"("shape":{"type":"rectangle","rounds":[1,"2",true],"path":{"points":[{"point":{"x":1,"y":2},"curveMode":2,)"
        R"("curveMode":1}],"isClosed":1}},"text":{"textKey":"abc","textStyleRange":[{"from":0,"to":2,"textStyle":)"
        R"({"fontName":"F","size":{"innerValue":12},"size":{"innerValue":14}}}]},)"
        R"("colors":[{"name":"c","color":{"red":1}}],"fonts":[{"name":"N","usages":["a",1,1.5,{"k":[1]}]}]})";
    expectSameWithLastLayer(100, layer, ".constraints.fixedWidth");
}

// The layer tree is walked over the index apart from the document's iterator, which then reads on
// where its own reading of the tree would have left it: the record's members after the tree, and
// what follows the record.
TEST(DesignDecoders, TheDocumentReadsOnPastTheLayerTreeAsIfItHadReadItItself) {
    const std::string text = R"({"data":{"id":"a","data":{"name":"root","layers":[{"id":1,"layers":[{"id":2}]},3,)"
                             R"({"id":"4","bounds":{"top":1,"left":2}}]},"version":3,"name":"after"},"tail":[1,{"x":2}]})";
    simdjson::padded_string padded(text);
    OnDemandText reader(padded.data(), padded.size(), 64);
    simdjson::ondemand::document document;
    ASSERT_TRUE(reader.iterate(document));
    simdjson::ondemand::object top;
    ASSERT_FALSE(document.get_object().get(top));
    LayerPtr root = Layer::makePrepared();
    boost::json::value layout;
    std::vector<std::string> read;
    for (auto field : top) {
        std::string_view key;
        ASSERT_FALSE(field.unescaped_key().get(key));
        read.emplace_back(key);
        if (key == "tail") {
            simdjson::ondemand::array tail;
            ASSERT_FALSE(field.value().get_array().get(tail));
            std::string_view raw;
            ASSERT_FALSE(tail.raw_json().get(raw));
            EXPECT_EQ(raw, R"([1,{"x":2}])");
            continue;
        }
        simdjson::ondemand::object data;
        ASSERT_FALSE(field.value().get_object().get(data));
        for (auto member : data) {
            std::string_view name;
            ASSERT_FALSE(member.unescaped_key().get(name));
            read.emplace_back(name);
            if (name == "data") {
                simdjson::ondemand::object object;
                ASSERT_FALSE(member.value().get_object().get(object));
                EXPECT_EQ(decodeLayerTree(reader, "/designs/k/bundle", root, 3, layout), OnDemandTree::decoded);
            } else if (name == "version") {
                std::int64_t version = 0;
                ASSERT_FALSE(member.value().get_int64().get(version));
                EXPECT_EQ(version, 3);
            } else {
                std::string_view value;
                ASSERT_FALSE(member.value().get_string().get(value));
                EXPECT_EQ(value, name == "id" ? "a" : "after");
            }
        }
    }
    EXPECT_EQ(read, (std::vector<std::string>{"data", "id", "data", "version", "name", "tail"}));
    ASSERT_EQ(root->layers.size(), 2u);
    EXPECT_EQ(*root->layers[0]->identifier, "1");
    ASSERT_EQ(root->layers[0]->layers.size(), 1u);
    EXPECT_EQ(*root->layers[0]->layers[0]->identifier, "2");
    EXPECT_EQ(*root->layers[1]->identifier, "4");
}

// A bare root layer object is the file's top object, one level down: the reader counts and walks
// it from there, and leaves it to the reference once a "data" member shows that the layer source
// rule may take the root from the record instead.
TEST(DesignDecoders, ABareRootIsCountedAndWalkedFromTheTopObject) {
    struct Case {
        std::string text;
        OnDemandTree read;
    } cases[] = {{R"({"name":"bare","layers":[{"id":1,"layers":[{"id":2}]},{"id":3}]})", OnDemandTree::decoded},
                 {R"({"name":"bare","layers":[{"id":1}],"data":{"id":"r","data":{"name":"inner"}}})",
                  OnDemandTree::leftToReference},
                 {R"({"name":"bare","layers":[{"id":1}],"data":5})", OnDemandTree::leftToReference}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const simdjson::padded_string padded(c.text);
        // Counted with a cap of 3 layers and of 2, then walked.
        for (const std::size_t cap : {3, 2, 0}) {
            OnDemandText reader(padded.data(), padded.size(), 64);
            simdjson::ondemand::document document;
            ASSERT_TRUE(reader.iterate(document));
            simdjson::ondemand::object top;
            ASSERT_FALSE(document.get_object().get(top));
            if (cap) {
                const bool over = cap < 3 && c.read == OnDemandTree::decoded;
                EXPECT_EQ(countLayerTree(reader, top, 1, cap), over ? OnDemandTree::tooManyLayers : c.read) << cap;
                continue;
            }
            LayerPtr root = Layer::makePrepared();
            boost::json::value layout;
            EXPECT_EQ(decodeLayerTree(reader, "/designs/k/bundle", root, 1, layout), c.read);
            if (c.read != OnDemandTree::decoded) continue;
            ASSERT_EQ(root->layers.size(), 2u);
            EXPECT_EQ(*root->name, "bare");
            ASSERT_EQ(root->layers[0]->layers.size(), 1u);
            EXPECT_EQ(*root->layers[0]->layers[0]->identifier, "2");
            EXPECT_EQ(*root->layers[1]->identifier, "3");
        }
    }
}

TEST(DesignDecoders, TheIndexBeforeWhatTheDecoderReachedIsGivenBackTheRestLeftOnHugePages) {
    // 11 MB of text: an index of several huge pages.
    const simdjson::padded_string text(orvbench::MinimalLayerGenerator(200000).json());
    auto residentKB = [] {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    OnDemandText reader(text.data(), text.size(), 64);
    simdjson::ondemand::document document;
    ASSERT_TRUE(reader.iterate(document));
    const long indexed = residentKB();
    simdjson::ondemand::array groups;
    ASSERT_FALSE(document["data"]["data"]["layers"].get_array().get(groups));
    // Through the groups as the decoder goes: the index before each group goes once it is reached.
    // Half way, the index is given back in whole huge pages where it lies on them: the rest still
    // to be read stays on huge pages rather than split into small ones.
    const auto [indexResident, indexHuge] = mappingPagesKB(reader.index());
    std::string lastName;
    int groupsPassed = 0;
    for (auto group : groups) {
        if (++groupsPassed == 1000 && indexHuge > 0) {
            const auto [resident, huge] = mappingPagesKB(reader.index());
            EXPECT_LT(resident, indexResident) << "nothing given back half way";
            EXPECT_LE(resident - huge, indexResident - indexHuge) << "the index's pages left were split into small ones";
        }
        simdjson::ondemand::object object;
        ASSERT_FALSE(group.get_object().get(object));
        bool first = true;
        for (auto field : object) {
            simdjson::ondemand::field member;
            ASSERT_FALSE(std::move(field).get(member));
            if (first) reader.passedBefore(member.key().raw());
            first = false;
            std::string_view name;
            if (member.key() == "name") {
                ASSERT_FALSE(member.value().get_string().get(name));
                lastName = std::string(name);
            }
        }
    }
    const long passed = residentKB();
    // At least one huge page of an index of 11 MB (AddressSanitizer keeps some pages of its own).
    EXPECT_GT(indexed - passed, 2048) << indexed << " kB before, " << passed << " kB after";
    // What lies at and after the last group reached is read as before.
    EXPECT_EQ(lastName, "Group 199901");
}

TEST(DesignDecoders, RecordsMadeBesideTheLayersOutliveTheirDesign) {
    // Fills, colours and bounds are made in the decoded tree's own memory; one kept after the
    // design is gone keeps that memory (the sanitizer tree checks no byte of it is freed early).
    const std::string bytes = orvbench::DesignDataGenerator(300).json();
    std::shared_ptr<Fills> fill;
    BoundsPtr bounds;
    std::weak_ptr<Layer> gone;
    for (auto load : {&loadDesignFromBytes, &loadDesignFromBytesReference}) {
        {
            LoadedDesign design = load(bytes, "/designs/k/bundle");
            std::vector<LayerPtr> pending{design.root};
            while (!pending.empty() && !fill) {
                LayerPtr layer = pending.back();
                pending.pop_back();
                if (!layer->fills().empty() && layer->fills().front()->color) {
                    fill = layer->fills().front();
                    bounds = layer->bounds;
                    gone = layer;
                }
                for (const auto& child : layer->layers) pending.push_back(child);
            }
        }
        ASSERT_TRUE(fill && bounds);
        EXPECT_TRUE(gone.expired());
        EXPECT_TRUE(fill->color->alpha >= 0 && fill->color->alpha <= 1);
        EXPECT_TRUE(fill->type.has_value());
        EXPECT_TRUE(bounds->left && bounds->right);
        // Made outside a decoding, a record is the heap's as before.
        auto later = RGBAColorModel::make(1, 2, 3, 0.5);
        fill.reset();
        bounds.reset();
        EXPECT_EQ(later->alpha, 0.5);
    }
}

TEST(DesignDecoders, AFileOfMoreObjectsThanTheLayerCapIsCountedThenDecodedAlike) {
    // More objects than the layer cap, in a member no layer is made of: the on-demand reader counts
    // the layers before it decodes them, and a file within the cap decodes as the reference does.
    std::string objects = "{}";
    for (std::size_t i = 0; i < kMaxDesignLayers; ++i) objects += ",{}";
    expectSameWithLastLayer(2000,
                            R"({"type":"shapeLayer","id":1,"name":"Many","userInfo":[)" + objects +
                                R"(],"layers":[{"name":"Inside"},{"name":"Also"}]})",
                            "Inside");
}
