/*
 * Has python3 and cmp, run as separate programs, write and judge the files, so that the results do
 * not rest on this program's own property list code. The case names are the link between the two
 * languages: each one in storedFileCases must be a kind that kWriter knows.
 */
#include "testing/StoredFiles.h"

#include "foundation/Process.h"
#include "testing/TestSupport.h"

namespace orvtest {

namespace {

// Run with -c, so the arguments start at sys.argv[1]. An unknown kind raises an error before the
// file is opened, which writeStoredFile returns as false. The recursion limit is raised because
// plistlib descends recursively through the 600 nested lists.
const char* const kWriter = R"py(
import datetime, plistlib, sys
sys.setrecursionlimit(10000)
kind, path, form = sys.argv[1:4]
fmt = plistlib.FMT_BINARY if form == "binary" else plistlib.FMT_XML
readable = {
    "p1": {"bundles": {}, "name": "Kept", "date": "2021-05-01T10:00:00.000Z"},
    "when": datetime.datetime(2020, 9, 13, 12, 26, 40),
    "largest": 2**63 - 1, "minus": -1, "ratio": 1 / 3, "bytes": b"\0\1\2",
    "text": "\u00e9 \u2713", "flag": True, "list": [1, "a", {"k": []}],
}
deep = []
for _ in range(600):
    deep = [deep]
forms = {
    "readable": readable,
    "array root": [1, 2],
    "600 levels": {"deep": deep},
    "date in 2200": {"d": datetime.datetime(2200, 1, 1)},
    "date in 1900": {"d": datetime.datetime(1900, 1, 1)},
    "2^64-1": {"i": 2**64 - 1},
}
if kind == "not a property list":
    data = b"not a property list\n"
elif kind == "truncated":
    data = plistlib.dumps(readable, fmt=fmt)
    data = data[: len(data) // 2]
else:
    data = plistlib.dumps(forms[kind], fmt=fmt)
open(path, "wb").write(data)
)py";

// Types are compared as well because in Python 1 == True and 1 == 1.0. Nothing is printed, not
// even a line end, when every key was kept.
const char* const kChecker = R"py(
import plistlib, sys
before = plistlib.load(open(sys.argv[1], "rb"))
after = plistlib.load(open(sys.argv[2], "rb"))
missed = [k for k, v in before.items() if k not in after or after[k] != v or type(after[k]) != type(v)]
if sys.argv[3] not in after:
    missed.append("(no " + sys.argv[3] + ")")
print(" ".join(missed), end="")
)py";

}  // namespace

const std::vector<StoredFileCase>& storedFileCases() {
    static const std::vector<StoredFileCase> cases{
        {"readable", true},      {"truncated", false},    {"array root", false}, {"600 levels", false},
        {"date in 2200", false}, {"date in 1900", false}, {"2^64-1", false},     {"not a property list", false},
    };
    return cases;
}

bool writeStoredFile(const std::string& caseName, const std::string& path, bool binary) {
    auto r = orvtest::runTool("/usr/bin/python3", {"-c", kWriter, caseName, path, binary ? "binary" : "xml"});
    return r && r->exitStatus == 0;
}

// A file plistlib cannot load ends the script with an error, so its message is returned in place
// of the missed keys.
std::string keysKeptByPlistlib(const std::string& before, const std::string& after, const std::string& added) {
    auto r = orvtest::runTool("/usr/bin/python3", {"-c", kChecker, before, after, added});
    if (!r) return "python3 did not start";
    return r->exitStatus == 0 ? r->output : "plistlib cannot read it: " + r->errorOutput;
}

// cmp exits with 1 for a difference and 2 for trouble such as an absent file; both give false.
bool sameBytes(const std::string& a, const std::string& b) {
    auto r = orvtest::runTool("/usr/bin/cmp", {"-s", a, b});
    return r && r->exitStatus == 0;
}

}  // namespace orvtest
