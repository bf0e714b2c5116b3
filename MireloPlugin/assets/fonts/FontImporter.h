#pragma once
// Whether a font file is installed in the user's workspace: a target holds it when the file is
// one of its resources (present on disk) and its Info.plist lists the name under "UIAppFonts".
// Also the list of fonts iOS itself provides, which never need a file.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Bundle.h"
#include "ibarchive/xcodeproject/XcodeProjectExtensions.h"
#include "ibarchive/xcodeproject/XcodeProjectHost.h"
#include "model/Brandbook.h"

namespace mirelo {

// Flags of one font file in one target; installed when both are set.
enum FontInstallation : unsigned { kFontInstalledNone = 0, kFontInInfoPlist = 1, kFontInResources = 2 };
inline constexpr unsigned kFontInstalled = kFontInInfoPlist | kFontInResources;

// What the import coordinator learns of one brand font: imported only when absent.
struct FontPresence {
    struct PresentIn {
        std::vector<XCTargetPtr> targets;
        // What the targets read from: kept with them, so they stay readable after the answer.
        std::vector<XCProjectPtr> projects;
    };
    struct Absent {};
    struct System {};
    struct NoFileName {};
    std::variant<PresentIn, Absent, System, NoFileName> answer;
};

// True at the first resource named `fileName` (case counts; either Unicode form) whose file exists on disk.
bool hasResourceFile(const std::vector<XCSourceFilePtr>& resources, const std::string& fileName);
// Which configuration's Info.plist is read: the default one, else the first listed.
unsigned fontInstallation(const std::string& fileName, const XCTarget& target);
// The targets, in order, that hold the file with both flags.
std::vector<XCTargetPtr> installedTargets(const std::vector<XCTargetPtr>& targets, const std::string& fileName);

// PostScript names of the fonts iOS provides, from the application's resource "ios_fonts", one a
// line. Built once per process; a missing resource or one that is no UTF-8 text gives none.
const std::vector<std::string>& iosSystemFontNames();
// The list as read from one bundle (what iosSystemFontNames reads from the application's own).
std::vector<std::string> iosFontNamesInBundle(const plat::Bundle& bundle);

// presence over given projects and a given system list (FontImporter::presence uses the
// workspace's projects and iosSystemFontNames).
FontPresence fontPresence(const MireloProjectBrandFont& font, const std::vector<XCProjectPtr>& projects,
                          const std::vector<std::string>& systemFontNames);

}  // namespace mirelo
