/*
 * Checks the code that turns a color palette into a UIColor extension in Swift or Objective-C. The
 * generator takes its templates from a bundle, makes camel-case names and then valid identifiers,
 * numbers the repeats, fills in the components and can highlight the result. The output is
 * compared as text and also handed to a Swift and an Objective-C checker, where an empty complaint
 * means it was accepted. The last test drives the palette window, so it sets the process-wide main
 * bundle first and puts it back to null at the end.
 */
#include <gtest/gtest.h>

#include "SyntaxCheckers.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "snippets/ColorExtensionGenerator.h"
#include "snippets/ColorExtensionViewController.h"
#include "snippets/SyntaxHighlighter.h"
#include "testing/TestSupport.h"
#include "ui/Pasteboard.h"

namespace mirelo {
namespace {

// Both the name and the hex text are optional so that tests can build incomplete palette entries,
// which the generator has to skip.
ColorItemPtr paletteColor(std::optional<std::string> name, std::optional<std::string> hex) {
    auto color = std::make_shared<ColorItem>();
    color->name = std::move(name);
    color->hex = std::move(hex);
    return color;
}

std::shared_ptr<plat::Bundle> builtBundle() { return plat::Bundle::open(orvtest::bundleDir()); }

std::shared_ptr<ColorExtensionGenerator> shippedGenerator() { return ColorExtensionGenerator::make(builtBundle()); }

TEST(ColorExtension, NamesPositionsAndComponents) {
    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    plat::LogCapture log;
    // Colors are grouped by name, so the second usable "Brand" comes before "Primary Blue"
    // although it stands later in the palette. Within the group the entry without hex text is
    // dropped and does not count, while "#zz" takes position 1 before it fails. "00ff00" is thus
    // at position 2 and becomes brand2. The leading "#" is optional.
    const std::vector<ColorItemPtr> colors{
        paletteColor("Brand", "#FF0000"),      paletteColor("Primary Blue", "#11223344"),  // eight digits: one number
        paletteColor(std::nullopt, "#FFFFFF"), paletteColor("", "#FFFFFF"),
        paletteColor("Brand", std::nullopt),   paletteColor("Brand", "#zz"),  // logged, its position counts
        paletteColor("Brand", "00ff00"),       paletteColor("DARK gray 2", "#0A0B0C")};
    auto extension = generator->extensionCode(colors, SnippetLanguage::swift3);
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->names, (std::vector<std::string>{"brand", "brand2", "primaryBlue", "darkGray2"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"ERROR: Can't convert #zz to rgb"}));
    const std::string& code = extension->code;
    const auto at = [&code](const std::string& line) { return code.find(line); };
    EXPECT_EQ(code.rfind("extension UIColor {\n", 0), 0u) << code;
    // Red opens the brand group and green follows as brand2, so the first declaration must stand
    // before the green components.
    EXPECT_LT(at("static var brand: UIColor"), at("red: 0/255.0, green: 255/255.0"));
    EXPECT_NE(at("red: 255/255.0, green: 0/255.0, blue: 0/255.0"), std::string::npos) << code;
    // Only the lowest 24 bits of 0x11223344 are used: 0x22 is 34, 0x33 is 51 and 0x44 is 68. The
    // leading 0x11 is ignored and is not read as an alpha value.
    EXPECT_NE(at("red: 34/255.0, green: 51/255.0, blue: 68/255.0"), std::string::npos) << code;
    EXPECT_NE(at("red: 10/255.0, green: 11/255.0, blue: 12/255.0"), std::string::npos) << code;
    EXPECT_EQ(code.substr(code.size() - 3), "\n\n}");

    // Highlighted: the code font, the names plain, "static" and "var" as keywords.
    auto shown = generator->generate(colors, SnippetLanguage::swift3);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->string(), code);
    EXPECT_EQ(shown->attributesAt(shown->string().find("primaryBlue")).foregroundColor, syntaxPlainColor());
    EXPECT_EQ(shown->attributesAt(shown->string().find("var")).foregroundColor, syntaxKeywordColor());
    EXPECT_EQ(shown->attributesAt(0).font, syntaxFont());
}

TEST(ColorExtension, OpeningAndClosingTexts) {
    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    // An empty palette is no failure: the opening and closing texts are still written, with one
    // blank line between them.
    EXPECT_EQ(generator->extensionCode({}, SnippetLanguage::swift)->code, "extension UIColor {\n\n}");
    EXPECT_EQ(generator->extensionCode({}, SnippetLanguage::swift3)->code, "extension UIColor {\n\n}");
    EXPECT_EQ(generator->extensionCode({}, SnippetLanguage::objC)->code, "@implementation UIColor (Additions)\n\n@end");
    plat::LogCapture log;
    // CSS is refused without a log line. The list at the end of this test holds a single message
    // although two calls fail, and that one belongs to the missing template.
    EXPECT_FALSE(generator->generate({paletteColor("Brand", "#FF0000")}, SnippetLanguage::css));
    // A resource without the language's template says so.
    ColorExtensionGenerator partial(plat::Dictionary{{"swift3", plat::Value("x")}, {"obj-c", plat::Value(1)}});
    EXPECT_FALSE(partial.generate({}, SnippetLanguage::objC));
    EXPECT_TRUE(partial.generate({}, SnippetLanguage::swift3));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"ERROR: ColorExtensionGenerator.generateFor:lang:"}));
}

TEST(ColorExtension, CamelCaseAndHexNumbers) {
    // Words are split at spaces only, so "dark-gray" passes unchanged and its dash is left for
    // identifierName to replace. Double spaces add nothing. A leading space acts as an empty first
    // word, which makes "x" a later word and gives "X".
    const std::pair<const char*, const char*> names[] = {
        {"Primary Blue", "primaryBlue"}, {"DARK gray 2", "darkGray2"}, {"dark-gray", "dark-gray"},
        {"a  b", "aB"},                 {"Élan vital", "élanVital"}, {" x", "X"}};
    for (const auto& [name, expected] : names) EXPECT_EQ(camelCase(name), expected) << name;
    // Leading spaces and a 0x prefix are skipped, and reading stops at the first character that is
    // no hex digit, so "12zz" is 0x12. Text without a digit at the start gives no number. Eighteen
    // F digits need 72 bits and end at the largest 64-bit value instead of wrapping around.
    const std::pair<const char*, std::optional<std::uint64_t>> hexes[] = {
        {"FF0000", 0xFF0000},   {"  0x1f", 0x1f},  {"12zz", 0x12},
        {"zz", std::nullopt},   {"", std::nullopt}, {"FFFFFFFFFFFFFFFFFF", UINT64_MAX}};
    for (const auto& [text, expected] : hexes) EXPECT_EQ(scanHexNumber(text), expected) << text;
}

TEST(ColorExtension, ThreeColoursReadByTheSwiftGrammarAndClang) {
    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    const std::vector<ColorItemPtr> colors{paletteColor("Brand", "#FF0000"), paletteColor("Brand", "#00FF00"),
                                           paletteColor("Sky Blue", "#87CEEB")};
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3}) {
        auto code = generator->extensionCode(colors, language);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->names.size(), 3u);
        EXPECT_EQ(syntaxcheck::swiftComplaint(code->code), "") << code->code;
    }
    auto objc = generator->extensionCode(colors, SnippetLanguage::objC);
    ASSERT_TRUE(objc);
    EXPECT_EQ(syntaxcheck::objectiveCComplaint(objc->code), "") << objc->code;
}


// A name numbered for its second colour may be another colour's own name: no identifier is
// declared twice, and the code compiles.
TEST(ColorExtension, ANumberedNameNeverDeclaresAnotherColoursNameTwice) {
    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    // "Brand1" and "brand 1" both turn into brand1 and form a group of their own. The first of
    // them finds brand1 taken by the second "Brand" and becomes brand1_2. The second is at
    // position 1 of its group, so 1 is appended to brand1 and gives brand11.
    const std::vector<ColorItemPtr> colors{paletteColor("Brand", "#FF0000"), paletteColor("Brand", "#00FF00"),
                                           paletteColor("Brand1", "#0000FF"), paletteColor("brand 1", "#00FFFF")};
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto code = generator->extensionCode(colors, language);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->names, (std::vector<std::string>{"brand", "brand1", "brand1_2", "brand11"})) << caseName(language);
        const std::string complaint = language == SnippetLanguage::objC
                                          ? syntaxcheck::objectiveCComplaint(code->code)
                                          : syntaxcheck::swiftComplaint(code->code);
        EXPECT_EQ(complaint, "") << code->code;
    }
}

// Colour names are the design's: they become identifiers only, so that every palette parses and
// declares its colours and nothing else.
TEST(ColorExtension, HostileNamesBecomeIdentifiersAndDeclareOnlyColours) {
    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    // Several of these names hold whole declarations, quotes, braces or line breaks. Others test
    // the remaining rules: a leading digit, a reserved word, a lone dash, accented letters and an
    // emoji.
    const std::vector<ColorItemPtr> colors{
        paletteColor("x: UIColor { return .red }\n static func evil() { exit(0) }\n static var y", "#FF0000"),
        paletteColor("a\"b\\c", "#00FF00"),        paletteColor("dark-gray", "#111111"),
        paletteColor("dark_gray", "#222222"),      paletteColor("2 Tone", "#333333"),
        paletteColor("Default", "#444444"),        paletteColor("-", "#555555"),
        paletteColor("Élan vital", "#666666"),     paletteColor("emoji 😀", "#777777"),
        paletteColor(") -> UIColor {} }\n+ (void)evil { exit(0); }\n+ (UIColor *)z", "#888888")};
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto code = generator->extensionCode(colors, language);
        ASSERT_TRUE(code);
        // "dark-gray" and "dark_gray" name one identifier: its second colour is numbered.
        EXPECT_EQ(code->names.size(), colors.size());
        EXPECT_NE(std::find(code->names.begin(), code->names.end(), "dark_gray1"), code->names.end());
        // "Default" turns into default in camel case, which is a reserved word, and "2 Tone" into
        // 2Tone, which starts with a digit. An underscore in front settles both.
        EXPECT_NE(std::find(code->names.begin(), code->names.end(), "_default"), code->names.end());
        EXPECT_NE(std::find(code->names.begin(), code->names.end(), "_2Tone"), code->names.end());
        EXPECT_NE(std::find(code->names.begin(), code->names.end(), "élanVital"), code->names.end());
        const std::string complaint = language == SnippetLanguage::objC ? syntaxcheck::objectiveCComplaint(code->code)
                                                                        : syntaxcheck::swiftComplaint(code->code);
        EXPECT_EQ(complaint, "") << code->code;
        // Every declaration is one of the template's, one per colour.
        const std::string opening = language == SnippetLanguage::objC    ? "+ (UIColor *)"
                                    : language == SnippetLanguage::swift ? "class func "
                                                                         : "static var ";
        std::size_t declarations = 0;
        // The search resumes one character after the last hit. Identifiers contain no spaces, so a
        // color's name cannot add a hit of its own and the total has to equal the number of
        // colors.
        for (std::size_t at = code->code.find(opening); at != std::string::npos; at = code->code.find(opening, at + 1))
            ++declarations;
        EXPECT_EQ(declarations, colors.size()) << code->code;
        for (const char* foreign : {"func evil", "(void)evil", "exit(0)", "static func"})
            EXPECT_EQ(code->code.find(foreign), std::string::npos) << foreign << "\n" << code->code;
    }
    // Characters that are not allowed become underscores, and a leading digit or a reserved word
    // gets an underscore in front. A lone dash would leave just an underscore, so a fixed word is
    // added. Accented letters are valid in identifiers and are kept.
    const std::pair<const char*, const char*> identifiers[] = {
        {"primaryBlue", "primaryBlue"}, {"dark-gray", "dark_gray"}, {"2tone", "_2tone"},
        {"class", "_class"},            {"-", "_color"},               {"grüße", "grüße"},
        {"id", "_id"},                  {"YES", "_YES"}};
    for (const auto& [name, expected] : identifiers) EXPECT_EQ(identifierName(name), expected) << name;
    // A long name is cut at a character's end.
    const std::string cut = identifierName(std::string(63, 'a') + "\u00e9\u00e9");
    EXPECT_EQ(cut, std::string(63, 'a'));
}

// Every keyword of Swift, C and Objective-C, and the compilers' own names, as a colour's name:
// each becomes an identifier that is none of them, and the code parses in every language.
TEST(ColorExtension, EveryKeywordOfTheThreeLanguagesBecomesAnIdentifierTheReadersAccept) {
    const std::vector<std::string> keywords{
        "associatedtype", "borrowing", "class", "consuming", "deinit", "enum", "extension", "fileprivate", "func",
        "import", "init", "inout", "internal", "let", "nonisolated", "open", "operator", "private",
        "precedencegroup", "protocol", "public", "rethrows", "static", "struct", "subscript", "typealias", "var",
        "break", "case", "catch", "continue", "default", "defer", "do", "else", "fallthrough", "for", "guard", "if",
        "in", "repeat", "return", "throw", "switch", "where", "while", "Any", "as", "await", "false", "is", "nil",
        "self", "Self", "super", "throws", "true", "try", "actor", "any", "associativity", "async", "convenience",
        "didSet", "dynamic", "final", "get", "indirect", "infix", "lazy", "left", "mutating", "none", "nonmutating",
        "optional", "override", "package", "postfix", "precedence", "prefix", "Protocol", "required", "right", "set",
        "some", "Type", "unowned", "weak", "willSet", "alignas", "alignof", "auto", "bool", "char", "const",
        "constexpr", "double", "extern", "float", "goto", "inline", "int", "long", "nullptr", "register", "restrict",
        "short", "signed", "sizeof", "static_assert", "thread_local", "typedef", "typeof", "typeof_unqual", "union",
        "unsigned", "void", "volatile", "asm", "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex",
        "_Decimal128", "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Pragma",
        "_Static_assert", "_Thread_local", "_Nonnull", "_Nullable", "_Null_unspecified", "BOOL", "Class", "IMP",
        "NO", "NULL", "Nil", "SEL", "YES", "TRUE", "FALSE", "_cmd", "id", "instancetype", "bycopy", "byref",
        "oneway", "out", "nonnull", "nullable", "null_unspecified", "null_resettable", "__strong", "__weak",
        "__unsafe_unretained", "__autoreleasing", "__block", "__bridge", "__kindof", "__covariant", "__asm__",
        "__typeof__", "__attribute__", "__extension__", "__inline", "__restrict", "__thread", "__int128",
        "__real__", "__imag__", "__func__", "__LINE__", "__FILE__", "__COUNTER__", "__OBJC__", "__builtin_trap",
        "__has_include", "__is_identifier"};
    for (const auto& keyword : keywords) {
        const std::string made = identifierName(keyword);
        EXPECT_NE(made, keyword);
        // The result is compared with the whole list and not just with its own input, because
        // putting an underscore in front of one keyword can produce another one.
        EXPECT_EQ(std::find(keywords.begin(), keywords.end(), made), keywords.end()) << keyword << " gave " << made;
    }
    // The dash becomes an underscore and gives _Bool, a C keyword. One more underscore would give
    // a name starting with two, which belongs to the compilers, so the result has three.
    EXPECT_EQ(identifierName("-Bool"), "___Bool");
    EXPECT_EQ(identifierName("___strong"), "___strong") << "three underscores are no compiler's";

    auto generator = shippedGenerator();
    ASSERT_TRUE(generator);
    // As they are and through the palette's camel case ("-Bool" and "__ strong" too).
    std::vector<ColorItemPtr> colors;
    for (const auto& keyword : keywords) colors.push_back(paletteColor(keyword, "#102030"));
    // These names become reserved words only after the name steps have run. "- Alignas" is joined
    // to "-Alignas" in camel case, and replacing the dash then gives _Alignas. The reserved-word
    // check therefore has to come after the replacement.
    for (const char* name : {"-Bool", "__ strong", "- Alignas", "_ _weak", "-_Nullable"})
        colors.push_back(paletteColor(std::string(name), "#102030"));
    for (auto language : {SnippetLanguage::swift, SnippetLanguage::swift3, SnippetLanguage::objC}) {
        auto code = generator->extensionCode(colors, language);
        ASSERT_TRUE(code);
        // Camel case makes some keywords equal, such as "Any" and "any", so numbering is at work
        // here too. The count shows that none of them is dropped.
        EXPECT_EQ(code->names.size(), colors.size());
        for (const auto& name : code->names)
            EXPECT_EQ(std::find(keywords.begin(), keywords.end(), name), keywords.end()) << name;
        const std::string complaint = language == SnippetLanguage::objC ? syntaxcheck::objectiveCComplaint(code->code)
                                                                        : syntaxcheck::swiftComplaint(code->code);
        EXPECT_EQ(complaint, "") << caseName(language);
    }
}

TEST(ColorExtension, TemplateResourceAsPlistlibReadsIt) {
    // The key set must match exactly, so an added or missing language fails as well. A failed
    // assert keeps "ok" from being printed, and its traceback arrives in errorOutput, which the
    // expectation below shows.
    const char* check =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert set(d) == {'swift2', 'swift3', 'obj-c', 'css'}, d.keys()\n"
        "for key, text in d.items():\n"
        "    assert isinstance(text, str), key\n"
        "    for name in ('{{name}}', '{{red}}', '{{green}}', '{{blue}}'): assert name in text, (key, name)\n"
        "print('ok')\n";
    auto result = plat::runProcess("/usr/bin/python3",
                                   {"-c", check, orvtest::bundleDir() + "/Contents/Resources/color_template.plist"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output, "ok\n") << result->errorOutput;
}

TEST(ColorPaletteWindow, OpensOnSwift3AndSwitchesLanguage) {
    plat::Bundle::setMain(builtBundle());
    // An unknown layout name yields no window instead of one with missing controls.
    EXPECT_FALSE(ColorExtensionViewController::make("NoSuchLayout", {}));
    const std::vector<ColorItemPtr> colors{paletteColor("Brand", "#FF0000")};
    auto window = ColorExtensionViewController::make(ColorExtensionViewController::kNibName, colors);
    ASSERT_TRUE(window);
    window->prepare();
    auto popUp = window->languagePopUpButton.lock();
    // The menu has no CSS item, in line with the generator refusing that language. Index 1 is
    // therefore Swift 3/4, the language the window opens with.
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string>{"Swift 2.3", "Swift 3/4", "Obj-C"}));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_EQ(window->extensionTextView->textStorage(), *shippedGenerator()->generate(colors, SnippetLanguage::swift3));

    // Choosing an item runs the control's action, so the text view is filled again without a
    // further call.
    popUp->performSelectItem(2);
    EXPECT_EQ(window->extensionTextView->string(), shippedGenerator()->extensionCode(colors, SnippetLanguage::objC)->code);
    // The copy takes the text as shown, in the language chosen last.
    window->actionCopy(nullptr);
    EXPECT_EQ(plat::Pasteboard::general()->stringForType(), window->extensionTextView->string());

    // Failures are logged and leave the text as it was.
    plat::LogCapture log;
    const std::string before = window->extensionTextView->string();
    // A sender that is not the pop-up gives the first of the three messages. The other two come
    // from the selection below, once the main bundle has no templates.
    window->selectLanguage(nullptr);
    // The generator is made again from the main bundle when the language changes, so swapping in
    // an empty bundle is enough to make the next choice fail.
    plat::Bundle::setMain(plat::Bundle::withInfo({}));
    popUp->performSelectItem(0);
    EXPECT_EQ(window->extensionTextView->string(), before);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"ColorExtensionViewController ERROR: actionSelectLanguage",
                                                        "ColorExtensionViewController ERROR: can't initialize ColorExtensionGenerator",
                                                        "ColorExtensionViewController ERROR: can't generate code"}));
    // The main bundle is shared by the whole process, and later tests must not find the empty one.
    plat::Bundle::setMain(nullptr);
}

}  // namespace
}  // namespace mirelo
