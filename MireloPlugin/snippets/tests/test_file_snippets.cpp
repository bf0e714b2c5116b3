// The ready-made helper files: names in a project, paths among the resources, their text coloured,
// and the shipped files read by the independent syntax checkers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HighlightFixtures.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "snippets/FileSnippetProvider.h"
#include "testing/TestSupport.h"

namespace mirelo {
namespace {

const SnippetLanguage kFileLanguages[] = {SnippetLanguage::swift, SnippetLanguage::swift3,
                                          SnippetLanguage::objC};

class FileSnippets : public testing::Test {
protected:
    void SetUp() override {
        // The application's bundle, as the helper provider finds it once per process.
        plat::Bundle::setMain(plat::Bundle::open(orvtest::bundleDir()));
        folder_ = plat::fs::makeTemporaryDirectory("file-snippets");
        std::filesystem::create_directories(folder_ + "/Contents/Resources");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void writeResource(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ + "/Contents/Resources/" + name, std::ios::binary) << bytes;
    }
    FileSnippetProvider provider(const std::string& resourceName = "Helpers") {
        return FileSnippetProvider("Helpers+Kit", resourceName, plat::Bundle::open(folder_));
    }
    std::string folder_;
};

TEST_F(FileSnippets, NamesInTheProjectFollowTheLanguage) {
    CALayerExtensionSnippetProvider helper;
    EXPECT_EQ(helper.fileName(SnippetLanguage::swift), "CALayer+Extensions.swift");
    EXPECT_EQ(helper.fileName(SnippetLanguage::swift3), "CALayer+Extensions.swift");
    EXPECT_EQ(helper.fileName(SnippetLanguage::objC), "CALayer+Extensions.m");
    EXPECT_EQ(helper.fileName(SnippetLanguage::css), "CALayer+Extensions.css");
    // No CSS file exists or is asked for: no path, an empty snippet, no stop.
    EXPECT_EQ(helper.path(SnippetLanguage::css), "");
    EXPECT_EQ(helper.snippet(SnippetLanguage::css).length(), 0u);
}

TEST_F(FileSnippets, AFileIsShownColouredByItsLanguage) {
    const std::string code = "import UIKit // Setup 2";
    writeResource("Helpers.swift3.txt", code);
    auto files = provider();
    EXPECT_EQ(files.path(SnippetLanguage::swift3), folder_ + "/Contents/Resources/Helpers.swift3.txt");
    EXPECT_EQ(files.snippet(SnippetLanguage::swift3),
              Swift3SyntaxHighlighter().highlight(code, std::vector<std::string>{}));
}

TEST_F(FileSnippets, MissingUnreadableOrNonUTF8FilesShowAnEmptyText) {
    writeResource("Helpers.swift.txt", "let a = \"\xC3\x28\"");  // an ill-formed UTF-8 sequence
    std::filesystem::create_directories(folder_ +
                                        "/Contents/Resources/Helpers.m.txt");  // a folder, not a file
    auto files = provider();
    EXPECT_NE(files.path(SnippetLanguage::swift), "");
    EXPECT_EQ(files.snippet(SnippetLanguage::swift).length(), 0u);
    EXPECT_EQ(files.snippet(SnippetLanguage::objC).length(), 0u);
    // Missing: no path, so the snippet window cannot add the file.
    EXPECT_EQ(files.path(SnippetLanguage::swift3), "");
    EXPECT_EQ(files.snippet(SnippetLanguage::swift3).length(), 0u);
    // A resource name that is no single path component reaches nothing outside the resources.
    writeResource("../Escape.swift.txt", "let a = 1");
    EXPECT_EQ(provider("../Escape").path(SnippetLanguage::swift), "");
    // With no bundle at all every language is empty.
    FileSnippetProvider none("Helpers", "Helpers", nullptr);
    for (auto language : kFileLanguages) EXPECT_EQ(none.snippet(language).length(), 0u);
}

TEST_F(FileSnippets, TheShippedHelperFilesAreWholeAndPassTheSyntaxCheckers) {
    CALayerExtensionSnippetProvider helper;
    const std::string checker = orvtest::buildDir() + "/tests/swift_syntax";
    ASSERT_TRUE(std::filesystem::exists(checker)) << "the Swift grammar was not built (scripts/setup)";
    // "#import <UIKit/UIKit.h>" finds the stubs.
    std::filesystem::create_directories(folder_ + "/include/UIKit");
    const std::string stubs = orvtest::sourceDir() + "/testing/objc-syntax/";
    std::ofstream(folder_ + "/include/UIKit/UIKit.h")
        << "#include \"" << stubs << "UIKitStub.h\"\n#include \"" << stubs << "DrawingStub.h\"\n";
    for (auto language : kFileLanguages) {
        SCOPED_TRACE(caseName(language));
        std::string path = helper.path(language);
        ASSERT_NE(path, "");
        auto text = plat::fs::readText(path);
        ASSERT_TRUE(text);
        auto snippet = helper.snippet(language);
        EXPECT_EQ(snippet.string(), *text);
        EXPECT_EQ(highlight_fixtures::colourLetters(snippet).find('?'), std::string::npos);
        std::string copy = folder_ + "/" + helper.fileName(language);
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        auto result = language == SnippetLanguage::objC
                          ? plat::runProcess("/usr/bin/clang", {"-fsyntax-only", "-x", "objective-c", "-Wall",
                                                                "-Werror", "-I", folder_ + "/include", copy})
                          : plat::runProcess(checker, {copy});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitStatus, 0) << result->errorOutput;
    }
}

}  // namespace
}  // namespace mirelo
