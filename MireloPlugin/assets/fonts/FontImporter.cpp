/*
 * Answers whether a brand font still has to be brought into the user's projects. For one target,
 * two independent checks each set a flag, and only a target with both flags counts as holding the
 * file. fontPresence gathers the targets of all the given projects, filters them by that rule, and
 * falls back to the system font list when no target holds the file. The presence method feeds it
 * the workspace's projects and the list that is read once per process.
 */
#include "assets/fonts/FontImporter.h"

#include <algorithm>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/Text.h"

namespace mirelo {

bool hasResourceFile(const std::vector<XCSourceFilePtr>& resources, const std::string& fileName) {
    for (const auto& file : resources) {
        // One name whatever its Unicode form: the project may list "Café.ttf" decomposed.
        if (!file || !file->name() || !plat::text::canonicallyEqual(*file->name(), fileName)) continue;
        // A matching entry whose file is gone does not end the search, so a later entry of the
        // same name can still answer true.
        if (auto path = fullPath(*file); path && plat::fs::exists(*path)) return true;
    }
    return false;
}

unsigned fontInstallation(const std::string& fileName, const XCTarget& target) {
    unsigned flags = kFontInstalledNone;
    if (auto resources = target.resources(); resources && hasResourceFile(*resources, fileName))
        flags |= kFontInResources;
    auto configuration = target.defaultBuildConfiguration();
    if (!configuration) {
        auto all = target.buildConfigurations();
        if (all.empty()) return flags;
        configuration = all.front().second;
    }
    // Checked again, because the pair taken from the list may itself hold a null configuration.
    if (!configuration) return flags;
    auto plist = infoPlistFilePath(*configuration);
    // From here on an early return keeps what the resources check found: a target with the file
    // but no readable plist answers 2, not the 3 that means installed.
    if (!plist || !plat::fs::exists(*plist)) return flags;
    // Read as the platform reads it: any encoding or form, integers up to 2^64-1.
    auto bytes = plat::fs::readRegularFile(*plist, plat::plist::kMaxStoredFileBytes);
    if (!bytes) return flags;
    auto names = plat::plist::stringsUnder(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "UIAppFonts");
    if (names && std::any_of(names->begin(), names->end(),
                             [&](const std::string& name) { return plat::text::canonicallyEqual(name, fileName); }))
        flags |= kFontInInfoPlist;
    return flags;
}

std::vector<XCTargetPtr> installedTargets(const std::vector<XCTargetPtr>& targets, const std::string& fileName) {
    std::vector<XCTargetPtr> out;
    for (const auto& target : targets)
        if (target && fontInstallation(fileName, *target) == kFontInstalled) out.push_back(target);
    return out;
}

std::vector<std::string> iosFontNamesInBundle(const plat::Bundle& bundle) {
    std::vector<std::string> names;
    auto path = bundle.pathForResource("ios_fonts", "");
    if (!path) return names;
    auto bytes = plat::fs::readFile(*path);
    if (!bytes) return names;
    std::string text(bytes->begin(), bytes->end());
    // Text only: bytes that are no UTF-8 do not survive the round trip.
    if (plat::text::fromUTF16(plat::text::toUTF16(text)) != text) return names;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        // "A\nB" gives the two names A and B; the last piece has no newline after it and ends the
        // loop.
        names.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

const std::vector<std::string>& iosSystemFontNames() {
    static plat::OnceFlag flag;
    static std::vector<std::string> names;
    plat::once(flag, [] {
        if (auto bundle = plat::Bundle::main()) names = iosFontNamesInBundle(*bundle);
    });
    return names;
}

FontPresence fontPresence(const MireloProjectBrandFont& font, const std::vector<XCProjectPtr>& projects,
                          const std::vector<std::string>& systemFontNames) {
    if (!font.fileName) return {FontPresence::NoFileName{}};
    std::vector<XCTargetPtr> targets;
    for (const auto& project : projects) {
        if (!project) continue;
        auto own = project->targets();
        targets.insert(targets.end(), own.begin(), own.end());
    }
    // Installed targets are looked for before the system list, so a font that is both answers
    // PresentIn.
    auto holding = installedTargets(targets, *font.fileName);
    if (!holding.empty()) return {FontPresence::PresentIn{std::move(holding), projects}};
    if (!font.postScriptName) return {FontPresence::Absent{}};
    bool system = std::find(systemFontNames.begin(), systemFontNames.end(), *font.postScriptName) !=
                  systemFontNames.end();
    return system ? FontPresence{FontPresence::System{}} : FontPresence{FontPresence::Absent{}};
}

FontPresence FontImporter::presence(const MireloProjectBrandFont& brandFont) const {
    // Checked before the call below, so that a font without a file name never costs a query for
    // the workspace's projects.
    if (!brandFont.fileName) return {FontPresence::NoFileName{}};
    return fontPresence(brandFont, projects(ideService.get()), iosSystemFontNames());
}

}  // namespace mirelo
