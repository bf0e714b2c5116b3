#pragma once
// CRC-32 of ISO-HDLC, the checksum of zlib and PNG: reflected polynomial 0xEDB88320, initial value
// all ones, result complemented. Asset files count as the same when their checksums agree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Value.h"

namespace mirelo {

// Data.arrayOfBytes: a copy of the bytes.
std::vector<std::uint8_t> arrayOfBytes(const plat::Data& data);

class CRC {
public:
    CRC();
    // The byte-at-a-time table of the polynomial; one constant of the program.
    const std::array<std::uint32_t, 256>& table() const { return *table_; }
    // 0 for no bytes.
    std::uint32_t checksum(const plat::Data& data) const;
    std::uint32_t checksum(const std::uint8_t* bytes, std::size_t length) const;
    // The checksum of the bytes that gave `previous` followed by these ones (zlib's crc32 with a
    // running value), so a file can be checksummed piece by piece.
    std::uint32_t extend(std::uint32_t previous, const std::uint8_t* bytes, std::size_t length) const;

private:
    const std::array<std::uint32_t, 256>* table_;
};

}  // namespace mirelo
