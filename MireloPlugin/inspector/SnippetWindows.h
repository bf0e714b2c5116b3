#pragma once
// What the panels that offer a snippet file share: the Swift version the user's Xcode project is
// built with, the snippet language that follows from it, and the snippet-to-file window.
#include <memory>
#include <optional>

#include "ibarchive/xcodeproject/FileSnippetViewController.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "snippets/SnippetLanguage.h"
#include "snippets/SnippetProviders.h"

namespace mirelo {

// The largest "SWIFT_VERSION" written in any build configuration of any target of the window's
// first project, read as a whole decimal number ("4.2", "5.0" and "3" read, "Swift 4" does not);
// nothing without a project, when it cannot be read or has no such setting.
std::optional<double> projectSwiftVersion(const std::shared_ptr<ORVIDEService>& ideService);

// The helper files' language: Obj-C under that code notation (the project is not read); else
// Swift 3 unless the project is built with a Swift older than 3.0, which takes the Swift 2 file.
// Without a plugin, or a project that gives no version, Swift 3.
SnippetLanguage snippetLanguageForProject(const std::shared_ptr<XcodeProjectPlugin>& plugin);

// The snippet window's controller from the "ORVInspector" storyboard, set up and not yet shown
// (runModal shows it): `language` swift3 when none is given, the plugin held weakly.
std::shared_ptr<FileSnippetViewController> makeSnippetWindow(
    std::shared_ptr<SnippetProviderProtocol> provider, std::optional<SnippetLanguage> language,
    bool enableLanguageChooser, const std::shared_ptr<XcodeProjectPlugin>& plugin);

// The border and shadow panels' snippet: the "CALayer+Extensions" helper file in the project's
// language, which the user may change and add to the project. Made, then shown modally by the
// second.
std::shared_ptr<FileSnippetViewController> makeLayerExtensionsSnippetWindow(
    const std::shared_ptr<XcodeProjectPlugin>& plugin);
void showLayerExtensionsSnippet(const std::shared_ptr<XcodeProjectPlugin>& plugin);

}  // namespace mirelo
