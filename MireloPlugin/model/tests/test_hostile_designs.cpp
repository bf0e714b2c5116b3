// Designs a hostile member of a shared project could upload: an archived vector path nested tens of
// thousands of levels deep (it overflowed a worker's stack inside the property-list library, and
// the main thread's through loadDesign), one that expands without bound, and a data file that is a
// named pipe. Each is read as no path, or no design, in a child process under a processor-time
// limit, in well under a second.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "foundation/Files.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

std::string base64(std::string_view bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                (i + 1 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 2])) : 0);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// A text property list of `depth` nested arrays (20,000 of them are 400 KB).
std::string nestedArrays(std::size_t depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    text.reserve(depth * 15 + 100);
    for (std::size_t i = 0; i < depth; ++i) text += "<array>";
    for (std::size_t i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>";
}

// A binary property list of 24 arrays each holding the next twice: 2^24 copies once expanded.
std::string expandingArrays() {
    std::string out = "bplist00";
    std::string table;
    for (int i = 0; i < 25; ++i) {
        table += char(0), table += char(out.size());
        if (i == 24) {
            out += std::string("\x10\x07", 2);
        } else {
            out += char(0xA2), out += char(i + 1), out += char(i + 1);
        }
    }
    const std::size_t tableAt = out.size();
    out += table;
    std::string trailer(32, '\0');
    trailer[6] = 2, trailer[7] = 1, trailer[15] = 25, trailer[31] = char(tableAt);
    return out + trailer;
}

std::string shapeDesign(const std::string& archive) {
    return R"({"type": "shapeLayer", "name": "Star", "orveltInfo": {"orveltShapeBezierPath": ")" + base64(archive) +
           R"("}, "layers": []})";
}

TEST(HostileDesigns, AreReadAsNoPathOrNoDesignInASecond) {
    orvtest::TempHome home;
    const std::string folder = home.path() + "/bundle";
    ASSERT_TRUE(plat::fs::createDirectory(folder));
    const std::string deepFile = folder + "/deep.json";
    ASSERT_TRUE(plat::fs::writeAtomically(deepFile, shapeDesign(nestedArrays(300'000))));
    const std::string pipe = folder + "/data.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    const struct {
        const char* what;
        std::function<bool()> handled;
    } cases[] = {
        {"a path 20,000 arrays deep, decoded on a 512 KiB stack",
         [&] {
             return orvtest::onStackOf(512 << 10, [&] {
                 auto root = loadDesignFromBytes(shapeDesign(nestedArrays(20'000)), folder).root;
                 return root && root->name == "Star" && !root->bezierPath();
             });
         }},
        {"a path 300,000 arrays deep, through loadDesign on the main thread",
         [&] {
             auto root = loadDesign(deepFile).root;
             return root && root->name == "Star" && !root->bezierPath();
         }},
        {"a path of 24 arrays each holding the next twice",
         [&] {
             auto root = loadDesignFromBytes(shapeDesign(expandingArrays()), folder).root;
             return root && !root->bezierPath();
         }},
        {"a data file that is a named pipe",
         [&] {
             // Read as an unreadable file: the empty design, at once.
             const auto design = loadDesign(pipe);
             return design.root && design.root->layers.empty() && !design.record;
         }},
    };
    for (const auto& c : cases) {
        const auto run = orvtest::runLimitedChild([&] { return c.handled() ? 0 : 3; }, orvtest::kCpuScale, 30);
        EXPECT_TRUE(run.exited) << c.what << ": ended by signal " << run.status << " after " << run.cpuSeconds << " s";
        EXPECT_EQ(run.status, 0) << c.what;
        if (!orvtest::boundsRelaxed()) {
            EXPECT_LT(run.cpuSeconds, 1.0) << c.what;
            EXPECT_LT(run.maxResidentKilobytes, 300 * 1024) << c.what;
        }
    }
}

}  // namespace
