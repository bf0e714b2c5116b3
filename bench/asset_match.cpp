// The asset window's pass over a catalog: read its image sets, pair each with the design asset of
// the same name and compare their files by CRC-32, against reading the same files and running
// zlib's crc32 over each. 2,000 image sets of three small PNGs each (fixed seed); half equal to
// the design's files, half differing in the last byte.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/import/AssetMatching.h"
#include "assets/import/XCAssetsService.h"
#include "bench/BenchFixture.h"
#include "bench/RatioReporter.h"
#include "foundation/Files.h"
#include "graphics/Image.h"

namespace {

using mirelo::ORVAssetScaleFormat;

// The Fixture constructor and the check in BM_ReadPairAndMatch both read this. It may change only
// before the fixture is first made, otherwise the expected number of matches no longer fits the
// sets on disk.
int setCount = 2000;

// Writes everything both benchmarks read, once: design files under the home folder, a catalog
// beside them, and a list of every file written as a PNG. Member order matters: catalog is derived
// from home.path, so home must be declared first, and being destroyed last it removes the folder
// after the rest is gone.
struct Fixture {
    Fixture() {
        plat::fs::createDirectory(catalog, true);
        std::mt19937 generator(2024);
        // Three small PNGs of random pixels, 1x to 3x.
        std::vector<plat::Data> pngs;
        for (int scale = 1; scale <= 3; ++scale) {
            plat::Image image = plat::Image::blank({16.0 * scale, 16.0 * scale}, 1.0);
            auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image.surface()));
            // The top byte is forced to full alpha, so a random pixel is opaque and its colour
            // bytes are valid whether or not they count as premultiplied.
            for (int i = 0; i < 16 * scale * 16 * scale; ++i) data[i] = generator() | 0xFF000000u;
            // The pixels were written behind cairo's back, and cairo must be told so before the
            // surface is read again for encoding.
            cairo_surface_mark_dirty(image.surface());
            pngs.push_back(image.pngData());
        }
        const char* suffixes[] = {".png", "@2x.png", "@3x.png"};
        const char* scales[] = {"1x", "2x", "3x"};
        for (int i = 0; i < setCount; ++i) {
            const std::string name = "asset" + std::to_string(i);
            auto layer = std::make_shared<mirelo::Layer>();
            layer->name = name;
            layer->originalName = name;
            layer->identifier = name;
            const std::string set = catalog + "/" + name + ".imageset";
            plat::fs::createDirectory(set);
            std::string images;
            for (int s = 0; s < 3; ++s) {
                // The index s ties four orders together: the scale format, pngs, suffixes and
                // scales. With s = 1 it is the 32 by 32 pixel image, "@2x.png" and "2x", so a
                // change to one order must be made to all.
                const std::string designFile = *home.bundle->assetPath(name, ORVAssetScaleFormat(s));
                plat::fs::writeAtomically(designFile, pngs[std::size_t(s)]);
                plat::Data copy = pngs[std::size_t(s)];
                // Odd sets get one changed byte at the very end. The size stays equal, so only the
                // content tells the two files apart, and XOR with a nonzero value can't leave the
                // byte as it was.
                if (i % 2) copy.back() ^= 0x5A;
                const std::string file = set + "/" + name + suffixes[s];
                plat::fs::writeAtomically(file, copy);
                files.push_back(designFile);
                // Both sides of each pair are listed, so the reference reads six files per set,
                // 12,000 for 2,000 sets.
                files.push_back(file);
                images += std::string(s ? "," : "") + "{\"idiom\":\"universal\",\"scale\":\"" + scales[s] +
                          "\",\"filename\":\"" + name + suffixes[s] + "\"}";
            }
            plat::fs::writeAtomically(set + "/Contents.json",
                                      "{\"images\":[" + images + "],\"info\":{\"version\":\"1\",\"author\":\"xcode\"}}");
            assets.push_back(std::make_shared<mirelo::ORVAssetLocal>(layer, *home.bundle));
        }
    }
    orvbench::DesignHome home;
    const std::string catalog = home.path + "/App/Assets.xcassets";
    std::vector<mirelo::ORVAssetLocalPtr> assets;
    std::vector<std::string> files;
};

// Only an empty holder at start-up: the sets are written on the first get(), by which time main
// has read --sets=.
orvbench::LazyFixture<Fixture> gAssetMatchFixture;

void BM_ZlibOverTheFiles(benchmark::State& state) {
    auto& f = gAssetMatchFixture.get();
    for (auto _ : state) {
        // Adding the checksums up gives one value that depends on every file, so none of the crc32
        // calls can be dropped as unused.
        uLong sum = 0;
        for (const auto& path : f.files) {
            auto bytes = plat::fs::readFile(path);
            sum += crc32(0L, bytes->data(), uInt(bytes->size()));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ZlibOverTheFiles)->Unit(benchmark::kMillisecond);

void BM_ReadPairAndMatch(benchmark::State& state) {
    auto& f = gAssetMatchFixture.get();
    for (auto _ : state) {
        auto sets = mirelo::ORVXCAssetsService::imagesets(f.catalog);
        std::unordered_map<std::string, mirelo::ORVAssetRemotePtr> byName;
        // emplace keeps the first set of a name and ignores later ones.
        for (const auto& set : sets) byName.emplace(set->name, set);
        int matching = 0;
        for (const auto& asset : f.assets) {
            auto item = std::make_shared<mirelo::ORVAssetItem>();
            item->localAsset = asset;
            if (auto found = byName.find(asset->name); found != byName.end()) item->remoteAsset = found->second;
            matching += mirelo::ORVAssetMatchService::matches(*item);
        }
        // Even indices match, so an odd count rounds up: 2,000 sets give 1,000 matches, 5 sets
        // give 3 (0, 2 and 4). Any other count means the timing is of the wrong work.
        if (matching != (setCount + 1) / 2) state.SkipWithError("half of the sets should match");
        benchmark::DoNotOptimize(matching);
    }
}
BENCHMARK(BM_ReadPairAndMatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Text that is not a number reads as 0 and is raised to 2, the fewest sets that hold both an
    // equal and a differing one.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--sets=", 0) == 0) setCount = std::max(2, std::atoi(argv[i] + 7));
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both benchmarks run again in here, so the fixture must not be released before this call.
    reporter.printRatio("BM_ReadPairAndMatch", "BM_ZlibOverTheFiles",
                        "imagesets, pairing and matches / zlib crc32 over the same files; target <= 2");
    benchmark::Shutdown();
    gAssetMatchFixture.release();
    return 0;
}
