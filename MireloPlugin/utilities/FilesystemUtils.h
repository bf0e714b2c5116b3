#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Error.h"
#include "foundation/Value.h"

namespace mirelo {

class FilesystemUtils {
public:
    FilesystemUtils() = delete;
    // Makes <home>/<subpath> when nothing exists there (parents are not made). Making the data
    // folder or the design cache empties the synced-projects list, which belongs to them.
    static void ensureHomeFolder(const std::string& subpath);
    // Replaces the general pasteboard's contents with the text, as its only type.
    static void copyToPasteboard(const std::string& text);
    // Writes a cache file atomically, readable by the user only, unless a file already there cannot
    // be read back (not a regular file, unreadable, or over `maxReadableBytes`): that one is not ours
    // to replace, and is logged and left. True when the bytes were written.
    static bool writeCacheFile(const std::string& path, const plat::Data& bytes, std::size_t maxReadableBytes);
};

std::optional<std::string> shortVersion(const plat::Bundle& bundle);
std::optional<std::string> shortVersion(const plat::RunningApplication& app);
std::optional<std::string> bundleVersion(const plat::RunningApplication& app);

// Logs the framed error block naming the source file (its last component), function and line.
void errorLogPrinter(const plat::Error& error, std::string_view function, std::string_view file, long line);
#define ORV_LOG_ERROR(error, function) ::mirelo::errorLogPrinter((error), (function), __FILE__, __LINE__)

// A design id that may become a file or folder name in the design cache: one safe path component
// that names none of the cache's own files (the local database and its lock, the cached project
// and design lists) and is not hidden (the cache's temporary files start with ".").
bool isSafeDesignId(std::string_view id);

std::string appendingPathComponent(std::string_view path, std::string_view component);
std::optional<std::string> appendingPathExtension(std::string_view path, std::string_view extension);
bool containsPathComponent(std::string_view path, std::string_view name);
// The first n user-perceived characters and "..." when the text is longer than n.
std::string truncated(std::string_view text, std::size_t n);
// First occurrences in order; texts compare by canonical equivalence.
std::vector<std::string> removingDuplicates(const std::vector<std::string>& texts);

}  // namespace mirelo
