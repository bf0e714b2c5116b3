#pragma once
// The pre-scan of a PDF from outside, before poppler is handed it: every stream the file holds is
// found as poppler finds objects (after each "obj" keyword, a dictionary followed by "stream"),
// decoded through its filters as far as poppler could read it, and held to caps on the bytes
// decoded, the pictures inside and the drawing operations the renderer would interpret (each
// content stream's tokens, and forms, patterns, soft masks and Type 3 glyphs run once per
// invocation). Linear in the file; decoding stops as soon as a cap is passed. Where it cannot follow
// poppler (a filter it does not decode, an encrypted file, a dictionary it cannot read), it
// refuses: it may refuse an odd but harmless file, never admit one that poppler reads past a cap.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::pdfscan {

struct Limits {
    // Every stream decoded (content, fonts, profiles, object streams) together.
    std::size_t decodedBytes = std::size_t(8) << 20;
    // Tokens of every content stream, plus those of forms, patterns and glyphs as often as they may
    // run.
    std::uint64_t operations = 1'000'000;
    // A picture inside (an image stream, an inline image, a JPEG's frame).
    std::uint32_t pictureSide = 32767;
    std::uint64_t picturePixels = std::uint64_t(1) << 24;
    // Annotations, each of which poppler draws.
    std::size_t annotations = 64;
    // The dictionaries read to find the streams, in bytes, as a multiple of the file's size.
    std::size_t parseFactor = 16;
};

struct Verdict {
    bool admitted = false;
    std::string refusal;  // why not, when not admitted
    std::uint64_t decodedBytes = 0;
    std::uint64_t tokens = 0;
    std::uint64_t operations = 0;  // the estimate held to Limits::operations
    std::size_t streams = 0;
};

Verdict scan(const std::uint8_t* bytes, std::size_t size, const Limits& limits = {});

}  // namespace plat::pdfscan
