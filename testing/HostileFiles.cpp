/*
 * Assembles PNG and PDF bytes in memory in two layers: a payload, usually zlib data, and the
 * container around it. deflatedRepeat makes the huge payloads by copying a block that is already
 * compressed, while zlibOf compresses ordinary data in one call. pngFile and pdfWithStream then
 * add the lengths, checksums and offsets, which can be known only once the payload is finished.
 * The remaining builders pick a payload and hand it to one of those two. No state is kept between
 * calls, and writeFileBytes alone touches the disk.
 */
#include "testing/HostileFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace orvtest {

namespace {

void append(FileBytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Most significant byte first, as PNG fields and the zlib trailer need: 0x01020304 becomes 01 02
// 03 04.
void appendBigEndian(FileBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// Deflates `data` with a sync flush: byte-aligned blocks that decode alike after any window
// holding the same text.
FileBytes flushed(z_stream& z, const std::string& data, int flush) {
    // The window stays in `z` between calls, so one call's output may refer back to text fed by
    // the call before.
    FileBytes out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    unsigned char buffer[65536];
    // A completely filled buffer means deflate may still hold output, so it is called again with
    // the buffer emptied.
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
}

FileBytes zlibOf(const FileBytes& data) {
    // compressBound gives the worst case; compress2 then sets `size` to the length really written,
    // and the resize drops the rest.
    uLongf size = compressBound(uLong(data.size()));
    FileBytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), 9);
    out.resize(size);
    return out;
}

FileBytes pdfWithStream(const FileBytes& stream, const std::string& filter, double width, double height,
                        const std::vector<std::string>& extraObjects, const std::string& resources) {
    FileBytes out;
    // offsets[i] is the byte position of object i + 1, so objects must be written in number order.
    std::vector<std::size_t> offsets;
    append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // The offset is recorded before the text is written, which also makes offsets.size() the new
    // object's own number: 1 for the first.
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        append(out, std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    char box[128];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", width, height);
    // The references "2 0 R", "3 0 R" and "4 0 R" are fixed text, so these objects must keep this
    // order and come before the extra ones.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Resources " + resources +
           " /Contents 4 0 R >>");
    // Object 4 is written by hand because its body is raw bytes. /Length counts the stream alone,
    // not the line end put before "endstream".
    offsets.push_back(out.size());
    append(out, "4 0 obj\n<< /Length " + std::to_string(stream.size()) + (filter.empty() ? "" : " /Filter /" + filter) +
                    " >>\nstream\n");
    out.insert(out.end(), stream.begin(), stream.end());
    append(out, "\nendstream\nendobj\n");
    for (const auto& extra : extraObjects) object(extra);
    const std::size_t xref = out.size();
    // The table counts one entry more than there are objects: entry 0 is the head of the free
    // list.
    append(out, "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (auto offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, the space before the line end included, since
        // readers find entry n by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        append(out, line);
    }
    append(out, "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
                    std::to_string(xref) + "\n%%EOF\n");
    return out;
}

}  // namespace

// Compresses at most two chunks and a tail, however large `count` is. For 5,000,000 units of 13
// bytes a chunk holds 80,659 units, which gives 61 chunks and a tail of 79,801 units: the first
// chunk is deflated, the second is deflated and then written 60 times.
FileBytes deflatedRepeat(const std::string& unit, std::uint64_t count) {
    z_stream z{};
    deflateInit(&z, 9);
    // A chunk of whole units about 1 MiB long; every chunk after the first inflates the same way.
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, (std::uint64_t(1) << 20) / std::max<std::size_t>(unit.size(), 1));
    std::string chunk;
    for (std::uint64_t i = 0; i < std::min(perChunk, count); ++i) chunk += unit;
    // An empty unit counts as one byte in the division above, and a unit over 1 MiB makes a chunk
    // by itself. When `count` is below perChunk, chunks is 0 and everything goes through the tail.
    const std::uint64_t chunks = count / perChunk, rest = count % perChunk;
    FileBytes out;
    uLong checksum = adler32(0, nullptr, 0);
    const uLong chunkChecksum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    if (chunks > 0) {
        out = flushed(z, chunk, Z_SYNC_FLUSH);
        checksum = chunkChecksum;
        if (chunks > 1) {
            // The first chunk had no text before it, so its bytes cannot serve for the others.
            // This one is deflated with the end of an equal chunk in the window, which is what
            // precedes every later copy too, so its back references hold wherever it is repeated.
            // The tail's do as well.
            const FileBytes repeated = flushed(z, chunk, Z_SYNC_FLUSH);
            for (std::uint64_t i = 1; i < chunks; ++i) {
                out.insert(out.end(), repeated.begin(), repeated.end());
                // Works out the checksum of the joined text from both checksums and the second
                // part's length, without going through the inflated bytes again.
                checksum = adler32_combine(checksum, chunkChecksum, z_off_t(chunk.size()));
            }
        }
    }
    std::string tail;
    for (std::uint64_t i = 0; i < rest; ++i) tail += unit;
    // Needed even when the tail is empty: Z_FINISH writes the final block and the four checksum
    // bytes that are replaced below.
    const FileBytes last = flushed(z, tail, Z_FINISH);
    out.insert(out.end(), last.begin(), last.end());
    checksum = adler32_combine(checksum, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(tail.data()),
                                                 uInt(tail.size())),
                               z_off_t(tail.size()));
    deflateEnd(&z);
    // The stream's own checksum counted only what was fed: the true one goes in its place.
    out.resize(out.size() - 4);
    appendBigEndian(out, std::uint32_t(checksum));
    return out;
}

FileBytes pngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const FileBytes& idat,
                  bool interlaced, const std::vector<PNGChunk>& chunks) {
    FileBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length field counts the data alone, while the CRC covers type and data, so `start` is
    // taken after the length. Exactly four bytes of `type` are read.
    auto chunk = [&](const char* type, const FileBytes& data) {
        appendBigEndian(out, std::uint32_t(data.size()));
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        appendBigEndian(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    FileBytes header;
    // Width and height are written as given; they are not compared with what `idat` inflates to.
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.push_back(std::uint8_t(bitDepth));
    header.push_back(std::uint8_t(colorType));
    // Compression method and filter method, both 0, then the interlace flag: 13 header bytes in
    // all.
    header.insert(header.end(), {0, 0, std::uint8_t(interlaced ? 1 : 0)});
    chunk("IHDR", header);
    for (const auto& extra : chunks) chunk(extra.type.c_str(), extra.data);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

FileBytes uniformPNG(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const FileBytes& pixel,
                     bool interlaced, const std::vector<PNGChunk>& chunks) {
    FileBytes raw;
    // Below eight bits, `pixel` is one byte of several pixels.
    const std::uint32_t perUnit = bitDepth < 8 ? std::uint32_t(8 / bitDepth) : 1;
    // Appends h rows, each a filter byte 0 and then enough units to cover w pixels. At 2 bits a
    // unit is 4 pixels, so a width of 10 takes 3 bytes (x = 0, 4, 8).
    auto rows = [&](std::uint32_t w, std::uint32_t h) {
        // A pass without columns has no rows in the file, not even their filter bytes.
        if (w == 0) return;
        for (std::uint32_t y = 0; y < h; ++y) {
            raw.push_back(0);
            for (std::uint32_t x = 0; x < w; x += perUnit) raw.insert(raw.end(), pixel.begin(), pixel.end());
        }
    };
    if (!interlaced) {
        rows(width, height);
    } else {
        // Adam7: each pass's columns and rows start at an offset and step.
        const std::uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        const std::uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        for (int pass = 0; pass < 7; ++pass) {
            // Rounds up the number of columns the pass touches. The comparison comes first because
            // the unsigned subtraction would wrap: in the second pass (start 4, step 8) a width of
            // 5 gives 1 and a width of 4 gives 0.
            const std::uint32_t w = width > start[pass][0] ? (width - start[pass][0] + step[pass][0] - 1) / step[pass][0] : 0;
            const std::uint32_t h = height > start[pass][1] ? (height - start[pass][1] + step[pass][1] - 1) / step[pass][1] : 0;
            if (h > 0) rows(w, h);
        }
    }
    return pngFile(width, height, bitDepth, colorType, zlibOf(raw), interlaced, chunks);
}

// In one-bit grey a zero bit is black. A width of 20,000 makes rows of 2,501 bytes, so
// deflatedRepeat works with 419 rows to a chunk: 47 chunks and a tail of 307 rows.
FileBytes blackPNG(std::uint32_t width, std::uint32_t height) {
    // Each row: filter byte 0, then width bits of zero.
    const std::string row(1 + (std::size_t(width) + 7) / 8, '\0');
    return pngFile(width, height, 1, 0, deflatedRepeat(row, height));
}

// An empty filter name leaves /Filter out, so the uncompressed content is stored as it is.
FileBytes pdfFile(const FileBytes& content, bool compress, double width, double height,
                  const std::vector<std::string>& extraObjects, const std::string& resources) {
    return compress ? pdfWithStream(zlibOf(content), "FlateDecode", width, height, extraObjects, resources)
                    : pdfWithStream(content, "", width, height, extraObjects, resources);
}

FileBytes pdfFile(const std::string& content, bool compress, double width, double height,
                  const std::vector<std::string>& extraObjects, const std::string& resources) {
    return pdfFile(FileBytes(content.begin(), content.end()), compress, width, height, extraObjects, resources);
}

FileBytes rectanglesPDF(std::uint64_t count) {
    return pdfWithStream(deflatedRepeat("0 0 1 1 re f\n", count), "FlateDecode", 20, 20, {}, "<< >>");
}

// The string is built by length because the literal "\0" would convert to an empty string.
FileBytes zerosPDF(std::uint64_t count) {
    return pdfWithStream(deflatedRepeat(std::string(1, '\0'), count), "FlateDecode", 20, 20, {}, "<< >>");
}

// The mode 0600 applies only when the file is created; an existing file is emptied and keeps its
// permissions. After a failure the part already written stays on disk.
bool writeFileBytes(const std::string& path, const FileBytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `done`.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace orvtest
