/*
 * Checks the CRC-32 class against known values, against a plain loop over its own table and
 * against python's zlib. The loop takes its table from the class under test, so the table itself
 * is pinned by the fixed entries and by zlib. Random input comes from fixed seeds, so a failure
 * can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "utilities/CRC.h"

using namespace mirelo;

namespace {

plat::Data bytesOf(const std::string& text) { return plat::Data(text.begin(), text.end()); }

// One byte at a time from the table, as the checksum is defined.
std::uint32_t reference(const CRC& crc, const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) value = crc.table()[(bytes[i] ^ value) & 0xFF] ^ (value >> 8);
    // The explicit 0 agrees with the formula: inverting the untouched start value gives 0 as well.
    return length ? ~value : 0;
}

}  // namespace

TEST(CRC, KnownValues) {
    CRC crc;
    EXPECT_EQ(crc.table()[1], 0x77073096u);
    EXPECT_EQ(crc.table()[255], 0x2D02EF8Du);
    EXPECT_EQ(crc.checksum(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc.checksum(plat::Data{0x00}), 0xD202EF8Du);
    EXPECT_EQ(crc.checksum(plat::Data{}), 0u);
    EXPECT_EQ(arrayOfBytes(bytesOf("ab")), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(CRC, EveryLengthAndAlignmentMatchesTheTable) {
    std::mt19937 generator(7);
    plat::Data bytes(1200);
    for (auto& b : bytes) b = std::uint8_t(generator());
    CRC crc;
    for (std::size_t offset = 0; offset < 4; ++offset) {
        // Lengths up to 300 are tried one by one, longer ones in steps of 97; the four offsets
        // shift the start against a word boundary.
        for (std::size_t length = 0; length + offset <= bytes.size(); length += (length < 300 ? 1 : 97)) {
            ASSERT_EQ(crc.checksum(bytes.data() + offset, length), reference(crc, bytes.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(CRC, OneMebibyteFileMatchesPythonZlib) {
    std::mt19937 generator(11);
    plat::Data bytes(1u << 20);
    for (auto& b : bytes) b = std::uint8_t(generator());
    std::string folder = plat::fs::makeTemporaryDirectory("crc");
    std::string path = folder + "/random.bin";
    ASSERT_TRUE(plat::fs::writeAtomically(path, bytes));
    auto result = plat::runProcess(
        "/usr/bin/env", {"python3", "-c", "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))", path});
    plat::fs::removeItem(folder);
    ASSERT_TRUE(result && result->exitStatus == 0);
    // print ends its output with a newline, so one is added here.
    EXPECT_EQ(std::to_string(CRC().checksum(bytes)) + "\n", result->output);
}

TEST(CRC, ExtendingPieceByPieceGivesTheWholeChecksum) {
    std::mt19937 generator(13);
    plat::Data bytes(5000);
    for (auto& b : bytes) b = std::uint8_t(generator());
    CRC crc;
    const std::uint32_t whole = crc.checksum(bytes);
    // A finished checksum is passed back in to go on from, with 0 as the start. The cuts at 0 and
    // at the full size make one piece empty, which must leave the running value unchanged; 63, 64
    // and 4999 give uneven pieces.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(4999), bytes.size()}) {
        std::uint32_t running = crc.extend(0, bytes.data(), cut);
        EXPECT_EQ(crc.extend(running, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
    }
}
