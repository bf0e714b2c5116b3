/*
 * Takes paths apart by their text alone; pathExtension works on what lastPathComponent returns, so
 * a dot in a folder's name does not count.
 */
#include "foundation/PathText.h"

namespace plat::fs {

std::string lastPathComponent(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    // A dot at 0, as in .profile, gives an empty result; a.tar.gz gives gz.
    return dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace plat::fs
