#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "foundation/Value.h"

namespace plat::fs {

// $HOME, else the password database's home folder.
std::string homeFolder();
std::string temporaryFolder();
// One path component that cannot leave its folder: not empty, not "." or "..", no "/", no NUL.
bool isSafePathComponent(std::string_view component);

bool exists(const std::string& path, bool* isDirectory = nullptr);
std::optional<Data> readFile(const std::string& path);
std::optional<std::string> readText(const std::string& path);
// Writes to a temporary file beside the target, then renames it over the target.
bool writeAtomically(const std::string& path, const Data& bytes, mode_t mode = 0600);
bool writeAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);
// Without intermediates, the parent must exist.
bool createDirectory(const std::string& path, bool intermediates = false, mode_t mode = 0700);
bool removeItem(const std::string& path);  // file or whole folder
bool moveItem(const std::string& from, const std::string& to);
std::vector<std::string> contentsOfDirectory(const std::string& path);
// A new empty folder in the temporary folder, owner-only.
std::string makeTemporaryDirectory(const std::string& prefix = "orvelt");

}  // namespace plat::fs
