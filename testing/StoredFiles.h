#pragma once
// The forms a stored dictionary file (the preferences store, the local database) can be found in,
// written by python3's plistlib, and plistlib's and cmp's view of what a store left behind.
#include <string>
#include <vector>

namespace orvtest {

struct StoredFileCase {
    std::string name;
    // Readable: a dictionary holding one value of every kind, at the edges a store must keep
    // (2^63-1, -1, a whole-second date, data with NUL, nested containers) and a project record
    // "p1". Otherwise a file the store must leave byte for byte as it is.
    bool readable;
};
// readable; truncated; array root; 600 levels; date in 2200; date in 1900; 2^64-1; not a property list.
const std::vector<StoredFileCase>& storedFileCases();
// Writes the case's file at `path` as a binary or XML property list.
bool writeStoredFile(const std::string& caseName, const std::string& path, bool binary);
// Empty when plistlib finds in `after` every key of `before` with its value (and type), and the
// key `added`; otherwise what it missed.
std::string keysKeptByPlistlib(const std::string& before, const std::string& after, const std::string& added);
// cmp's answer.
bool sameBytes(const std::string& a, const std::string& b);

}  // namespace orvtest
