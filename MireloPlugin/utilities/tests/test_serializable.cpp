/*
 * Checks the JSON text that jsonString() builds from an object's jsonProperties() and
 * valueForKey(). SerializedModel supplies keys and values directly, and Python parses the output
 * as an independent reader, so the comparison rests on meaning and not on key order or spacing. A
 * second test feeds in an object that refers to itself and expects the nesting to be cut off with
 * a logged error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Object.h"
#include "foundation/Process.h"
#include "utilities/Serializable.h"

using namespace mirelo;

namespace {

// An adopter whose keys and values are given; a key missing from `values` answers nothing.
class SerializedModel : public plat::Object, public Serializable {
public:
    SerializedModel(std::vector<std::string> keys, plat::Dictionary values) : keys_(std::move(keys)), values_(std::move(values)) {}
    std::vector<std::string> jsonProperties() const override { return keys_; }
    plat::Value valueForKey(const std::string& key) const override {
        auto it = values_.find(key);
        // A missing key gives an empty value, which is distinct from plat::Value::null().
        return it == values_.end() ? plat::Value() : it->second;
    }
    void set(const std::string& key, plat::Value value) { values_[key] = std::move(value); }

private:
    std::vector<std::string> keys_;
    plat::Dictionary values_;
};

// Adds a key without a value to every model, so each case built here also shows that an unanswered
// key is left out of the text.
std::shared_ptr<SerializedModel> model(plat::Dictionary values) {
    std::vector<std::string> keys;
    for (const auto& member : values) keys.push_back(member.first);
    keys.push_back("absent");
    return std::make_shared<SerializedModel>(keys, std::move(values));
}

}  // namespace

TEST(Serializable, JsonTextReadBackByPython) {
    // Used alone and inside an array below, to show that one object may appear several times
    // without being taken for a cycle.
    auto position = model({{"x", plat::Value(1.5)}, {"y", plat::Value(2)}});
    struct Case {
        std::shared_ptr<SerializedModel> object;
        std::string canonical;  // as python prints json.loads of our text with sorted keys
    };
    // Booleans are expected as 1 and 0, and a whole double such as 12.0 as 12. Arrays are written
    // when they are empty or hold only strings or only serializable objects.
    std::vector<Case> cases{
        {std::make_shared<SerializedModel>(std::vector<std::string>{}, plat::Dictionary{}), "{}"},
        {model({{"flag", plat::Value(true)}, {"off", plat::Value(false)}, {"whole", plat::Value(12.0)},
                {"half", plat::Value(12.5)}, {"count", plat::Value(3)}}),
         R"({"count": 3, "flag": 1, "half": 12.5, "off": 0, "whole": 12})"},
        {model({{"path", plat::Value("a/b \"q\" \xC3\xA9")}, {"tags", plat::Value(plat::Array{"x", "y"})},
                {"none", plat::Value(plat::Array{})}}),
         R"({"none": [], "path": "a/b \"q\" \u00e9", "tags": ["x", "y"]})"},
        {model({{"position", plat::Value(position)}, {"children", plat::Value(plat::Array{position, position})}}),
         R"({"children": [{"x": 1.5, "y": 2}, {"x": 1.5, "y": 2}], "position": {"x": 1.5, "y": 2}})"},
        // Kinds that are not written at all.
        {model({{"date", plat::Value(plat::Date{5})}, {"map", plat::Value(plat::Dictionary{{"a", 1}})},
                {"numbers", plat::Value(plat::Array{1, 2})}, {"mixed", plat::Value(plat::Array{"a", position})},
                {"null", plat::Value::null()}, {"nan", plat::Value(std::nan(""))},
                {"inf", plat::Value(std::numeric_limits<double>::infinity())},
                {"object", plat::Value(std::make_shared<plat::Object>())}}),
         "{}"},
    };

    // Three fixed arguments come first, so the text of case n sits at index n + 3.
    std::vector<std::string> args{"python3", "-c",
                                  "import json, sys\nfor t in sys.argv[1:]: print(json.dumps(json.loads(t), sort_keys=True))"};
    for (const auto& c : cases) args.push_back(jsonString(*c.object));
    EXPECT_EQ(args[3], "{}");
    // Looked for in the raw text, because parsing turns the escaped slash back into a plain one
    // and Python's output could not show it.
    EXPECT_NE(args[5].find(R"("a\/b)"), std::string::npos) << args[5];
    EXPECT_EQ(args[4].find(".0"), std::string::npos) << args[4];

    // Goes through env so that python3 is found on the PATH.
    auto result = plat::runProcess("/usr/bin/env", args);
    ASSERT_TRUE(result && result->exitStatus == 0) << (result ? result->errorOutput : "");
    std::string expected;
    // Python prints one line for each text, in argument order.
    for (const auto& c : cases) expected += c.canonical + "\n";
    EXPECT_EQ(result->output, expected);
}

TEST(Serializable, CycleIsCutOffNotFollowedForever) {
    auto node = std::make_shared<SerializedModel>(std::vector<std::string>{"name", "next"}, plat::Dictionary{{"name", "loop"}});
    // The node now owns a reference to itself through its values, so following "next" has no
    // natural end.
    node->set("next", plat::Value(node));
    plat::LogCapture log;
    auto text = jsonString(*node);
    node->set("next", plat::Value());  // break the cycle for the test's own cleanup
    // Compares only the beginning, which shows that the nesting is followed at first; the exact
    // depth of the cut is not fixed here.
    EXPECT_EQ(text.rfind(R"({"name":"loop","next":{"name":"loop","next":)", 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(log.contains("ERROR: objects nested deeper than"));
}
