#pragma once
// Paths taken apart as text, as the platform's path methods of strings do; nothing is looked up
// on disk.
#include <string>
#include <string_view>

namespace plat::fs {

// The part after the last "/" (the whole path when it has none; "" after a trailing "/").
std::string lastPathComponent(std::string_view path);
// The last component's text after its last dot: "" without a dot, and for a leading dot only.
std::string pathExtension(std::string_view path);
// The path without the slashes it ends with; a lone "/" stays.
std::string withoutTrailingSlashes(std::string path);

}  // namespace plat::fs
