#pragma once
// Independent readers of generated code: the Swift grammar (tree-sitter) and clang over the
// UIKit stub. Each gives the reader's complaint, empty when it accepts the code.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Process.h"
#include "testing/TestSupport.h"

namespace mirelo::syntaxcheck {

inline std::string writeCheckedSource(const std::string& name, const std::string& code) {
    const auto folder = std::filesystem::temp_directory_path() / ("snippets-checked-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << code;
    return path.string();
}

inline std::string complaint(const std::optional<plat::ProcessResult>& result) {
    if (!result) return "the checker did not start";
    if (result->exitStatus == 0) return {};
    return "exit " + std::to_string(result->exitStatus) + ": " + result->output + result->errorOutput;
}

// Swift 2 and Swift 3 code alike: the grammar reads both.
inline std::string swiftComplaint(const std::string& code) {
    const std::string checker = orvtest::buildDir() + "/tests/swift_syntax";
    if (!std::filesystem::exists(checker)) return "the Swift grammar was not built (scripts/setup)";
    return complaint(plat::runProcess(checker, {writeCheckedSource("checked.swift", code)}));
}

// A whole Objective-C translation unit, with the UIKit stub included before it and every
// warning an error. `extraStub` names a further header of the same folder.
inline std::string objectiveCComplaint(const std::string& unit, const std::string& extraStub = {}) {
    const std::string folder = orvtest::sourceDir() + "/testing/objc-syntax/";
    std::vector<std::string> args{"-fsyntax-only", "-x", "objective-c", "-Werror", "-include", folder + "UIKitStub.h"};
    if (!extraStub.empty()) args.insert(args.end(), {"-include", folder + extraStub});
    args.push_back(writeCheckedSource("checked.m", unit));
    return complaint(plat::runProcess("/usr/bin/clang", args));
}

}  // namespace mirelo::syntaxcheck
