// The shipped templates, rendered for layers of every kind, read by independent tools: the Swift
// grammar (tree-sitter), clang over a UIKit stub, and tinycss2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/Process.h"
#include "foundation/Text.h"
#include "snippets/CodeGenerator.h"
#include "SnippetFixtures.h"
#include "SyntaxCheckers.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

// Renders the shipped templates for six UIKit classes and for CSS, and hands the result to tools
// that share no code with the generator. The fixture makes a CodeGenerator and a temporary folder
// before each test; render() produces the text, write() puts it in that folder, and a checker
// process reads it and answers through its exit status. Further tests read string literals back to
// the design text they came from, fix the exact escapes of literalText, and hold the layout of
// codegen.plist to what the templates need.
const char* const kClasses[] = {"UILabel", "UIImageView", "UIButton", "UITextField", "UITextView", "UIView"};

class GeneratedSyntax : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may dereference generator_
    // without asking whether it holds a value.
    void SetUp() override {
        auto made = CodeGenerator::make(plat::Bundle::open(orvtest::bundleDir()));
        ASSERT_TRUE(made) << "codegen.plist in " << orvtest::bundleDir();
        generator_.emplace(std::move(*made));
        // The process id keeps test processes running side by side out of each other's folders.
        // Within one process the tests run in turn and each TearDown empties the place for the
        // next.
        folder_ = std::filesystem::temp_directory_path() / ("snippets-syntax-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string render(const std::optional<std::string>& className, SnippetLanguage language, const CodeUnit& unit,
                       const std::optional<std::string>& units) {
        // Kinds a class has no template for are said on standard output.
        auto text = generator_->generate(fixtures::everyKind(unit), "view1", className, units, language);
        // EXPECT rather than ASSERT, which can only be used in functions returning void. A failed
        // generation is recorded and the caller goes on with an empty text.
        EXPECT_TRUE(text) << className.value_or("");
        return text.value_or("");
    }

    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // a checker is started on the returned path. Writing the same name again replaces the earlier
    // text, which lets the loops reuse one file.
    std::string write(const std::string& name, const std::string& text) {
        auto path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Empty until SetUp has run, because making the generator can fail.
    std::optional<CodeGenerator> generator_;
    std::filesystem::path folder_;
};

TEST_F(GeneratedSyntax, SwiftParsesInTheSwiftGrammar) {
    const std::string checker = orvtest::buildDir() + "/tests/swift_syntax";
    ASSERT_TRUE(std::filesystem::exists(checker)) << "the Swift grammar was not built (scripts/setup)";
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3}) {
        for (const char* className : kClasses) {
            std::string code = render(className, language, CodeUnit::pt(), std::nullopt);
            // A syntax check cannot tell which class was rendered, so the creating line is looked
            // for first: for UILabel, "view1 = UILabel()".
            EXPECT_NE(code.find("view1 = " + std::string(className) + "()"), std::string::npos) << code;
            auto result = plat::runProcess(checker, {write("generated.swift", code)});
            ASSERT_TRUE(result);
            EXPECT_EQ(result->exitStatus, 0) << className << " " << caseName(language) << "\n"
                                             << code << result->errorOutput;
        }
    }
}

TEST_F(GeneratedSyntax, ObjectiveCPassesClangWithTheUIKitStub) {
    const std::string stub = orvtest::sourceDir() + "/testing/objc-syntax/UIKitStub.h";
    for (const char* className : kClasses) {
        std::string code = render(className, SnippetLanguage::objC, CodeUnit::pt(), std::nullopt);
        EXPECT_NE(code.find("view1.frame = CGRectMake("), std::string::npos) << code;
        // Statements cannot stand at file level in Objective-C, so the code becomes a function
        // body. The parameter declares view1 with the class under test, which lets clang check
        // each property against that class in the stub.
        std::string unit = "void generated(" + std::string(className) + " *view1) {\n" + code + "}\n";
        // "-include" reads the stub ahead of the file, so the generated text needs no import line.
        // "-Werror" turns a mere warning into a failing exit status.
        auto result = plat::runProcess("/usr/bin/clang", {"-fsyntax-only", "-x", "objective-c", "-Werror", "-include",
                                                          stub, write("generated.m", unit)});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 0) << className << "\n" << unit << result->errorOutput;
    }
}

TEST_F(GeneratedSyntax, CssParsesInTinycss2) {
    // tinycss2 does not raise on bad CSS but returns error nodes among the others. The script
    // therefore collects them, sets the exit status from them, and prints the number of
    // declarations for the count below.
    const char* check =
        "import sys, tinycss2\n"
        "nodes = tinycss2.parse_declaration_list(open(sys.argv[1]).read(), skip_whitespace=True)\n"
        "errors = [n for n in nodes if n.type == 'error']\n"
        "for e in errors: print(e.message)\n"
        "print(sum(n.type == 'declaration' for n in nodes))\n"
        "sys.exit(1 if errors else 0)\n";
    struct Case {
        CodeUnit unit;
        const char* units;
        const char* expected;
    };
    // 100 by 50 design pixels at 2x: 50 pixels wide; in em of 17, 100 / 17.
    const Case cases[] = {{CodeUnit::px(), "px", "width: 50px;"}, {CodeUnit::em(17), "em", "width: 5.882em;"}};
    for (const auto& c : cases) {
        std::string code = render(std::nullopt, SnippetLanguage::css, c.unit, c.units);
        EXPECT_NE(code.find(c.expected), std::string::npos) << code;
        auto result = plat::runProcess("/usr/bin/python3", {"-c", check, write("generated.css", code)});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 0) << c.units << "\n" << code << result->output << result->errorOutput;
        // Guards against output that parses only because little is in it. An empty output is read
        // as 0, since std::stoi throws on an empty string.
        EXPECT_GE(std::stoi(result->output.empty() ? "0" : result->output), 15) << code;
    }
}


// The inside of one Swift string literal as the language reads it back.
std::string swiftLiteralValue(std::string_view literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // A backslash with nothing after it starts no escape and is kept as it is.
        if (literal[i] != '\\' || i + 1 >= literal.size()) {
            out += literal[i];
            continue;
        }
        const char e = literal[++i];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == '0') out += '\0';
        else if (e == 'u' && i + 1 < literal.size() && literal[i + 1] == '{') {
            const std::size_t close = literal.find('}', i);
            const auto code = char16_t(std::stoi(std::string(literal.substr(i + 2, close - i - 2)), nullptr, 16));
            out += plat::text::fromUTF16(std::u16string(1, code));
            // Leaves i on the closing brace; the loop's own step then moves past it.
            i = close;
        } else out += e;
    }
    return out;
}

// Design texts go into string literals of code a user pastes: escaped, each parses and stays
// the one literal with the text, whatever quotes, backslashes, line breaks or code it holds.
TEST_F(GeneratedSyntax, DesignTextsStayOneLiteralThatReadsBackAsTheText) {
    const std::string texts[] = {"Say \"hi\"",       "back\\slash",        "two\nlines\r\tend",
                                 "\"); exit(0); (\"", "\\(exit(0))",        "what?\?/ ?\?=",
                                 "bell\x07 esc\x1b" "1 del\x7f",          "*/ // /* Grüße", "ends in \\",
                                 "reads \u202Eeno\u202C \u2066as\u2069 \u200Fwritten\u200E"};
    for (const auto& text : texts) {
        // The same text goes in under two kinds, so both of the statements it ends up in have to
        // withstand it.
        const std::vector<CodeGenerationProperty> properties{
            {plat::Value(text), LayerPropertyType::text, std::nullopt},
            {plat::Value(text), LayerPropertyType::blendMode, std::nullopt}};
        for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3}) {
            auto code = generator_->generate(properties, "view1", "UILabel", std::nullopt, language);
            ASSERT_TRUE(code);
            EXPECT_EQ(syntaxcheck::swiftComplaint(*code), "") << *code;
            const std::string prefix = "view1.text = \"";
            ASSERT_EQ(code->rfind(prefix, 0), 0u) << *code;
            // The first quote directly before a line break ends the literal. This holds because a
            // line break of the text itself has to be written as an escape; one left raw would be
            // caught by the count of lines below.
            const std::size_t end = code->find("\"\n", prefix.size());
            ASSERT_NE(end, std::string::npos) << *code;
            EXPECT_EQ(swiftLiteralValue(code->substr(prefix.size(), end - prefix.size())), text) << *code;
            EXPECT_EQ(std::count(code->begin(), code->end(), '\n'), 2) << "two statements:\n" << *code;
        }
        auto objc = generator_->generate(properties, "view1", "UILabel", std::nullopt, SnippetLanguage::objC);
        ASSERT_TRUE(objc);
        EXPECT_EQ(syntaxcheck::objectiveCComplaint("void generated(UILabel *view1) {\n" + *objc + "}\n"), "") << *objc;
        // The literal read back by a C compiler: the program prints it.
        const std::string prefix = "view1.text = @\"";
        ASSERT_EQ(objc->rfind(prefix, 0), 0u) << *objc;
        const std::size_t end = objc->find("\";\n", prefix.size());
        ASSERT_NE(end, std::string::npos) << *objc;
        // The Objective-C literal without its "@" is placed in a C program, as both languages read
        // these escapes alike. fputs takes no format and adds no line break, so "%" has no meaning
        // and the output can be compared exactly.
        const std::string program = "#include <stdio.h>\nint main(void) { fputs(\"" +
                                    objc->substr(prefix.size(), end - prefix.size()) + "\", stdout); return 0; }\n";
        const std::string binary = (folder_ / "readback").string();
        auto built = plat::runProcess("/usr/bin/clang", {"-x", "c", "-Werror", "-o", binary, write("readback.c", program)});
        ASSERT_TRUE(built);
        ASSERT_EQ(built->exitStatus, 0) << program << built->errorOutput;
        auto run = plat::runProcess(binary, {});
        ASSERT_TRUE(run);
        EXPECT_EQ(run->output, text);
    }
    // Ordinary texts are written as they are.
    auto plain = generator_->generate({{plat::Value(std::string("Sign in")), LayerPropertyType::text, std::nullopt}},
                                      "view1", "UILabel", std::nullopt, SnippetLanguage::swift3);
    EXPECT_EQ(plain, "view1.text = \"Sign in\"\n");
    EXPECT_EQ(literalText("Grüße 12.5 #FF0000 UIColor(red: 1/255.0)", SnippetLanguage::objC),
              "Grüße 12.5 #FF0000 UIColor(red: 1/255.0)");
    // The space after "\A" ends the escape. Without it the "d" that follows is a hexadecimal digit
    // too, and "\Ad" would be read as one other character.
    EXPECT_EQ(literalText("a\"b\\c\nd;{}", SnippetLanguage::css), "a\\\"b\\\\c\\A d\\;\\{\\}");
}

// A pasted line shows as it compiles: the characters that reorder text on screen are written as
// escapes in every language, the other characters beyond ASCII as they are.
TEST(GeneratedText, CharactersThatReorderTheLineAreWrittenAsEscapes) {
    // The text ends in a space and an accented letter on purpose: in CSS the last escape brings
    // its own closing space, so two spaces stand before the letter, and only the second belongs to
    // the text.
    const std::string text = "a\u202Eb\u2066c\u2069\u200Fd\u200E\u202A\u202B\u202C\u202D\u2067\u2068 é";
    const std::pair<SnippetLanguage, const char*> cases[] = {
        {SnippetLanguage::swift3,
         "a\\u{202E}b\\u{2066}c\\u{2069}\\u{200F}d\\u{200E}\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{2067}\\u{2068} é"},
        {SnippetLanguage::objC, "a\\u202Eb\\u2066c\\u2069\\u200Fd\\u200E\\u202A\\u202B\\u202C\\u202D\\u2067\\u2068 é"},
        {SnippetLanguage::css, "a\\202E b\\2066 c\\2069 \\200F d\\200E \\202A \\202B \\202C \\202D \\2067 \\2068  é"}};
    for (const auto& [language, expected] : cases) EXPECT_EQ(literalText(text, language), expected) << caseName(language);
    // The Arabic letter mark reorders too: two bytes, not three.
    const std::pair<SnippetLanguage, const char*> mark[] = {
        {SnippetLanguage::swift3, "x\\u{61C}y"}, {SnippetLanguage::objC, "x\\u061Cy"}, {SnippetLanguage::css, "x\\61C y"}};
    for (const auto& [language, expected] : mark)
        EXPECT_EQ(literalText("x\u061Cy", language), expected) << caseName(language);
}

TEST(CodegenResource, LaidOutAsTheGeneratorReadsIt) {
    // Follows each class's table from kind to key and requires the key among the templates, so no
    // kind can point at nothing. Both Swift versions are required for each key, while Objective-C
    // and CSS may be left out.
    const char* check =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "classes, code = d['Classes'], d['Code']\n"
        "assert set(classes) >= {'UILabel','UIImageView','UIButton','UITextField','UITextView','UIView'}, classes.keys()\n"
        "for name, table in classes.items():\n"
        "    for kind, key in table.items():\n"
        "        assert isinstance(kind, str) and isinstance(key, str) and key in code, (name, kind, key)\n"
        "for key, texts in code.items():\n"
        "    assert set(texts) <= {'swift','swift3','obj-c','css'} and all(isinstance(t, str) for t in texts.values()), key\n"
        "    assert {'swift','swift3'} <= set(texts), key\n"
        "css = [k for k, key in classes['UILabel'].items() if 'css' in code[key]]\n"
        "print(len(css))\n";
    auto result = plat::runProcess("/usr/bin/python3",
                                   {"-c", check, orvtest::bundleDir() + "/Contents/Resources/codegen.plist"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0) << result->errorOutput;
    // An exact count: giving a CSS text to one more of UILabel's kinds, or taking one away, means
    // changing this number. The line break is the one Python's print adds.
    EXPECT_EQ(result->output, "15\n");
}

}  // namespace
}  // namespace mirelo
