#pragma once
// Unpacking of downloaded design archives: <cache>/<name>.tar.gz into the folder <cache>/<name>,
// with the system's tar. Nothing of an archive may land outside its folder.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"

namespace mirelo {

using UntarCompletion = std::function<void(std::optional<plat::Error>)>;

// What one design archive may unpack to: its files' bytes together, and its members (files,
// folders and links). An archive beyond either is refused before anything is unpacked.
struct UnpackLimits {
    std::uint64_t bytes = std::uint64_t(4) << 30;  // 4 GiB
    std::uint64_t entries = 200000;
};

class TaskService {
public:
    TaskService() = delete;

    static constexpr std::int64_t kSourceNotFound = -1001;
    static constexpr std::int64_t kUntarFailed = -1111;
    // A member could not be written for lack of room; the error's userInfo carries the system's
    // error number (plat::kPOSIXErrorCodeKey).
    static constexpr std::int64_t kNoSpace = -1112;
    // "<prefix>.app"
    static std::string errorDomain();

    // Blocks until tar has ended, then calls the completion once, on the calling thread: no error
    // on success; -1001 "Source file not found" (also for a name that is not a safe design id,
    // before anything is made or started) or the file system's text when a folder cannot be
    // made; -1111 "Untar failed!" when tar fails or a member would reach outside the folder, and
    // -1111 with the reason (also logged) for an archive beyond the limits or one whose headers
    // cannot be read through (no tar, cut short, sparse or unknown members): such an archive is
    // looked through before tar starts and never unpacked. The archive is unpacked into a new
    // folder that replaces the design's folder only when complete: a failure leaves the old folder
    // as it was. -1112 with the file system's text (also logged) when the disk, the quota or the
    // file-size limit left no room for a member. Run it off the main thread, one call per name at a time.
    static void untar(const std::string& name, const UntarCompletion& completion, const UnpackLimits& limits = {});
};

// Hands the unpacking to the bundle download queue and returns at once; the completion runs on
// that queue, so archives are unpacked one after the other.
void unpackBundleArchive(const std::string& name, UntarCompletion completion);
inline void unpackBundle(const std::string& name, UntarCompletion completion) {
    unpackBundleArchive(name, std::move(completion));
}

}  // namespace mirelo
