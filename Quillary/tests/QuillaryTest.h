#pragma once
// Shared pieces of the drawing-code tests: a template folder of their own, templates that echo
// their keys, and a parser for what those print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Quillary/CodeGeneratorService.h"
#include "TestStyle.h"

namespace quillary_test {

// A new empty folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillary-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path_ / file, std::ios::binary) << text;
    }

private:
    std::filesystem::path path_;
};

// Every key any generator hands to each template.
inline const std::map<std::string, std::vector<std::string>>& templateKeys() {
    static const std::vector<std::string> paint = {"red", "green", "blue", "alpha"};
    static const std::vector<std::string> gradient = {"spx", "spy", "epx", "epy", "centerX", "centerY", "radius", "colors", "locations"};
    static const std::vector<std::string> border = {"name", "width", "dash", "dashPhase", "dashPattern", "dashCount"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    static const std::map<std::string, std::vector<std::string>> keys = {
        {"context", {"isRotated", "angle"}},
        {"path", {"name", "snippet", "usesEvenOddFillRule", "lineCapStyle", "lineJoinStyle"}},
        {"fill", join({"name"}, paint)},
        {"fill_linear_gradient", join({"name"}, gradient)},
        {"fill_radial_gradient", join({"name"}, gradient)},
        {"border", join(border, paint)},
        {"border_linear_gradient", join(border, gradient)},
        {"border_radial_gradient", join(border, gradient)},
        {"shadow", {"name", "offsetX", "offsetY", "blur", "red", "green", "blue", "alpha"}},
        {"innershadow", {"name", "offsetX", "offsetY", "blur", "red", "green", "blue", "alpha"}},
        {"play", {"width", "height", "snippet"}},
    };
    return keys;
}

// Echo template of one name: "<name>" then "\x1fkey=value" for every key that is present, then
// "\x1d\n". Booleans and snippets always print (a false or empty value cannot open a section).
inline std::string echoTemplate(const std::string& name) {
    std::string text = "<" + name + ">";
    for (const auto& key : templateKeys().at(name)) {
        if (key == "isRotated" || key == "dash" || key == "snippet")
            text += "\x1f" + key + "={{" + key + "}}";
        else
            text += "{{#" + key + "}}\x1f" + key + "={{" + key + "}}{{/" + key + "}}";
    }
    return text + "\x1d\n";
}

// A folder of echo templates for the given languages.
inline void writeEchoTemplates(const TempFolder& folder, const std::vector<std::string>& extensions) {
    for (const auto& [name, keys] : templateKeys())
        for (const auto& extension : extensions) folder.write(name + "." + extension, echoTemplate(name));
}

// One piece of assembled output: a comment line (name "//", the line in "line") or an echoed
// template with its keys.
struct Piece {
    std::string name;
    std::map<std::string, std::string> values;
    std::string line;
};

inline std::vector<Piece> parsePieces(const std::string& text) {
    std::vector<Piece> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        Piece piece;
        if (text.compare(pos, 2, "//") == 0) {
            size_t end = text.find('\n', pos);
            piece.name = "//";
            piece.line = text.substr(pos, end - pos + 1);
            pos = end + 1;
        } else {
            size_t close = text.find('>', pos);
            size_t end = text.find("\x1d\n", pos);
            if (text[pos] != '<' || close == std::string::npos || end == std::string::npos) {
                ADD_FAILURE() << "unexpected output at " << pos << ": " << text.substr(pos);
                break;
            }
            piece.name = text.substr(pos + 1, close - pos - 1);
            size_t at = close + 1;
            while (at < end) {
                size_t next = text.find('\x1f', at + 1);
                if (next == std::string::npos || next > end) next = end;
                std::string entry = text.substr(at + 1, next - at - 1);
                size_t eq = entry.find('=');
                piece.values[entry.substr(0, eq)] = entry.substr(eq + 1);
                at = next;
            }
            pos = end + 2;
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

inline std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return out;
}

inline Quillary::CodeGeneratorOptions options(Quillary::CodeGeneratorLang lang = Quillary::CodeGeneratorLang::swift3,
                                              std::shared_ptr<BorderOptions> stroke = std::make_shared<BorderOptions>(),
                                              double angle = 0, bool play = false) {
    return Quillary::CodeGeneratorOptions("shape", lang, play, std::move(stroke), std::make_shared<ContextOptions>(angle));
}

inline std::shared_ptr<const plat::Path> rectangle() {
    return std::make_shared<plat::Path>(plat::Path::rect({0, 0, 4, 3}));
}

}  // namespace quillary_test
