#pragma once
// Fixtures shared by the project file tests here and in the application: the corpus of project
// files, a temporary folder to lay projects out in, and the npm xcode peer.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "foundation/Files.h"
#include "testing/TestSupport.h"

namespace xcodetest {

inline std::string corpusDir() { return orvtest::sourceDir() + "/platform/xcodeproj/tests/corpus"; }

inline std::vector<std::string> corpusNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir()))
        if (entry.path().extension() == ".pbxproj") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Standard output of a command; the test fails when it exits non-zero.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string xcodePeer() { return "node " + shellQuote(orvtest::sourceDir() + "/testing/xcode-peer/peer.js"); }

// The npm xcode package's reading of a project file: {"objects": {key: {...}}, "targets": {name: [[phase isa, fileRef]]}}.
inline boost::json::object peerDump(const std::string& pbxproj) {
    return boost::json::parse(run(xcodePeer() + " dump " + shellQuote(pbxproj))).as_object();
}

inline void peerSave(const std::string& from, const std::string& to) {
    run(xcodePeer() + " save " + shellQuote(from) + " " + shellQuote(to));
}

class Folder;
// A temporary folder removed at the end of the test.
class Folder {
public:
    Folder() : path_(plat::fs::makeTemporaryDirectory("xcodeproj")) {}
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // <folder>/<name>.xcodeproj holding the corpus file; returns the .xcodeproj path.
    std::string project(const std::string& corpusName, const std::string& name = "App") const {
        std::string bundle = path_ + "/" + name + ".xcodeproj";
        writeAll(bundle + "/project.pbxproj", readAll(corpusDir() + "/" + corpusName));
        return bundle;
    }
    std::string file(const std::string& relative, const std::string& contents = "x") const {
        writeAll(path_ + "/" + relative, contents);
        return path_ + "/" + relative;
    }

private:
    std::string path_;
};

// Every entry under `root` by its path from there: permissions, kind and a file's bytes (a link's
// target), so that two readings compare byte for byte.
inline std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto status = std::filesystem::symlink_status(entry.path());
        std::string what = std::to_string(int(status.permissions()) & 07777);
        if (std::filesystem::is_symlink(status)) what += " link " + std::filesystem::read_symlink(entry.path()).string();
        else if (std::filesystem::is_directory(status)) what += " folder";
        else what += " " + readAll(entry.path().string());
        out[entry.path().string().substr(root.size())] = what;
    }
    return out;
}

// The entries of two readings that differ, one a line ("<path>: <before> -> <after>", bytes cut).
inline std::string treeChanges(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
    auto shown = [](const std::map<std::string, std::string>& tree, const std::string& key) {
        auto it = tree.find(key);
        return it == tree.end() ? std::string("(none)") : it->second.substr(0, 40);
    };
    std::string out;
    std::map<std::string, bool> keys;
    for (const auto& [key, value] : before) keys[key] = true;
    for (const auto& [key, value] : after) keys[key] = true;
    for (const auto& [key, unused] : keys)
        if (shown(before, key) != shown(after, key) || before.count(key) != after.count(key) ||
            (before.count(key) && before.at(key) != after.at(key)))
            out += key + ": " + shown(before, key) + " -> " + shown(after, key) + "\n";
    return out;
}

// The lines `diff` prints between two texts ("<" removed, ">" added).
inline std::vector<std::string> diffLines(const std::string& before, const std::string& after) {
    Folder folder;
    writeAll(folder.path() + "/a", before);
    writeAll(folder.path() + "/b", after);
    std::string out;
    FILE* pipe = ::popen(("diff " + folder.path() + "/a " + folder.path() + "/b").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace xcodetest
