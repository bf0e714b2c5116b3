#include "testing/session/tests/ReadmeTrial.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "testing/TestSupport.h"

namespace runtest {

namespace {

// The verbs orvelt-run takes, from its own table.
const std::set<std::string>& commandVerbs() {
    static const std::set<std::string> verbs = [] {
        std::set<std::string> out;
        auto table = plat::runProcess(orvtest::buildDir() + "/bin/orvelt-run", {"--commands"});
        std::istringstream lines(table ? table->output : "");
        std::string line;
        const std::regex row(R"(^\| `([a-z]+))");
        std::smatch m;
        while (std::getline(lines, line))
            if (std::regex_search(line, m, row)) out.insert(m[1]);
        return out;
    }();
    return verbs;
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// Letters and digits alone, in lower case: how a reading is compared with a quoted text, whatever
// tesseract makes of spaces, dashes and stops.
std::string plain(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c)) out += char(std::tolower(c));
    return out;
}

// A PNG's size from its header, without reading the rest.
std::optional<std::pair<int, int>> pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    auto word = [&](int at) { return int(header[at]) << 24 | int(header[at + 1]) << 16 | int(header[at + 2]) << 8 | int(header[at + 3]); };
    return std::make_pair(word(16), word(20));
}

// The size a step gives for a window it introduces: "`5-window.png`, 320 × 355".
// The windows a step introduces with their picture and size (`5-window.png`, 330 × 360).
std::map<int, std::pair<int, int>> sizesIn(const ReadmeStep& step) {
    static const std::regex introduced("`([0-9]+)-[^`]*\\.png`, ([0-9]+) \u00d7 ([0-9]+)");
    std::map<int, std::pair<int, int>> sizes;
    for (std::sregex_iterator m(step.text.begin(), step.text.end(), introduced), end; m != end; ++m)
        sizes[std::stoi((*m)[1])] = {std::stoi((*m)[2]), std::stoi((*m)[3])};
    return sizes;
}

bool isPath(const std::string& span) { return span.rfind("HOME/", 0) == 0; }

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<ReadmeStep> readmeSteps(const std::string& readme) {
    std::vector<ReadmeStep> steps;
    std::istringstream lines(readme);
    std::string line;
    bool inSection = false;
    const std::regex numbered(R"(^([0-9]+)\. (.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("### Trying it out", 0) == 0) {
            inSection = true;
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("#", 0) == 0 || line.rfind("What the trial does not do", 0) == 0) break;
        if (std::regex_match(line, m, numbered)) {
            steps.push_back({std::stoi(m[1]), m[2], {}, {}});
        } else if (!steps.empty() && !line.empty() && line.front() == ' ') {
            std::size_t start = line.find_first_not_of(' ');
            steps.back().text += " " + line.substr(start);
        }
    }
    for (auto& step : steps) {
        // Code spans and, between them, quoted texts, in order, with the sentence each is in.
        bool code = false, quoted = false;
        std::string part;
        std::vector<int> sentenceOf;
        std::set<int> onScreen;
        int sentence = 0;
        for (std::size_t i = 0; i < step.text.size(); ++i) {
            const char c = step.text[i];
            if (c == '`' && !quoted) {
                if (code) {
                    step.items.push_back({true, part});
                    sentenceOf.push_back(sentence);
                    step.spans.push_back(part);
                    if (part == "desktop.png") onScreen.insert(sentence);
                }
                part.clear();
                code = !code;
            } else if (c == '"' && !code) {
                if (quoted && !part.empty()) {
                    step.items.push_back({false, part});
                    sentenceOf.push_back(sentence);
                }
                part.clear();
                quoted = !quoted;
            } else if (code || quoted) {
                part += c;
            } else if ((c == '.' || c == ';') && i + 1 < step.text.size() && step.text[i + 1] == ' ') {
                ++sentence;
            }
        }
        for (std::size_t i = 0; i < step.items.size(); ++i)
            step.items[i].onScreen = !step.items[i].code && onScreen.count(sentenceOf[i]);
        // The pictures it names by number, with the sizes it gives them.
        const auto sizes = sizesIn(step);
        static const std::regex picture("([0-9]+)-[^`]*\\.png");
        for (auto& item : step.items) {
            if (!item.code || !std::regex_match(item.text, picture)) continue;
            item.picture = std::stoi(item.text);
            if (auto size = sizes.find(item.picture); size != sizes.end())
                std::tie(item.width, item.height) = size->second;
        }
    }
    return steps;
}

ReadmeTrial::ReadmeTrial(const std::string& scratch, std::vector<std::string> arguments)
    : scratch_(scratch), home_(scratch + "/home"), windows_(home_ + "/windows"), copies_(scratch + "/versions"),
      arguments_(std::move(arguments)) {
    plat::fs::createDirectory(copies_, true, 0700);
    // tesseract's threads spin for long on a busy machine; one reads as fast here. Set once, before
    // any trial of the process starts its run (trials may run side by side).
    static const bool oneThread = setenv("OMP_THREAD_LIMIT", "1", 1) == 0;
    (void)oneThread;
}

std::optional<int> ReadmeTrial::exitStatus(double seconds) {
    if (!ended_ && run_) ended_ = run_->exitStatus(seconds);
    return ended_;
}

ReadmeTrial::~ReadmeTrial() {
    if (run_ && !ended_) run_->end();
}

void ReadmeTrial::start(const std::string& command, std::vector<std::string>& failures) {
    std::vector<std::string> arguments{"--home", home_};
    std::istringstream words(command.substr(std::string("scripts/run").size()));
    for (std::string word; words >> word;) arguments.push_back(word);
    arguments.insert(arguments.end(), arguments_.begin(), arguments_.end());
    run_ = std::make_unique<RunProgram>(arguments, scratch_ + "/out.txt", true);
    if (!run_->started() || !run_->printed("Pictures: ", 600)) failures.push_back("the run did not start:\n" + output());
}

void ReadmeTrial::readPictures() {
    const std::string out = output();
    const std::regex picture("^(removed )?" + escaped(windows_) + "/([0-9]+)-[^\n]*\\.png$");
    // Whole lines only: the last may still be written.
    const std::size_t complete = out.rfind('\n');
    if (complete == std::string::npos || complete < parsed_) return;
    std::string text = out.substr(parsed_, complete + 1 - parsed_);
    parsed_ = complete + 1;
    std::istringstream all(text);
    std::smatch m;
    for (std::string line; std::getline(all, line);) {
        if (!std::regex_match(line, m, picture)) continue;
        auto& p = pictures_[std::stoi(m[2])];
        const std::string path = m[1].matched ? line.substr(8) : line;
        p.path = path;
        p.shown = !m[1].matched;
    }
}

bool ReadmeTrial::watch(double seconds, const std::function<bool()>& done) {
    return waitFor([&] {
        readPictures();
        std::vector<std::string> paths{windows_ + "/desktop.png"};
        for (const auto& [number, p] : pictures_)
            if (p.shown) paths.push_back(p.path);
        for (const auto& path : paths) {
            std::string bytes = readAll(path);
            if (bytes.size() < 24 || lastBytes_[path] == bytes) continue;
            lastBytes_[path] = bytes;
            const std::string copy = copies_ + "/" + std::to_string(++versionCount_) + ".png";
            std::ofstream(copy, std::ios::binary) << bytes;
            // Of each picture, the first three versions after a command and the newest nine: what
            // shows for a moment (a row's warning for a second) may come after many versions on a
            // loaded machine, and more follow it before the step's texts are read.
            std::vector<std::size_t> ofPath;
            for (std::size_t i = 0; i < versions_.size(); ++i)
                if (lastSource_[versions_[i].first] == path) ofPath.push_back(i);
            if (ofPath.size() >= 12) versions_.erase(versions_.begin() + std::ptrdiff_t(ofPath[3]));
            versions_.emplace_back(copy, path == paths.front());
            lastSource_[copy] = path;
        }
        return done && done();
    }, seconds);
}

void ReadmeTrial::quiet() {
    // Until nothing new is printed for 0.6 s: the pictures are looked at 4 times a second.
    std::size_t size = output().size();
    auto since = std::chrono::steady_clock::now();
    watch(15, [&] {
        const std::size_t now = output().size();
        if (now != size) {
            size = now;
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(600);
    });
}

bool ReadmeTrial::pictureShows(int number, const std::string& title, int width, int height) {
    readPictures();
    auto it = pictures_.find(number);
    if (it == pictures_.end() || !it->second.shown) return false;
    if (!title.empty()) {
        // The title as README writes it, "…" standing for any text.
        std::string pattern;
        for (std::size_t at = 0; at < title.size();) {
            if (title.compare(at, 3, "\u2026") == 0) {
                pattern += ".*";
                at += 3;
            } else {
                pattern += escaped(title.substr(at, 1));
                ++at;
            }
        }
        std::string name = it->second.path.substr(it->second.path.rfind('/') + 1);
        name = name.substr(name.find('-') + 1);
        if (!std::regex_match(name, std::regex(pattern))) return false;
    }
    if (width) {
        // Over an older Xcode's assistant editor the main window is 4 points narrower.
        const auto shown = pngSize(it->second.path);
        if (!shown || std::abs(shown->first - width) > 4 || std::abs(shown->second - height) > 4) return false;
    }
    return true;
}

bool ReadmeTrial::send(const std::string& command, const ReadmeStep& step, std::vector<std::string>& failures) {
    const std::string verb = firstWord(command);
    static const std::set<std::string> onWindows{"click", "move", "drag", "scroll", "find", "rows"};
    if (onWindows.count(verb)) {
        // Sent as written: the window it names shows by then, as the person sees it before acting.
        int number = 0;
        std::istringstream(command.substr(verb.size())) >> number;
        if (!watch(20, [&] { return pictureShows(number); })) {
            failures.push_back("step " + std::to_string(step.number) + ": no window " + std::to_string(number) + " for `" +
                               command + "`");
            return false;
        }
    }
    if (verb == "answer") {
        // An alert waits for it.
        const std::string asks = "-- type: answer <button>";
        auto waiting = [&] {
            const std::string out = output();
            std::size_t n = 0;
            for (std::size_t at = out.find(asks); at != std::string::npos; at = out.find(asks, at + 1)) ++n;
            return n > answers_;
        };
        if (!watch(30, waiting)) {
            failures.push_back("step " + std::to_string(step.number) + ": no alert for `" + command + "`");
            return false;
        }
        ++answers_;
    }
    run_->send(command + "\n");
    quiet();
    // Another application brought to the front: the overlays' layout passes, which run on their own
    // queue, follow it in their own time; a person looks at the screen before acting again.
    if (verb == "front") watch(2.0, {});
    return true;
}

std::string ReadmeTrial::ocr(const std::string& version, bool onRed) {
    const std::string key = version + (onRed ? " red" : "");
    if (auto known = readings_.find(key); known != readings_.end()) return known->second;
    const std::string image = version + (onRed ? ".red.png" : ".grey.png");
    std::optional<plat::ProcessResult> made;
    if (onRed) {
        // The red areas (red well above green), their holes filled, keep their content: white
        // text made dark on light, three times the size.
        const std::string mask = version + ".mask.png";
        made = plat::runProcess("/usr/bin/convert", {version, "(", "-clone", "0", "-channel", "R", "-separate", "+channel", ")", "(",
                                                     "-clone", "0", "-channel", "G", "-separate", "+channel", ")", "-delete", "0",
                                                     "-compose", "minus_src", "-composite", "-threshold", "30%", "-morphology",
                                                     "Close", "Disk:4", mask});
        if (made && made->exitStatus == 0)
            made = plat::runProcess("/usr/bin/convert", {version, "-colorspace", "gray", mask, "-compose", "multiply",
                                                         "-composite", "-threshold", "80%", "-negate", "-resize", "300%", image});
    } else if (lastSource_[version] == windows_ + "/desktop.png") {
        // The screen both as it is and twice the size: enlarged, its many outlines lose tesseract
        // some texts between them; as it is, a small button's text in a popover.
        std::string both;
        for (const char* scale : {"100%", "200%"}) {
            made = plat::runProcess("/usr/bin/convert", {version, "-colorspace", "gray", "-resize", scale, image});
            auto read = made && made->exitStatus == 0 ? plat::runProcess("/usr/bin/tesseract", {image, "-", "--psm", "11"}) : std::nullopt;
            both += plain(read && read->exitStatus == 0 ? read->output : "") + "|";
        }
        return readings_[key] = both;
    } else {
        // In grey and twice the size: tesseract reads small interface text best so.
        made = plat::runProcess("/usr/bin/convert", {version, "-colorspace", "gray", "-resize", "200%", image});
    }
    auto read = made && made->exitStatus == 0 ? plat::runProcess("/usr/bin/tesseract", {image, "-", "--psm", "11"}) : std::nullopt;
    return readings_[key] = plain(read && read->exitStatus == 0 ? read->output : "");
}

bool ReadmeTrial::found(const ReadmeStep::Item& item, const ReadmeStep& step, std::size_t from) {
    if (item.picture) return pictureShows(item.picture, item.text.substr(item.text.find('-') + 1), item.width, item.height);
    const std::string wanted = plain(item.text);
    if (!item.onScreen && plain(output().substr(std::min(from, output().size()))).find(wanted) != std::string::npos)
        return true;
    for (const auto& span : step.spans) {
        if (item.onScreen) break;
        if (!isPath(span)) continue;
        auto held = plat::fs::readText(home_ + span.substr(4));
        if (held && plain(*held).find(wanted) != std::string::npos) return true;
    }
    // Each picture as it is now first (the windows' before the screen's), then what the windows
    // showed since the last command, the newest first, then their red labels (a slower reading),
    // then the same of the screen. A few new readings a call, so that the pictures go on being kept
    // meanwhile.
    std::vector<std::pair<std::string, bool>> order;
    auto add = [&](const std::string& version, bool onRed) {
        if (std::find(order.begin(), order.end(), std::make_pair(version, onRed)) == order.end())
            order.emplace_back(version, onRed);
    };
    std::set<std::string> seen;
    const std::vector<bool> pictures = item.onScreen ? std::vector<bool>{true} : std::vector<bool>{false, true};
    for (bool desktop : pictures)
        for (auto it = versions_.rbegin(); it != versions_.rend(); ++it)
            if (it->second == desktop && seen.insert(lastSource_[it->first]).second) add(it->first, false);
    for (bool desktop : pictures)
        for (bool onRed : {false, true})
            for (auto it = versions_.rbegin(); it != versions_.rend(); ++it)
                if (it->second == desktop) add(it->first, onRed);
    int fresh = 0;
    for (const auto& [version, onRed] : order) {
        const bool known = readings_.count(version + (onRed ? " red" : ""));
        if (!known && ++fresh > 3) return false;
        if (ocr(version, onRed).find(wanted) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> ReadmeTrial::perform(const ReadmeStep& step) {
    std::vector<std::string> failures;
    const std::string name = "step " + std::to_string(step.number) + ": ";
    // What the step says is looked for in what is printed and what the pictures show since its
    // last command, the pictures as they are then first.
    std::size_t from = output().size();
    auto since = [&] {
        versions_.clear();
        lastBytes_.clear();
        from = output().size();
    };
    since();
    // What the step has said so far shows before its next command goes: each text within 60 s,
    // while the pictures go on being kept.
    std::vector<ReadmeStep::Item> said;
    auto check = [&] {
        for (const auto& item : said)
            if (!watch(60, [&] { return found(item, step, from); }))
                failures.push_back(name + (item.picture ? "`" + item.text + "`" +
                                                              (item.width ? " (" + std::to_string(item.width) + " x " +
                                                                                std::to_string(item.height) + ")"
                                                                          : std::string()) +
                                                              " does not show"
                                                        : "\"" + item.text + "\" neither printed, shown nor written" +
                                                              (item.onScreen ? " (on desktop.png)" : "")));
        said.clear();
        return failures.empty();
    };
    for (const auto& item : step.items) {
        if (!item.code || item.picture) {
            said.push_back(item);
        } else if (item.text.rfind("scripts/run", 0) == 0) {
            start(item.text, failures);
            if (!failures.empty()) return failures;
        } else if (commandVerbs().count(firstWord(item.text))) {
            if (!run_) return {name + "`" + item.text + "` before `scripts/run`"};
            if (!check()) return failures;
            since();
            if (!send(item.text, step, failures)) return failures;
        }
    }
    if (!run_ || !check()) return failures;
    std::string lastFile;
    for (const auto& span : step.spans) {
        if (isPath(span)) {
            lastFile = home_ + span.substr(4);
            if (!plat::fs::exists(lastFile)) failures.push_back(name + "no " + span);
        } else if (span.rfind("<", 0) == 0 && !lastFile.empty()) {
            const std::string part = span.substr(0, span.find("\u2026"));
            auto held = plat::fs::readText(lastFile);
            if (!held || held->find(part.substr(0, part.find_last_not_of(' ') + 1)) == std::string::npos)
                failures.push_back(name + lastFile + " holds no " + span);
        }
    }
    return failures;
}

}  // namespace runtest
