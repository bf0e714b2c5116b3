#pragma once
// Downloads the disk image of a newer release with progress. The image is moved beside the
// downloaded file under "image.dmg" (or the first free "image_N.dmg") and is never opened or run:
// the release carries no checksum or signature to check it against, so no install script ships
// and the operation ends saying where the image is.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dispatch/Operation.h"
#include "foundation/Error.h"
#include "net/URL.h"
#include "net/URLSession.h"
#include "runtime/Progress.h"

namespace mirelo {

inline constexpr const char* kInstallScriptNotFoundDomain = "Install script not found";
inline constexpr const char* kUnknownUpdateErrorDomain = "Unknown";

class OrveltDownloadUpdateOperation final : public plat::Operation {
public:
    static constexpr double kRequestTimeout = 60;
    // The largest update image downloaded.
    static constexpr std::int64_t kMaxUpdateBytes = std::int64_t(512) << 20;
    // Beyond this many taken names the image is not moved.
    static constexpr int kMaxImageCounter = 10000;

    // The only way to make one.
    static std::shared_ptr<OrveltDownloadUpdateOperation> make(plat::URL url);
    ~OrveltDownloadUpdateOperation() override;
    std::string className() const override { return "OrveltDownloadUpdateOperation"; }

    const plat::URL url;
    const std::shared_ptr<plat::Progress> progress;

    void start() override;
    void cancel() override;
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override;
    bool isFinished() const override;
    // Also "finished" and "executing".
    plat::Value valueForKey(const std::string& key) const override;

    // Why the operation finished; read once it has.
    std::optional<plat::Error> error() const;
    // Where the image was moved.
    std::optional<std::string> result() const;

    // The session's download reports (on its delegate queue).
    void didFinishDownloading(plat::URLSessionDownloadTask& task, const std::string& location);
    void didWriteData(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected);
    void didResumeAtOffset(std::int64_t offset, std::int64_t expectedTotalBytes);
    void didComplete(const std::optional<plat::Error>& error);

    // Why the file is no disk image, or nothing: a disk image (UDIF) ends in a 512-byte trailer
    // ("koly", version 4) whose data fork and property list lie inside the file before it, the
    // list an XML one. Whatever type the reply named, only this decides.
    static std::optional<std::string> whyNoDiskImage(const std::string& path);
    // "image.dmg", else "image_1.dmg", "image_2.dmg", ... in the folder: the first free one.
    static std::optional<std::string> freeImagePath(const std::string& folder);

    struct Token {};
    OrveltDownloadUpdateOperation(Token, plat::URL url);

private:
    void installStep(const std::string& image);
    void finish(std::optional<plat::Error> error);
    void announce(bool will, const char* key, const char* isKey);

    mutable std::mutex mutex_;
    std::shared_ptr<plat::URLSession> session_;
    std::shared_ptr<plat::URLSessionDownloadTask> downloadTask_;
    std::shared_ptr<OrveltDownloadUpdateOperation> retainCycle_;
    bool finished_ = false, executing_ = false;
    std::optional<plat::Error> error_;
    std::optional<std::string> result_;
};

}  // namespace mirelo
