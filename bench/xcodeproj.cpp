// Reading and unedited writing of a large project.pbxproj, each against a bare recursive-descent
// parse of the same bytes into plain values (strings, lists, key-value lists) in the same run.
// The project is generated with a fixed seed: 20,000 file references in 500 groups, 10 targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench/RatioReporter.h"
#include "xcodeproj/PbxDocument.h"

using plat::xcode::PbxDocument;

namespace {

// Generates one project text and times three things on it: the bare parser, the document parser,
// and writing the parsed document back. The text is static and made at its first use from these
// counts, so the command line has to be read before that. BareParser shows what merely walking the
// grammar costs, and its time is the divisor of both ratios. The write benchmark also checks that
// parsing and serializing give back the very same bytes.
int references = 20000, groups = 500, targets = 10;

std::string key(char kind, int n) {
    char buf[32];
    // One letter, seven hexadecimal digits and sixteen zeros make 24 characters, the length of
    // Xcode's own identifiers. Reference 255 becomes F00000FF followed by the zeros. The letter
    // keeps objects of different kinds from sharing a key.
    std::snprintf(buf, sizeof buf, "%c%07X0000000000000000", kind, unsigned(n));
    return buf;
}

// Shaped as Xcode writes: one-line references and build files, multi-line groups, phases and
// targets, each section between its markers.
std::string generate() {
    std::mt19937 random(20241214);
    std::string s = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = 56;\n\tobjects = {\n\n";
    // Types and extensions are paired by position and both picked with i % 5, so a .swift file is
    // always listed as sourcecode.swift.
    const char* types[] = {"sourcecode.swift", "file", "sourcecode.c.objc", "text.plist.xml", "image.png"};
    const char* exts[] = {"swift", "ttf", "m", "plist", "png"};
    s += "/* Begin PBXBuildFile section */\n";
    for (int i = 0; i < references; ++i) {
        std::string name = "File " + std::to_string(i) + "." + exts[i % 5];
        s += "\t\t" + key('B', i) + " /* " + name + " in Sources */ = {isa = PBXBuildFile; fileRef = " + key('F', i) + " /* " + name +
             " */; };\n";
    }
    s += "/* End PBXBuildFile section */\n\n/* Begin PBXFileReference section */\n";
    for (int i = 0; i < references; ++i) {
        // About one name in three gets a hyphen, so the names are not all of one form.
        std::string name = (random() % 3 ? "File" : "File-") + std::to_string(i) + "." + exts[i % 5];
        s += "\t\t" + key('F', i) + " /* " + name + " */ = {isa = PBXFileReference; lastKnownFileType = " + types[i % 5] +
             "; path = \"" + name + "\"; sourceTree = \"<group>\"; };\n";
    }
    s += "/* End PBXFileReference section */\n\n/* Begin PBXGroup section */\n";
    // The root group takes the number after the last ordinary one: with 500 groups those are 0 to
    // 499 and the root is 500. The project's mainGroup further down has to use the same key.
    s += "\t\t" + key('G', groups) + " = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n";
    for (int g = 0; g < groups; ++g) s += "\t\t\t\t" + key('G', g) + " /* Group " + std::to_string(g) + " */,\n";
    s += "\t\t\t);\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    for (int g = 0; g < groups; ++g) {
        s += "\t\t" + key('G', g) + " /* Group " + std::to_string(g) + " */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n";
        // Steps by the number of groups, so each file lands in exactly one group. Group 3 gets
        // files 3, 503, 1003 and so on, 40 in all at the default counts.
        for (int i = g; i < references; i += groups) s += "\t\t\t\t" + key('F', i) + " /* File */,\n";
        s += "\t\t\t);\n\t\t\tpath = \"Group " + std::to_string(g) + "\";\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    }
    s += "/* End PBXGroup section */\n\n/* Begin PBXNativeTarget section */\n";
    for (int t = 0; t < targets; ++t)
        s += "\t\t" + key('T', t) + " /* T" + std::to_string(t) + " */ = {\n\t\t\tisa = PBXNativeTarget;\n\t\t\tbuildConfigurationList = " +
             key('L', t) + ";\n\t\t\tbuildPhases = (\n\t\t\t\t" + key('S', t) + " /* Sources */,\n\t\t\t);\n\t\t\tname = T" +
             std::to_string(t) + ";\n\t\t\tproductType = \"com.apple.product-type.application\";\n\t\t};\n";
    s += "/* End PBXNativeTarget section */\n\n/* Begin PBXProject section */\n";
    s += "\t\t" + key('P', 0) + " /* Project object */ = {\n\t\t\tisa = PBXProject;\n\t\t\tmainGroup = " + key('G', groups) +
         ";\n\t\t\ttargets = (\n";
    for (int t = 0; t < targets; ++t) s += "\t\t\t\t" + key('T', t) + " /* T" + std::to_string(t) + " */,\n";
    s += "\t\t\t);\n\t\t};\n/* End PBXProject section */\n\n/* Begin PBXSourcesBuildPhase section */\n";
    for (int t = 0; t < targets; ++t) {
        s += "\t\t" + key('S', t) + " /* Sources */ = {\n\t\t\tisa = PBXSourcesBuildPhase;\n\t\t\tfiles = (\n";
        // The same stride over the targets: target 3 compiles build files 3, 13, 23 and so on,
        // 2,000 at the default counts.
        for (int i = t; i < references; i += targets) s += "\t\t\t\t" + key('B', i) + " /* File in Sources */,\n";
        s += "\t\t\t);\n\t\t};\n";
    }
    s += "/* End PBXSourcesBuildPhase section */\n\n/* Begin XCBuildConfiguration section */\n";
    for (int t = 0; t < targets; ++t)
        s += "\t\t" + key('C', t) + " /* Release */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbuildSettings = {\n"
             "\t\t\t\tINFOPLIST_FILE = \"T/Info.plist\";\n\t\t\t\tLD_RUNPATH_SEARCH_PATHS = (\n\t\t\t\t\t\"$(inherited)\",\n"
             "\t\t\t\t\t\"@executable_path/Frameworks\",\n\t\t\t\t);\n\t\t\t\tSWIFT_VERSION = 5.0;\n\t\t\t};\n\t\t\tname = Release;\n\t\t};\n";
    s += "/* End XCBuildConfiguration section */\n\n/* Begin XCConfigurationList section */\n";
    for (int t = 0; t < targets; ++t)
        s += "\t\t" + key('L', t) + " = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t\t" + key('C', t) +
             " /* Release */,\n\t\t\t);\n\t\t\tdefaultConfigurationName = Release;\n\t\t};\n";
    s += "/* End XCConfigurationList section */\n\t};\n\trootObject = " + key('P', 0) + " /* Project object */;\n}\n";
    return s;
}

const std::string& bytes() {
    static const std::string text = generate();
    return text;
}

// The reference: the same grammar into plain values, nothing kept of the layout.
struct Plain {
    // The type contains itself only through vectors, which may be declared while Plain is still
    // incomplete. Dictionaries stay lists of pairs in file order, without lookup or a check for
    // repeated keys.
    std::variant<std::string, std::vector<Plain>, std::vector<std::pair<std::string, Plain>>> v;
};

// Descends through the text with a single position that only its own methods move. It expects
// well-formed input such as generate() writes, and does not report errors.
class BareParser {
public:
    explicit BareParser(const std::string& s) : s_(s) {}
    Plain parse() {
        // The file opens with a comment line, which has to be passed before the first brace.
        skip();
        return value();
    }

private:
    void skip() {
        // Loops because white space and comments may follow one another in any order; it returns
        // at the first character that belongs to neither.
        for (;;) {
            while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            if (s_.compare(pos_, 2, "/*") == 0) {
                pos_ = s_.find("*/", pos_ + 2) + 2;
            } else if (s_.compare(pos_, 2, "//") == 0) {
                pos_ = s_.find('\n', pos_) + 1;
            } else {
                return;
            }
        }
    }
    std::string string() {
        std::string out;
        if (s_[pos_] == '"') {
            ++pos_;
            while (s_[pos_] != '"') {
                // The backslash is dropped and the character after it is taken as it stands, so an
                // escaped quote does not end the string.
                if (s_[pos_] == '\\') ++pos_;
                out += s_[pos_++];
            }
            ++pos_;
        } else {
            // An unquoted word may contain a slash, so it is the blank generate() puts before each
            // comment that ends the word there.
            std::size_t start = pos_;
            while (std::isalnum(static_cast<unsigned char>(s_[pos_])) || std::strchr("_$+/:.-", s_[pos_])) ++pos_;
            out.assign(s_, start, pos_ - start);
        }
        return out;
    }
    Plain value() {
        Plain p;
        if (s_[pos_] == '{') {
            ++pos_;
            std::vector<std::pair<std::string, Plain>> entries;
            // Each round reads key, equals sign, value and semicolon. The skips in between also
            // pass the comments Xcode puts after identifiers, as in a key followed by its file
            // name and then the equals sign.
            for (skip(); s_[pos_] != '}'; skip()) {
                std::string k = string();
                skip();
                ++pos_;  // =
                skip();
                Plain v = value();
                skip();
                ++pos_;  // ;
                entries.emplace_back(std::move(k), std::move(v));
            }
            ++pos_;
            p.v = std::move(entries);
        } else if (s_[pos_] == '(') {
            ++pos_;
            std::vector<Plain> items;
            for (skip(); s_[pos_] != ')'; skip()) {
                items.push_back(value());
                skip();
                // The last element is followed by a comma too. After it the loop's skip reaches
                // the closing bracket and the list ends without an empty element.
                if (s_[pos_] == ',') ++pos_;
            }
            ++pos_;
            p.v = std::move(items);
        } else {
            p.v = string();
        }
        return p;
    }
    // Held by reference, so the text has to outlive the parser; the benchmark passes the static
    // one.
    const std::string& s_;
    std::size_t pos_ = 0;
};

void BM_BareParse(benchmark::State& state) {
    for (auto _ : state) {
        BareParser parser(bytes());
        Plain p = parser.parse();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = PbxDocument::parse(bytes());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_WriteUnedited(benchmark::State& state) {
    // Parsed once outside the loop, so only the writing is timed.
    auto doc = PbxDocument::parse(bytes());
    for (auto _ : state) {
        std::string out = doc->serialize();
        benchmark::DoNotOptimize(out);
    }
    // Compared after the loop, which keeps the check out of the timing. A difference marks the
    // benchmark as failed, with the broken expectation as its message.
    if (doc->serialize() != bytes()) state.SkipWithError("the unedited file writes back byte for byte");
}
BENCHMARK(BM_WriteUnedited)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The library expects the program name first, so it is put in before the remaining arguments
    // are sorted.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The number starts after the 13 characters of the flag. Values below 10, and text that is
        // not a number, become 10, which still leaves each of the 10 targets one file.
        if (a.rfind("--references=", 0) == 0)
            references = std::max(10, std::atoi(argv[i] + 13));
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    (void)bytes();  // generated before any timing
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Read", "BM_BareParse", "PbxDocument::parse / bare parse into plain values; target <= 2");
    reporter.printRatio("BM_WriteUnedited", "BM_BareParse", "serialize unedited / bare parse; target <= 1.5");
    benchmark::Shutdown();
    return 0;
}
