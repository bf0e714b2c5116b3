// Property lists and JSON, read back by independent parsers where one exists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"

using namespace plat;

namespace {

// 2023-11-14 22:13:20.5 UTC
const Value kSample = Dictionary{
    {"int", -42},
    {"big", 5000000000LL},
    {"real", 2.25},
    {"flag", true},
    {"off", false},
    {"text", "caf\xC3\xA9 / <&>"},
    {"date", Date{1700000000.5}},
    {"data", Data{0, 1, 0xff}},
    {"list", Array{1, "two", Array{}, Dictionary{{"deep", Array{3.5}}}}},
    {"uid", Dictionary{{"CF$UID", 7}}},
};

// The folder is removed by the destructor, so it also goes when an ASSERT leaves the test early.
struct TempDirectory {
    std::string path = fs::makeTemporaryDirectory("plist-test");
    ~TempDirectory() { fs::removeItem(path); }
};

const char* kPythonCheck = R"(
import plistlib, sys, datetime
for path, fmt in ((sys.argv[1], plistlib.FMT_BINARY), (sys.argv[2], plistlib.FMT_XML)):
    raw = open(path, 'rb').read()
    assert raw.startswith(b'bplist00') == (fmt == plistlib.FMT_BINARY), raw[:8]
    v = plistlib.loads(raw)
    expect = {
        'int': -42, 'big': 5000000000, 'real': 2.25, 'flag': True, 'off': False,
        'text': 'caf\u00e9 / <&>', 'data': b'\x00\x01\xff',
        'list': [1, 'two', [], {'deep': [3.5]}],
        'uid': plistlib.UID(7) if fmt == plistlib.FMT_BINARY else {'CF$UID': 7},
    }
    for k, e in expect.items():
        assert v[k] == e and type(v[k]) is type(e), (k, v[k])
    want = datetime.datetime(2023, 11, 14, 22, 13, 20, 500000 if fmt == plistlib.FMT_BINARY else 0)
    assert v['date'] == want, v['date']
    assert sorted(v) == sorted(list(expect) + ['date']), sorted(v)
    if fmt == plistlib.FMT_BINARY:
        open(sys.argv[3], 'wb').write(plistlib.dumps(v, fmt=plistlib.FMT_BINARY))
print('ok')
)";

}  // namespace

TEST(PropertyList, PythonReadsOurBinaryAndXmlAndWeReadItsOutput) {
    std::string dir = fs::makeTemporaryDirectory();
    auto bin = plist::binary(kSample);
    auto xml = plist::xml(kSample);
    ASSERT_TRUE(bin && xml);
    ASSERT_TRUE(fs::writeAtomically(dir + "/ours.plist", *bin));
    ASSERT_TRUE(fs::writeAtomically(dir + "/ours.xml", *xml));
    // With -c, argv[0] is "-c" itself, so the three paths arrive as argv[1] to argv[3]. A failed
    // assert ends Python with a nonzero status and its message in errorOutput.
    auto run = runProcess("python3", {"-c", kPythonCheck, dir + "/ours.plist", dir + "/ours.xml", dir + "/py.plist"});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exitStatus, 0) << run->errorOutput;
    EXPECT_EQ(run->output, "ok\n");

    // This file was written by Python, so a mistake that our writer and reader share cannot cancel
    // itself out as it could in the round trip on the next line.
    EXPECT_EQ(plist::parse(*fs::readFile(dir + "/py.plist")), kSample);
    EXPECT_EQ(plist::parse(*bin), kSample);
    // The XML form keeps whole seconds only, as the platform's does.
    Value wholeSeconds = kSample;
    (*wholeSeconds.dictionary())["date"] = Date{1700000000};
    // Apart from the date the XML form loses nothing: integers, reals, booleans and bytes keep
    // their kinds, and the uid dictionary comes back as the same dictionary.
    EXPECT_EQ(plist::parse(*xml), wholeSeconds);
    fs::removeItem(dir);
}

TEST(PropertyList, KindsWithoutAPropertyListFormAreRefused) {
    // The null inside the array shows that one value without a form refuses the whole tree. The
    // last string is given its length, 3, because a plain literal would end at the NUL.
    for (const Value& v : {Value(), Value::null(), Value(Array{1, Value::null()}), Value(std::string("a\0b", 3))}) {
        EXPECT_FALSE(plist::binary(v));
        EXPECT_FALSE(plist::xml(v));
    }
}

TEST(PropertyList, MalformedInputGivesNothing) {
    std::string deep = "<plist version=\"1.0\">";
    // The 2000 arrays are properly closed, so depth is the only ground for refusal; a parser that
    // recursed without a limit could run out of stack.
    for (int i = 0; i < 2000; ++i) deep += "<array>";
    for (int i = 0; i < 2000; ++i) deep += "</array>";
    deep += "</plist>";
    // The inputs fail at different stages: nothing at all, a binary header with nothing behind it,
    // text of neither form, an unclosed dict and an unknown element.
    for (const std::string& text : {std::string(), std::string("bplist00"), std::string("not a plist"),
                                    std::string("<plist><dict><key>a</key><integer>1</integer></plist>"),
                                    std::string("<plist><foo/></plist>"), deep}) {
        EXPECT_FALSE(plist::parse(text)) << text.substr(0, 40);
    }

    // Every truncation and every single damaged byte of a real file: no crash; whatever parses
    // is a value.
    Data good = *plist::binary(kSample);
    // The loop stops short of the full size, so it covers every proper prefix, from the empty one
    // to the file without its last byte.
    for (size_t n = 0; n < good.size(); ++n) {
        Data cut(good.begin(), good.begin() + long(n));
        auto v = plist::parse(cut);
        EXPECT_TRUE(!v || !v->isNothing());
    }
    // The first 8 bytes are "bplist00". Leaving them whole keeps the input recognisable as binary,
    // so the damage reaches the code behind the header check.
    for (size_t i = 8; i < good.size(); ++i) {
        Data bad = good;
        // XOR with 0xff flips all eight bits, so the byte is sure to differ from the original,
        // whatever it was.
        bad[i] ^= 0xff;
        auto v = plist::parse(bad);
        // A damaged byte may still give a readable file with another content, so success is
        // allowed. What must not happen is a filled optional that holds nothing.
        EXPECT_TRUE(!v || !v->isNothing());
    }
}

TEST(Json, WritesThePlatformTextForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"("a/b")", R"("a\/b")"},
        {"12.0", "12"},
        {"12.5", "12.5"},
        {"-3", "-3"},
        {"0.1", "0.1"},
        {"1e20", "100000000000000000000"},
        {"18446744073709551615", "18446744073709551615"},
        {R"("q\"\\\u0001\n\t")", R"("q\"\\\u0001\n\t")"},
        {R"("caf\u00e9")", "\"caf\xC3\xA9\""},
        {R"( { "k/" : [ 1 , { "n" : null } , true , 2.50 ] } )", R"({"k\/":[1,{"n":null},true,2.5]})"},
    };
    for (auto& c : cases) {
        std::string error;
        auto v = json::parse(c.in, &error);
        ASSERT_TRUE(v) << c.in << ": " << error;
        EXPECT_EQ(json::write(*v), c.out) << c.in;
    }
}

TEST(Json, WritesThePrettyFormAMemberALine) {
    auto v = json::parse(R"({"images":[{"a/b":1},[]],"info":{},"n":null})");
    ASSERT_TRUE(v);
    // A level adds two spaces, the colon has a space on both sides, and empty arrays and objects
    // close on the line they open on. The slash is escaped as in the compact form.
    EXPECT_EQ(json::writePretty(*v), "{\n  \"images\" : [\n    {\n      \"a\\/b\" : 1\n    },\n    []\n  ],\n"
                                     "  \"info\" : {},\n  \"n\" : null\n}");
    EXPECT_EQ(json::parse(json::writePretty(*v)), v);
}

// Deeper than kMaxPrettyIndent levels, a line is indented as that level: the text grows with the
// value (it grew with the square of its depth), and reads back the same.
TEST(Json, ThePrettyFormOfADeepValueGrowsWithItsSize) {
    // For example nested(3) is "[[[1]]]": the innermost array holds a number, so it is not written
    // as an empty one.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    const auto deep = json::parse(nested(json::kMaxDepth));
    ASSERT_TRUE(deep);
    const std::string pretty = json::writePretty(*deep);
    // A depth of D gives D opening lines, one for the number and D closing ones. A line has at
    // most 2 * kMaxPrettyIndent spaces plus a character and a line feed; counting 3 instead of 2
    // leaves room for the extra line.
    EXPECT_LT(pretty.size(), 2 * json::kMaxDepth * (2 * json::kMaxPrettyIndent + 3));
    EXPECT_EQ(json::parse(pretty), deep);
    // A bracket stands at exactly the largest indent, and the next check finds no line with one
    // space more, so the two fix the cap from both sides.
    EXPECT_NE(pretty.find("\n" + std::string(2 * json::kMaxPrettyIndent, ' ') + "["), std::string::npos);
    EXPECT_EQ(pretty.find("\n" + std::string(2 * json::kMaxPrettyIndent + 1, ' ')), std::string::npos);
    EXPECT_EQ(json::write(*deep), nested(json::kMaxDepth));
}

TEST(Json, NestingLimit) {
    // Unlike the helper above, this one leaves the innermost array empty: nested(2) is "[[]]".
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    EXPECT_TRUE(json::parse(nested(100)));
    // The limit is inclusive: a value exactly kMaxDepth deep still parses.
    EXPECT_TRUE(json::parse(nested(json::kMaxDepth)));
    std::string error;
    EXPECT_FALSE(json::parse(nested(5000), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(json::parse("[1,"));
    // The byte 0xff cannot occur in UTF-8, so the string is refused rather than repaired.
    EXPECT_FALSE(json::parse("\"\xff\""));
}

TEST(Json, ConvertsToAndFromValues) {
    auto parsed = json::parse(R"({"b":[null,true,-7,1.5,"s",18446744073709551615],"a":{}})");
    ASSERT_TRUE(parsed);
    Value v = json::toValue(*parsed);
    // The last number, 2^64-1, is too large for a signed 64-bit integer and is expected as a real.
    // The nearest double is 2^64, which is why the text written back below ends in 616 and not
    // 615.
    Value expected = Dictionary{{"a", Dictionary{}},
                                {"b", Array{Value::null(), true, -7, 1.5, "s", 18446744073709551615.0}}};
    EXPECT_EQ(v, expected);
    EXPECT_TRUE(v["b"][0].isNull());

    auto back = json::fromValue(v);
    ASSERT_TRUE(back);
    // The input had "b" first; after the way through a Dictionary, "a" comes first.
    EXPECT_EQ(json::write(*back), R"({"a":{},"b":[null,true,-7,1.5,"s",18446744073709551616]})");

    // Nothing, a date and bytes have no JSON form. The array shows that a single such element
    // refuses the whole value.
    for (const Value& bad : {Value(), Value(Date{1}), Value(Data{1}), Value(Array{1, Data{}})})
        EXPECT_FALSE(json::fromValue(bad));
}

TEST(Json, AMembersTextIsReadOnlyFromAText) {
    auto parsed = json::parse(R"({"s":"a\u00e9","e":"","n":1,"z":null,"l":["x"],"o":{"s":"y"}})");
    ASSERT_TRUE(parsed && parsed->is_object());
    // The reference points into parsed, which has to stay alive while it is used.
    const auto& object = parsed->as_object();
    EXPECT_EQ(json::textAt(object, "s"), std::optional<std::string>("a\xc3\xa9"));
    EXPECT_EQ(json::textAt(object, "e"), std::optional<std::string>(""));
    // No other kind is turned into text: the number 1 does not read as "1". The key "S" shows that
    // case matters. The empty string above is different, a text that is present.
    for (const char* key : {"n", "z", "l", "o", "absent", "S"}) EXPECT_FALSE(json::textAt(object, key)) << key;
}

// Values a Value cannot hold unchanged make the whole input unreadable, so that a store never
// writes back a changed copy; their neighbours at the edge still read.
TEST(PropertyList, IntegersAndDatesBeyondWhatAValueHoldsAreRefused) {
    TempDirectory dir;
    // Python makes the files because a Value cannot hold the numbers that are to be refused. Seven
    // values in two forms give fourteen files, such as minus.bin and minus.xml, with the value
    // under "v".
    auto made = runProcess("python3", {"-c", R"(
import datetime, plistlib, sys
cases = {"minus": -1, "largest": 2**63 - 1, "2^64-1": 2**64 - 1, "2068": datetime.datetime(2068, 1, 1),
         "1934": datetime.datetime(1934, 1, 1), "2200": datetime.datetime(2200, 1, 1), "1900": datetime.datetime(1900, 1, 1)}
for name, value in cases.items():
    for suffix, fmt in (("bin", plistlib.FMT_BINARY), ("xml", plistlib.FMT_XML)):
        open(sys.argv[1] + "/" + name + "." + suffix, "wb").write(plistlib.dumps({"v": value}, fmt=fmt))
)", dir.path});
    ASSERT_TRUE(made && made->exitStatus == 0) << (made ? made->errorOutput : "");
    // An empty value means the file must be refused. The dates are seconds from 1970: 1 January
    // 2068 is 98 years with 24 leap days later, 35794 days, and 35794 * 86400 = 3092601600.
    struct Case {
        const char* name;
        std::optional<Value> value;
    } cases[] = {
        {"minus", Value(-1)},
        {"largest", Value(9223372036854775807LL)},
        {"2^64-1", std::nullopt},
        {"2068", Value(Date{3092601600.0})},
        {"1934", Value(Date{-1136073600.0})},
        {"2200", std::nullopt},
        {"1900", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const char* suffix : {".bin", ".xml"}) {
            auto read = plist::parse(*fs::readFile(dir.path + "/" + c.name + suffix));
            // The result is compared as a whole, so a refused member must not leave behind a
            // dictionary that merely lacks "v".
            EXPECT_EQ(read, c.value ? std::optional<Value>(Dictionary{{"v", *c.value}}) : std::nullopt)
                << c.name << suffix;
        }
    }
}

TEST(PropertyList, AStoredFileIsADictionaryMissingUnreadableOrNoDictionary) {
    TempDirectory dir;
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/dictionary", *plist::binary(Dictionary{{"k", 1}})));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/array", *plist::xml(Array{1})));
    ASSERT_TRUE(fs::writeAtomically(dir.path + "/text", std::string_view("not a property list")));
    ASSERT_TRUE(fs::createDirectory(dir.path + "/folder"));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // reader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
    // The link exists although its target does not, so this state must differ from "missing"; a
    // caller that took it for missing might write a new file there.
    ASSERT_EQ(::symlink("nowhere", (dir.path + "/dangling").c_str()), 0);
    struct Case {
        const char* name;
        plist::FileState state;
    } cases[] = {
        {"missing", plist::FileState::missing},      {"dictionary", plist::FileState::dictionary},
        {"array", plist::FileState::notADictionary}, {"text", plist::FileState::unreadable},
        {"folder", plist::FileState::unreadable},    {"pipe", plist::FileState::unreadable},
        {"dangling", plist::FileState::unreadable},
    };
    for (const auto& c : cases) {
        auto stored = plist::readDictionaryFile(dir.path + "/" + c.name);
        EXPECT_EQ(stored.state, c.state) << c.name;
        // The dictionary is filled in one state only. In the others it is empty, so a caller has
        // to look at the state to tell an empty file from an unreadable one.
        const Dictionary expected =
            c.state == plist::FileState::dictionary ? Dictionary{{"k", 1}} : Dictionary{};
        EXPECT_EQ(stored.dictionary, expected) << c.name;
    }
}

// An XML property list is read as the platform reads it: after a UTF-8 byte-order mark, and in
// UTF-16 with a mark or without; its strings come back as they were.
TEST(PropertyList, AByteOrderMarkAndUTF16AreRead) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Name</key>"
                             "<string>Caf\xC3\xA9</string></dict></plist>";
    auto utf16 = [](const std::string& utf8, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
        // Each 16-bit unit is split into two bytes: U+00E9 becomes 00 E9 in big-endian order and
        // E9 00 in little-endian order.
        for (char16_t unit : text::toUTF16(utf8)) {
            const char hi = char(unit >> 8), lo = char(unit & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    std::string declared16 = text;
    // The declaration has to agree with the bytes, so the five characters "UTF-8" are replaced.
    // The variant with the UTF-8 mark uses the original text.
    declared16.replace(declared16.find("UTF-8"), 5, "UTF-16");
    for (const std::string& bytes : {"\xEF\xBB\xBF" + text, utf16(declared16, false, true), utf16(declared16, true, true),
                                     utf16(declared16, false, false), utf16(declared16, true, false)}) {
        auto value = plist::parse(bytes);
        ASSERT_TRUE(value) << bytes.size();
        EXPECT_EQ(value->dictionary()->at("Name").stringValue(), std::optional<std::string>("Caf\xC3\xA9"));
    }
    // The 41 bytes are the mark's 2 and 39 more: 19 whole units and one byte left over.
    EXPECT_FALSE(plist::parse(utf16(declared16, false, true).substr(0, 41)));  // half a UTF-16 unit
}
