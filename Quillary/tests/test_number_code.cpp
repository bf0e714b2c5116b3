// The number form against python3 repr, the reference for shortest round-trip text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "CodeForms.h"
#include "QuillaryTest.h"

using namespace quillary_test;

namespace {

// python3's repr of every value, one line each.
std::vector<std::string> pythonRepr(const std::vector<double>& values) {
    TempFolder folder;
    std::string list;
    char buffer[64];
    for (double v : values) {
        // The hexadecimal form carries every bit, 0.5 being 0x1p-1, so no decimal rounding can
        // change a value on its way to Python. The longest line, such as -0x1.fffffffffffffp+1023,
        // fits well within the 64 bytes.
        std::snprintf(buffer, sizeof buffer, "%a\n", v);
        list += buffer;
    }
    folder.write("values", list);
    std::string out = runCommand("python3 -c 'import sys\nfor line in open(sys.argv[1]): print(repr(float.fromhex(line.strip())))' " +
                                 (folder.path() / "values").string());
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void expectSameAsPython(const std::vector<double>& values) {
    auto expected = pythonRepr(values);
    // A failed ASSERT_EQ leaves this helper only, and the calling test goes on. It must come
    // before the loop, which reads expected[i] for each index of values.
    ASSERT_EQ(expected.size(), values.size());
    size_t mismatches = 0;
    // Stops after ten mismatches, so one systematic difference does not flood the log with
    // thousands of failures.
    for (size_t i = 0; i < values.size() && mismatches < 10; ++i) {
        // The texts are compared, not the numbers: "1e16" reads back as the same double as "1e+16"
        // but still counts as a mismatch.
        if (Quillary::numberCode(values[i]) != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << values[i] << ": " << Quillary::numberCode(values[i]) << " vs python " << expected[i];
        }
    }
}

}  // namespace

TEST(NumberCode, WritesNamedValuesAsPythonRepr) {
    double inf = std::numeric_limits<double>::infinity();
    // Several values sit on both sides of the points where repr changes form: 0.0001 stays plain
    // while 1e-05 takes an exponent, and 9999999999999998.0 stays plain while 1e16 does not.
    std::vector<double> values = {10, -3, 0.5, 0.1, 0.0, -0.0, 1e-05, 1.5e-05, 0.0001, 0.1 + 0.2, 1e-17, 1e16,
                                  std::nan(""), -std::nan(""), inf, -inf, 9999999999999998.0, 1e15, 123456.789, -0.00012,
                                  5e-324, std::numeric_limits<double>::max(), 1.5e300, 2.5e-300};
    expectSameAsPython(values);
    // The forms the generated code relies on, spelled out.
    EXPECT_EQ(Quillary::numberCode(10), "10.0");
    EXPECT_EQ(Quillary::numberCode(-0.0), "-0.0");
    EXPECT_EQ(Quillary::numberCode(1.5e-05), "1.5e-05");
    EXPECT_EQ(Quillary::numberCode(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(Quillary::numberCode(1e16), "1e+16");
}

TEST(NumberCode, WritesRandomDoublesAsPythonRepr) {
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> coordinate(-5000, 5000);
    std::uniform_real_distribution<double> exponent(-30, 30);
    std::vector<double> values;
    for (int i = 0; i < 10000; ++i) {
        switch (i % 4) {
            case 0: values.push_back(coordinate(random)); break;
            case 1: values.push_back(std::round(coordinate(random) * 100) / 100); break;
            // Of the indices that land here, 2, 10, 18 give negative powers and 6, 14, 22 positive
            // ones.
            case 2: values.push_back(std::pow(10.0, exponent(random)) * (i % 8 == 2 ? -1 : 1)); break;
            default: {
                // Raw bits reach doubles the other cases cannot, such as subnormals, huge
                // magnitudes and NaNs.
                uint64_t bits = random();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                values.push_back(d);
            }
        }
    }
    expectSameAsPython(values);
}
