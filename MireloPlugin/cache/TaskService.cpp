#include "cache/TaskService.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/SystemError.h"
#include "foundation/Process.h"
#include "service/BundleItem.h"
#include "service/MireloBundlesService.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

namespace stdfs = std::filesystem;

plat::Error untarError(std::int64_t code, const std::string& description) {
    return plat::Error{TaskService::errorDomain(),
                       code,
                       description,
                       {{"NSLocalizedFailureReason", plat::Value(static_cast<long long>(code))},
                        {"NSLocalizedDescription", plat::Value(description)}}};
}

bool isInside(const stdfs::path& candidate, const stdfs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator
        if (c == candidate.end() || *c != *r) return false;
    }
    return true;
}

// tar refuses ".." members and strips a leading "/", but a link member may still point out of the
// folder; such links are removed. True when one was found.
bool removeOutwardLinks(const std::string& folder) {
    std::error_code ec;
    stdfs::path root = stdfs::canonical(folder, ec);
    if (ec) return true;
    std::vector<stdfs::path> links;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::none, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) links.push_back(it->path());
    }
    if (ec) return true;
    bool found = false;
    for (const auto& link : links) {
        std::error_code resolveError;
        stdfs::path target = stdfs::weakly_canonical(link, resolveError);
        if (!resolveError && isInside(target, root)) continue;
        found = true;
        stdfs::remove(link, resolveError);
    }
    return found;
}

// Makes the folder and its missing parents, each owner-only; the file system's text on failure.
std::optional<std::string> makeOwnerOnlyFolders(const stdfs::path& folder) {
    stdfs::path made;
    for (const auto& part : folder) {
        made /= part;
        std::error_code ec;
        if (stdfs::exists(stdfs::symlink_status(made, ec))) continue;
        if (!stdfs::create_directory(made, ec) && ec) return ec.message();
        stdfs::permissions(made, stdfs::perms::owner_all, ec);
        if (ec) return ec.message();
    }
    return std::nullopt;
}

// ---- Looking an archive through before it is unpacked ----

constexpr std::size_t kTarBlock = 512;
// Headers that describe the next member (pax records, GNU long names): read whole, each at most
// this large, at most this many before one member.
constexpr std::uint64_t kMaxMemberMetadataBytes = 1u << 20;
constexpr int kMaxMetadataHeadersInARow = 4;

struct ArchiveVerdict {
    enum class Kind { fine, unreadable, beyondLimits } kind = Kind::fine;
    std::string reason;
    // For a fine one: what its files hold together, and its largest file.
    std::uint64_t bytes = 0;
    std::uint64_t largest = 0;
};

ArchiveVerdict unreadable(std::string reason) { return {ArchiveVerdict::Kind::unreadable, std::move(reason)}; }

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The archive's bytes as tar reads them: gzip unpacked as it is read, other bytes as they are.
class ArchiveReader {
public:
    explicit ArchiveReader(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {}
    ~ArchiveReader() {
        if (file_) gzclose(file_);
    }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    bool opened() const { return file_ != nullptr; }
    // How many of `size` bytes were read: fewer only at the end or on damaged data (`damaged`).
    std::size_t read(void* into, std::size_t size) {
        auto* at = static_cast<char*>(into);
        std::size_t done = 0;
        while (done < size) {
            const int n = gzread(file_, at + done, unsigned(std::min<std::size_t>(size - done, 1u << 20)));
            if (n < 0) damaged = true;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        return done;
    }
    bool skip(std::uint64_t size) {
        char buffer[1 << 16];
        while (size > 0) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(size, sizeof buffer));
            if (read(buffer, chunk) != chunk) return false;
            size -= chunk;
        }
        return true;
    }
    bool damaged = false;

private:
    gzFile file_;
};

// A numeric header field: octal text (spaces or NULs around it) or, with its top bit set, a
// big-endian binary number. Nothing for a negative or unreadable one.
std::optional<std::uint64_t> tarNumber(const unsigned char* field, std::size_t size) {
    std::uint64_t value = 0;
    if (field[0] & 0x80) {
        if (field[0] & 0x40) return std::nullopt;
        value = field[0] & 0x3F;
        for (std::size_t i = 1; i < size; ++i) {
            if (value >> 55) return std::nullopt;
            value = value << 8 | field[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < size && field[i] == ' ') ++i;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value >> 60) return std::nullopt;
        value = value * 8 + std::uint64_t(field[i] - '0');
    }
    for (; i < size; ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    return value;
}

bool checksumFits(const unsigned char* header) {
    auto stored = tarNumber(header + 148, 8);
    if (!stored) return false;
    std::uint64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) {
        const bool inField = i >= 148 && i < 156;
        unsignedSum += inField ? ' ' : header[i];
        signedSum += inField ? ' ' : static_cast<signed char>(header[i]);
    }
    return *stored == unsignedSum || std::int64_t(*stored) == signedSum;
}

std::uint64_t padded(std::uint64_t size) { return (size + kTarBlock - 1) / kTarBlock * kTarBlock; }

// The "size" a pax header gives the next member; false for records that cannot be read or that
// describe a sparse file, whose unpacked size the header does not tell.
bool readPaxRecords(std::string_view records, std::optional<std::uint64_t>& size) {
    while (!records.empty()) {
        const std::size_t space = records.find(' ');
        if (space == 0 || space == std::string_view::npos || space > 20) return false;
        std::uint64_t length = 0;
        for (char c : records.substr(0, space)) {
            if (c < '0' || c > '9') return false;
            length = length * 10 + std::uint64_t(c - '0');
        }
        if (length <= space + 1 || length > records.size() || records[length - 1] != '\n') return false;
        const std::string_view record = records.substr(space + 1, length - space - 2);
        records.remove_prefix(length);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
        if (key.substr(0, 10) == "GNU.sparse") return false;
        if (key == "size") {
            if (value.empty() || value.size() > 19) return false;
            std::uint64_t number = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return false;
                number = number * 10 + std::uint64_t(c - '0');
            }
            size = number;
        }
    }
    return true;
}

// Reads the archive's headers (skipping what the members hold) and adds up what tar would unpack,
// stopping at the first limit passed, so that a small archive that unpacks to a huge one costs no
// more than the limits' worth of reading.
ArchiveVerdict lookThrough(const std::string& path, const UnpackLimits& limits) {
    ArchiveReader archive(path);
    if (!archive.opened()) return unreadable("it cannot be opened");
    std::uint64_t bytes = 0, entries = 0, largest = 0;
    int metadataInARow = 0;
    auto fine = [&] {
        ArchiveVerdict verdict;
        verdict.bytes = bytes;
        verdict.largest = largest;
        return verdict;
    };
    std::optional<std::uint64_t> paxSize;
    auto beyondBytes = [&] {
        return ArchiveVerdict{ArchiveVerdict::Kind::beyondLimits, "it unpacks to more than " + sizeText(limits.bytes)};
    };
    unsigned char header[kTarBlock];
    for (;;) {
        const std::size_t got = archive.read(header, kTarBlock);
        if (got == 0 && !archive.damaged) return fine();  // the end, where a member would begin
        if (got != kTarBlock) return unreadable("it is cut short or damaged");
        if (std::all_of(header, header + kTarBlock, [](unsigned char c) { return c == 0; })) {
            // Two empty blocks end the archive, as tar reads it; one alone before more is no archive of ours.
            const std::size_t next = archive.read(header, kTarBlock);
            if (archive.damaged || (next != 0 && (next != kTarBlock || !std::all_of(header, header + kTarBlock,
                                                                                    [](unsigned char c) { return c == 0; }))))
                return unreadable("it has a lone empty block");
            return fine();
        }
        if (!checksumFits(header)) return unreadable("it is no tar archive");
        const auto stated = tarNumber(header + 124, 12);
        if (!stated) return unreadable("a member's size cannot be read");
        const char type = char(header[156]);
        if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
            if (++metadataInARow > kMaxMetadataHeadersInARow || *stated > kMaxMemberMetadataBytes)
                return unreadable("a member's header is too large");
            if (*stated > limits.bytes - bytes) return beyondBytes();
            bytes += *stated;
            std::string data(std::size_t(padded(*stated)), '\0');
            if (archive.read(data.data(), data.size()) != data.size()) return unreadable("it is cut short or damaged");
            data.resize(std::size_t(*stated));
            if (type == 'x' || type == 'g') {
                std::optional<std::uint64_t> size;
                if (!readPaxRecords(data, size) || (type == 'g' && size))
                    return unreadable("it has pax records no design archive holds");
                if (size) paxSize = size;
            }
            continue;
        }
        const std::uint64_t size = paxSize.value_or(*stated);
        // Only files, folders and links: a named pipe in a design would hold every later reader of
        // it, a device or a set-uid file has no business in the cache (tar as root makes them).
        if (type == '3' || type == '4' || type == '6')
            return unreadable("it has a device or named pipe in it");
        const auto mode = tarNumber(header + 100, 8);
        if (!mode) return unreadable("a member's mode cannot be read");
        if (*mode & 06000) return unreadable("it has a set-user or set-group member in it");
        if (type == '0' || type == '\0' || type == '7') {
            if (size > limits.bytes - bytes) return beyondBytes();
            bytes += size;
            largest = std::max(largest, size);
            if (!archive.skip(padded(size))) return unreadable("it is cut short or damaged");
        } else if (type >= '1' && type <= '6') {
            if (size != 0) return unreadable("a link, folder or device in it holds data");
        } else {
            return unreadable(std::string("it has a member of a kind no design archive holds (") + type + ")");
        }
        if (++entries > limits.entries)
            return {ArchiveVerdict::Kind::beyondLimits, "it holds more than " + std::to_string(limits.entries) + " members"};
        metadataInARow = 0;
        paxSize.reset();
    }
}

// The system error behind a tar that could not write what it unpacked for lack of room. tar names
// the system's error when a write failed outright, and reports only a short write ("Wrote only ...
// bytes") when the room ran out in the middle of one: then the file system and the process's
// file-size limit are asked whether the archive's files fit.
std::optional<int> noSpaceFor(const std::string& tarErrors, const std::string& folder, const ArchiveVerdict& archive) {
    for (int code : {ENOSPC, EDQUOT, EFBIG}) {
        if (tarErrors.find(std::strerror(code)) != std::string::npos) return code;
    }
    for (auto [text, code] : {std::pair{"No space left on device", ENOSPC}, {"Disk quota exceeded", EDQUOT},
                              {"File too large", EFBIG}}) {
        if (tarErrors.find(text) != std::string::npos) return code;
    }
    rlimit fileSize{};
    if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
        archive.largest > std::uint64_t(fileSize.rlim_cur))
        return EFBIG;
    struct statvfs room {};
    if (::statvfs(folder.c_str(), &room) == 0 && std::uint64_t(room.f_bavail) * room.f_frsize < archive.bytes)
        return ENOSPC;
    // A short write with room left is still one the file system refused for lack of it (a quota).
    if (tarErrors.find("Wrote only") != std::string::npos) return ENOSPC;
    return std::nullopt;
}

}  // namespace

std::string TaskService::errorDomain() { return std::string(kReverseDomainPrefix) + ".app"; }

void TaskService::untar(const std::string& name, const UntarCompletion& completion, const UnpackLimits& limits) {
    auto finish = [&](std::optional<plat::Error> error) {
        if (completion) completion(std::move(error));
    };
    if (!isSafeDesignId(name)) return finish(untarError(kSourceNotFound, "Source file not found"));
    std::string cache = designCacheFolder();
    std::string folder = cache + "/" + name;
    std::string archive = folder + ".tar.gz";

    if (auto error = makeOwnerOnlyFolders(folder)) return finish(untarError(kSourceNotFound, *error));
    if (!plat::fs::exists(archive)) return finish(untarError(kSourceNotFound, "Source file not found"));
    const auto verdict = lookThrough(archive, limits);
    if (verdict.kind != ArchiveVerdict::Kind::fine) {
        const std::string refusal = "The design archive " + name + " is not unpacked: " + verdict.reason;
        plat::log(refusal);
        return finish(untarError(kUntarFailed, verdict.kind == ArchiveVerdict::Kind::beyondLimits ? refusal : "Untar failed!"));
    }

    // The archive goes into a new empty folder in the cache (hidden, so no design id can name
    // it): whatever the old folder holds, links included, cannot take a member elsewhere, and the
    // old folder stays as it was until the new one is complete and checked.
    std::string fresh = cache + "/.untar.XXXXXX";
    if (!::mkdtemp(fresh.data())) {
        const int made = errno;
        auto error = untarError(kSourceNotFound, std::strerror(made));
        error.userInfo[plat::kPOSIXErrorCodeKey] = plat::Value(static_cast<long long>(made));
        if (plat::isNoSpaceErrno(made)) plat::log("The design archive " + name + " is not unpacked: " + error.description);
        return finish(std::move(error));
    }
    auto fail = [&](std::optional<int> noSpace = std::nullopt, const std::string& tarSaid = {}) {
        plat::fs::removeItem(fresh);
        if (!noSpace) return finish(untarError(kUntarFailed, "Untar failed!"));
        // The file system's own words (and tar's first) go to the log; the error carries its
        // number, so the user is told the disk is full rather than that the design is damaged.
        const std::string reason = std::strerror(*noSpace);
        const std::string firstLine = tarSaid.substr(0, std::min(tarSaid.find('\n'), std::size_t(300)));
        plat::log("The design archive " + name + " is not unpacked: " + reason +
                  (firstLine.empty() ? "" : " (" + firstLine + ")"));
        auto error = untarError(kNoSpace, reason);
        error.userInfo[plat::kPOSIXErrorCodeKey] = plat::Value(static_cast<long long>(*noSpace));
        finish(std::move(error));
    };
    // Arguments only, no shell; the listing tar prints is read as it comes and dropped.
    // Owners and special mode bits are never taken from the archive, even when run as root.
    auto result = plat::runProcess("/usr/bin/tar", {"xvf", archive, "--no-same-owner", "--no-same-permissions", "-C", fresh});
    if (!result || result->exitStatus != 0)
        return fail(result ? noSpaceFor(result->errorOutput, cache, verdict) : std::nullopt,
                    result ? result->errorOutput : std::string());
    if (removeOutwardLinks(fresh)) return fail();
    // The new folder takes the old one's place in one step; the old one then goes.
    if (!plat::fs::exchangeFolder(fresh, folder)) return fail();
    plat::fs::removeItem(fresh);
    finish(std::nullopt);
}

void unpackBundleArchive(const std::string& name, UntarCompletion completion) {
    bundleDownloadQueue()->async(
        [name, completion = std::move(completion)] { TaskService::untar(name, completion); });
}

}  // namespace mirelo
