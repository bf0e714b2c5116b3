// Whole asset files are checksummed while the user waits, also in debug builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "utilities/CRC.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mirelo {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 16;

using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Slice 0 is the classic table; slice k advances a byte that lies k positions further back, so
// sixteen bytes are folded in per step with one lookup each.
constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t slice = 1; slice < kSlices; ++slice) {
        for (std::size_t n = 0; n < 256; ++n) {
            std::uint32_t previous = tables[slice - 1][n];
            tables[slice][n] = tables[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

std::uint32_t sliced(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    const std::uint32_t(*t)[256] = reinterpret_cast<const std::uint32_t(*)[256]>(kTables.data());
    while (length >= kSlices) {
        std::uint32_t a = load32(bytes) ^ crc;
        std::uint32_t b = load32(bytes + 4);
        std::uint32_t c = load32(bytes + 8);
        std::uint32_t d = load32(bytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        bytes += kSlices;
        length -= kSlices;
    }
    while (length--) crc = t[0][(*bytes++ ^ crc) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
#define ORV_CLMUL __attribute__((target("pclmul,sse4.1"), always_inline)) inline

ORV_CLMUL __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// acc times x^n mod P (both halves), plus the next 128 bits.
ORV_CLMUL __m128i fold(__m128i acc, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11)), next);
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), in the bit-reflected domain of this polynomial. The constants are
// x^n mod P for the fold distances of 512 and 128 bits, x^64 mod P, and Barrett's mu with P.
// Takes a multiple of 16 bytes, at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t folded(std::uint32_t crc, const std::uint8_t* bytes,
                                                              std::size_t length) {
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i a = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i b = load(bytes + 16);
    __m128i c = load(bytes + 32);
    __m128i d = load(bytes + 48);
    bytes += 64;
    length -= 64;
    while (length >= 64) {
        a = fold(a, fold512, load(bytes));
        b = fold(b, fold512, load(bytes + 16));
        c = fold(c, fold512, load(bytes + 32));
        d = fold(d, fold512, load(bytes + 48));
        bytes += 64;
        length -= 64;
    }
    a = fold(a, fold128, b);
    a = fold(a, fold128, c);
    a = fold(a, fold128, d);
    while (length >= 16) {
        a = fold(a, fold128, load(bytes));
        bytes += 16;
        length -= 16;
    }

    // 128 bits to 64, then to 32 with Barrett's reduction.
    __m128i t = _mm_clmulepi64_si128(a, fold128, 0x10);
    a = _mm_xor_si128(_mm_srli_si128(a, 8), t);
    t = _mm_srli_si128(a, 4);
    a = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(a, low32), fold64, 0x00), t);
    t = _mm_clmulepi64_si128(_mm_and_si128(a, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    a = _mm_xor_si128(a, t);
    return std::uint32_t(_mm_extract_epi32(a, 1));
}

bool hasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

std::vector<std::uint8_t> arrayOfBytes(const plat::Data& data) {
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

CRC::CRC() : table_(&kTables[0]) {}

std::uint32_t CRC::checksum(const plat::Data& data) const { return checksum(data.data(), data.size()); }

std::uint32_t CRC::checksum(const std::uint8_t* bytes, std::size_t length) const { return extend(0, bytes, length); }

std::uint32_t CRC::extend(std::uint32_t previous, const std::uint8_t* bytes, std::size_t length) const {
    if (length == 0) return previous;
    std::uint32_t crc = ~previous;
#if defined(__x86_64__)
    if (length >= 64 && hasCarrylessMultiply()) {
        std::size_t chunk = length & ~std::size_t(15);
        crc = folded(crc, bytes, chunk);
        bytes += chunk;
        length -= chunk;
    }
#endif
    return ~sliced(crc, bytes, length);
}

}  // namespace mirelo
