#pragma once
// The system's error number behind an error, and what such a number means for a file being written.
#include <cerrno>
#include <optional>

#include "foundation/Error.h"

namespace plat {

// userInfo key of the system's error number behind an error (a write or a move that failed).
inline constexpr const char* kPOSIXErrorCodeKey = "NSPOSIXErrorCode";

// The system's error number an error carries, if any.
inline std::optional<int> posixErrorCode(const Error& error) {
    auto found = error.userInfo.find(kPOSIXErrorCodeKey);
    if (found == error.userInfo.end()) return std::nullopt;
    auto code = found->second.integerValue();
    return code ? std::optional<int>(int(*code)) : std::nullopt;
}

// Whether a system error number means there is no room for the file: the disk is full, the user's
// quota is used up, or the file may not grow past the size the process is allowed.
inline bool isNoSpaceErrno(int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

}  // namespace plat
