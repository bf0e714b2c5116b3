#pragma once
// Designs with exported asset files and Xcode projects with asset catalogs, laid out in a
// temporary folder for one test.
#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/import/AssetRecords.h"
#include "foundation/Files.h"
#include "graphics/Image.h"
#include "model/Layer.h"
#include "service/BundleItem.h"
#include "xcodeproj/tests/XcodeFixtures.h"

namespace assettest {

using xcodetest::readAll;
using xcodetest::run;
using xcodetest::shellQuote;
using xcodetest::writeAll;

// A PNG of that many pixels (transparent).
inline void writePNG(const std::string& path, int width, int height) {
    writeAll(path, "");
    ASSERT_TRUE(plat::Image::blank({double(width), double(height)}, 1.0).writePNG(path)) << path;
}

// A one-page PDF of that size in points.
inline void writePDF(const std::string& path, double width, double height) {
    writeAll(path, "");
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 0, 0, width / 2, height / 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

inline mirelo::LayerPtr layer(const std::string& name, const std::string& type = "asset",
                              std::vector<mirelo::LayerPtr> children = {}) {
    auto l = std::make_shared<mirelo::Layer>();
    l->name = name;
    l->originalName = name;
    l->identifier = "id-" + name;
    l->type = type;
    for (auto& child : children) {
        child->ancestor = l;
        l->layers.push_back(child);
    }
    return l;
}

// A downloaded iOS design "d1" in the design cache of the test's home folder.
struct Design {
    std::shared_ptr<mirelo::MireloBundleItem> bundle = [] {
        auto item = std::make_shared<mirelo::MireloBundleItem>();
        item->id.set(std::string("d1"));
        item->type.set(mirelo::ORVPlatrofmType::iOS);
        return item;
    }();
    // The exported file of an asset's format.
    std::string file(const std::string& asset, mirelo::ORVAssetScaleFormat format) const {
        return *bundle->assetPath(asset, format);
    }
    void png(const std::string& asset, mirelo::ORVAssetScaleFormat format, int width, int height) const {
        writePNG(file(asset, format), width, height);
    }
    void bytes(const std::string& asset, mirelo::ORVAssetScaleFormat format, const std::string& contents) const {
        writeAll(file(asset, format), contents);
    }
    ~Design() { plat::fs::removeItem(*bundle->localPath()); }
};

// A project file whose root group holds the given file references (path, source tree) and one
// group "Icons" with path "Icons" holding `inGroup` references.
inline std::string projectWithReferences(const std::vector<std::pair<std::string, std::string>>& references,
                                         const std::vector<std::string>& inGroup = {}) {
    std::string objects, rootChildren, groupChildren;
    int n = 0;
    auto reference = [&](const std::string& path, const std::string& tree) {
        char key[32];
        std::snprintf(key, sizeof key, "AB%022d", ++n);
        objects += std::string("\t\t") + key + " = {isa = PBXFileReference; lastKnownFileType = folder.assetcatalog; path = \"" +
                   path + "\"; sourceTree = \"" + tree + "\"; };\n";
        return std::string(key);
    };
    for (const auto& [path, tree] : references) rootChildren += "\t\t\t\t" + reference(path, tree) + ",\n";
    for (const auto& path : inGroup) groupChildren += "\t\t\t\t" + reference(path, "<group>") + ",\n";
    objects += "\t\tAC0000000000000000000001 = {isa = PBXGroup; children = (\n" + groupChildren +
               "\t\t\t); path = Icons; sourceTree = \"<group>\"; };\n";
    rootChildren += "\t\t\t\tAC0000000000000000000001,\n";
    return "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 56;\n\tobjects = {\n" + objects +
           "\t\tAA100000000000000000000A = {isa = PBXGroup; children = (\n" + rootChildren +
           "\t\t\t); sourceTree = \"<group>\"; };\n"
           "\t\tAA100000000000000000000B = {isa = PBXProject; mainGroup = AA100000000000000000000A; targets = (\n"
           "\t\t\t); };\n\t};\n\trootObject = AA100000000000000000000B;\n}\n";
}

// <folder>/<name>.xcodeproj referencing <folder>/Assets.xcassets; returns the .xcodeproj path.
inline std::string projectWithCatalog(const std::string& folder, const std::string& name,
                                      const std::string& catalog = "Assets.xcassets") {
    writeAll(folder + "/" + name + ".xcodeproj/project.pbxproj", projectWithReferences({{catalog, "<group>"}}));
    std::filesystem::create_directories(folder + "/" + catalog);
    return folder + "/" + name + ".xcodeproj";
}

// An image set folder with its "Contents.json" text.
inline std::string imageset(const std::string& catalog, const std::string& name, const std::string& contents) {
    writeAll(catalog + "/" + name + "/Contents.json", contents);
    return catalog + "/" + name;
}

// "Contents.json" text listing (scale, file name) entries.
inline std::string contentsListing(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string images;
    for (const auto& [scale, file] : entries)
        images += std::string(images.empty() ? "" : ",") + "{\"idiom\":\"universal\",\"scale\":\"" + scale +
                  "\",\"filename\":\"" + file + "\"}";
    return "{\"images\":[" + images + "],\"info\":{\"version\":1,\"author\":\"xcode\"}}";
}

// What python3's json reads of a file, written back by jq's sorted compact form.
inline std::string jq(const std::string& filter, const std::string& path) {
    std::string out = run("jq -cS " + shellQuote(filter) + " " + shellQuote(path));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace assettest
