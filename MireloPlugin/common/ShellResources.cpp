/*
 * Reads images and fonts from the main bundle and keeps each result in a process-wide map, so a
 * name is looked up once until reset() empties both maps. The lock stays held during the file
 * read, so two threads asking for the same new entry do not both load it.
 */
#include "common/ShellResources.h"

#include <map>
#include <mutex>

#include "utilities/AppIdentity.h"

namespace mirelo {

namespace {
// One lock for both maps. It is not recursive, so the methods that take it must not call one
// another.
std::mutex gMutex;
std::map<std::string, plat::Image>& images() {
    static std::map<std::string, plat::Image> cache;
    return cache;
}
std::map<std::pair<std::string, double>, std::optional<plat::Font>>& fonts() {
    static std::map<std::pair<std::string, double>, std::optional<plat::Font>> cache;
    return cache;
}
}  // namespace

std::shared_ptr<plat::Bundle> ShellResources::bundle() { return plat::Bundle::main(); }

plat::Image ShellResources::image(const std::string& name) {
    std::lock_guard lock(gMutex);
    auto it = images().find(name);
    if (it != images().end()) return it->second;
    plat::Image image;
    if (auto b = bundle())
        if (auto path = b->pathForResource(name, "png")) image = plat::Image::fromFile(*path);
    // An empty image is stored too, so a file that was not found is not searched for again.
    images()[name] = image;
    return image;
}

std::optional<plat::Font> ShellResources::font(const std::string& name, double size) {
    std::lock_guard lock(gMutex);
    // The size is part of the key and compared exactly: 12 and 12.5 are two entries, each loaded
    // by itself.
    auto key = std::make_pair(name, size);
    auto it = fonts().find(key);
    if (it != fonts().end()) return it->second;
    std::optional<plat::Font> font;
    if (auto b = bundle()) font = plat::Font::fromFile(b->pathForResource(name, "otf"), size);
    // A failed load is stored as nullopt, which is why the lookup tests for the entry and not for
    // the font.
    fonts()[key] = font;
    return font;
}

std::optional<std::string> ShellResources::licensePath() {
    auto b = bundle();
    return b ? b->pathForResource("License", "rtf") : std::nullopt;
}

plat::Error ShellResources::missingAccountError() {
    return plat::Error{std::string(kReverseDomainPrefix) + ".OrveltXcode8", kMissingAccountErrorCode,
                       "Account is nil. Switch to online mode", {}};
}

plat::Color ShellResources::contentBackgroundColor() { return plat::Color::genericGray(246.0 / 255.0); }

void ShellResources::reset() {
    std::lock_guard lock(gMutex);
    images().clear();
    fonts().clear();
}

}  // namespace mirelo
