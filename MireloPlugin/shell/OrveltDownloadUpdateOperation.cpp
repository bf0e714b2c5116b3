/*
 * Fetches one disk image over https, checks its trailer, moves it to a free name beside the
 * downloaded file and reports the outcome as an asynchronous operation. start() opens a session
 * whose delegate forwards its reports to the operation: write reports feed the progress,
 * didFinishDownloading checks and moves the file, and didComplete then picks the ending. A
 * completed download also ends with an error, one that tells where the image lies; cancel() passes
 * none. finish() is the shared exit and drops the reference the operation holds on itself while it
 * runs. mutex_ is never held while observers are told.
 */
#include "shell/OrveltDownloadUpdateOperation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "foundation/Bundle.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "runtime/KeyValue.h"
#include "service/RestRequest.h"

namespace mirelo {

namespace {

// The session holds its delegate until it is invalidated; the operation is reached weakly so
// that a session left behind keeps nothing alive.
class DownloadUpdateReports final : public plat::URLSessionDelegate {
public:
    explicit DownloadUpdateReports(std::weak_ptr<OrveltDownloadUpdateOperation> operation)
        : operation_(std::move(operation)) {}
    // lock() holds the operation for the length of the call, so it stays alive even when finish()
    // drops its self-reference inside the handler.
    void didFinishDownloading(plat::URLSession&, plat::URLSessionDownloadTask& task, const std::string& location) override {
        if (auto op = operation_.lock()) op->didFinishDownloading(task, location);
    }
    void didWriteData(plat::URLSession&, plat::URLSessionDownloadTask&, std::int64_t, std::int64_t written,
                      std::int64_t expected) override {
        if (auto op = operation_.lock()) op->didWriteData(written, expected);
    }
    void didResumeAtOffset(plat::URLSession&, plat::URLSessionDownloadTask&, std::int64_t offset,
                           std::int64_t expected) override {
        if (auto op = operation_.lock()) op->didResumeAtOffset(offset, expected);
    }
    void didComplete(plat::URLSession&, plat::URLSessionTask&, const std::optional<plat::Error>& error) override {
        if (auto op = operation_.lock()) op->didComplete(error);
    }

private:
    std::weak_ptr<OrveltDownloadUpdateOperation> operation_;
};

}  // namespace

// The handler is set here because a weak pointer to the operation exists only once a shared_ptr
// owns it. A strong capture would form a cycle, as the operation owns the progress that owns the
// handler.
std::shared_ptr<OrveltDownloadUpdateOperation> OrveltDownloadUpdateOperation::make(plat::URL url) {
    auto operation = std::make_shared<OrveltDownloadUpdateOperation>(Token{}, std::move(url));
    std::weak_ptr<OrveltDownloadUpdateOperation> weak = operation;
    operation->progress->setCancellationHandler([weak] {
        if (auto op = weak.lock()) op->cancel();
    });
    return operation;
}

OrveltDownloadUpdateOperation::OrveltDownloadUpdateOperation(Token, plat::URL address)
    : url(std::move(address)), progress(std::make_shared<plat::Progress>(1)) {
    // 0 of 1 units stands until the first report brings the real byte counts.
    progress->setCompletedUnitCount(0);
    progress->setCancellable(true);
    progress->setPausable(false);
    progress->setKind(std::string(plat::kProgressKindFile));
    progress->setUserInfoObject(plat::Value("NSProgressFileOperationKindDownloading"), "NSProgressFileOperationKindKey");
}

OrveltDownloadUpdateOperation::~OrveltDownloadUpdateOperation() {
    // Others may hold the progress longer than the operation lives, so the handler is taken off
    // it.
    progress->setCancellationHandler(nullptr);
}

bool OrveltDownloadUpdateOperation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool OrveltDownloadUpdateOperation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// Only the plain names are answered here; other keys, "isFinished" among them, go to the base
// class.
plat::Value OrveltDownloadUpdateOperation::valueForKey(const std::string& key) const {
    if (key == "finished") return plat::Value(isFinished());
    if (key == "executing") return plat::Value(isExecuting());
    return plat::Operation::valueForKey(key);
}

std::optional<plat::Error> OrveltDownloadUpdateOperation::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<std::string> OrveltDownloadUpdateOperation::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

// Tells observers under both spellings of a key. Call it without mutex_: an observer that reads
// the value back takes that mutex, which is not recursive.
void OrveltDownloadUpdateOperation::announce(bool will, const char* key, const char* isKey) {
    for (const char* name : {key, isKey}) {
        if (will) plat::runtime::willChangeValueForKey(*this, name);
        else plat::runtime::didChangeValueForKey(*this, name);
    }
}

void OrveltDownloadUpdateOperation::start() {
    auto self = std::static_pointer_cast<OrveltDownloadUpdateOperation>(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        if (finished_ || executing_) return;
        // Keeps the running operation alive when its caller lets go; finish() releases it. A
        // second start(), or one after a cancel, has already returned above.
        retainCycle_ = self;
    }
    announce(true, "executing", "isExecuting");
    {
        std::lock_guard lock(mutex_);
        executing_ = true;
    }
    announce(false, "executing", "isExecuting");
    plat::Operation::didChangeValueForKey("isExecuting");
    // The update's address and every redirect stay on https: nothing is asked of anyone else.
    if (url.scheme() != "https") {
        // Executing was announced before this check, so a refused address goes through the same
        // start and end notifications as a real download. No session exists yet.
        finish(plat::URLError::make(plat::URLError::appTransportSecurityRequiresSecureConnection, url.absoluteString()));
        return;
    }
    plat::URLRequest request(url, plat::URLRequest::CachePolicy::useProtocolCachePolicy, kRequestTimeout);
    auto configuration = plat::URLSessionConfiguration::defaultConfiguration();
    // An update's disk image is a few tens of megabytes: a larger one is no update of ours.
    configuration.maximumDownloadBytes = kMaxUpdateBytes;
    auto session = plat::URLSession::make(configuration, std::make_shared<DownloadUpdateReports>(self));
    auto task = session->downloadTask(request);
    {
        std::lock_guard lock(mutex_);
        // A cancel that came first leaves nothing to start.
        if (finished_) {
            session->invalidateAndCancel();
            return;
        }
        session_ = session;
        downloadTask_ = task;
    }
    task->resume();
}

void OrveltDownloadUpdateOperation::didWriteData(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) {
    // The total goes first: against the initial total of 1, a count of 5,000,000 bytes would read
    // as far past the end.
    progress->setTotalUnitCount(totalBytesExpected);
    progress->setCompletedUnitCount(totalBytesWritten);
}

void OrveltDownloadUpdateOperation::didResumeAtOffset(std::int64_t offset, std::int64_t expectedTotalBytes) {
    progress->setTotalUnitCount(expectedTotalBytes);
    progress->setCompletedUnitCount(offset);
}

// With image.dmg and image_1.dmg taken, the loop tests both and returns image_2.dmg. It gives up
// when image_10000.dmg is taken too, which bounds the number of file checks.
std::optional<std::string> OrveltDownloadUpdateOperation::freeImagePath(const std::string& folder) {
    std::string candidate = folder + "/image.dmg";
    for (int counter = 1; plat::fs::exists(candidate); ++counter) {
        if (counter > kMaxImageCounter) return std::nullopt;
        candidate = folder + "/image_" + std::to_string(counter) + ".dmg";
    }
    return candidate;
}

std::optional<std::string> OrveltDownloadUpdateOperation::whyNoDiskImage(const std::string& path) {
    constexpr std::uint64_t kTrailer = 512;
    // O_NONBLOCK keeps the open from waiting on a pipe, which the regular-file test below then
    // turns away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "it cannot be read";
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "it cannot be read";
    if (st.st_size == 0) return "the reply is empty";
    const std::uint64_t size = std::uint64_t(st.st_size);
    unsigned char trailer[kTrailer];
    // The size test comes first, as size - kTrailer would wrap for a shorter file. For a file of
    // 1,000 bytes the trailer is read from offset 488.
    if (size < kTrailer || ::pread(fd, trailer, kTrailer, off_t(size - kTrailer)) != off_t(kTrailer) ||
        std::memcmp(trailer, "koly", 4) != 0)
        return "it has no disk image trailer";
    // Reads a big-endian number from the trailer: the bytes 00 00 02 00 give 512.
    auto number = [&](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = value << 8 | trailer[at + i];
        return value;
    };
    // With a body of 488 bytes, offset 400 and length 88 just fit and length 89 does not. Testing
    // the offset first keeps body - offset from going below zero.
    const std::uint64_t body = size - kTrailer;
    // Each part is checked against what lies before the trailer, without adding what could wrap.
    auto inside = [&](std::uint64_t offset, std::uint64_t length) { return offset <= body && length <= body - offset; };
    if (number(4, 4) != 4 || number(8, 4) != kTrailer) return "its trailer is of an unknown version";
    // The list needs at least 5 bytes, so that the "<?xml" read below stays within the part the
    // trailer names.
    const std::uint64_t xmlOffset = number(216, 8), xmlLength = number(224, 8);
    if (!inside(number(24, 8), number(32, 8)) || !inside(number(40, 8), number(48, 8)) || xmlLength < 5 ||
        !inside(xmlOffset, xmlLength))
        return "its trailer points outside it";
    char head[5];
    if (::pread(fd, head, sizeof head, off_t(xmlOffset)) != off_t(sizeof head) || std::memcmp(head, "<?xml", 5) != 0)
        return "its property list is missing";
    return std::nullopt;
}

// Runs before didComplete and leaves it either a result or a finished operation with an error. The
// file must be checked and moved before this returns.
void OrveltDownloadUpdateOperation::didFinishDownloading(plat::URLSessionDownloadTask& task, const std::string& location) {
    if (isCancelled()) return;
    // An error page is no disk image: the platform removes the file when this returns.
    if (auto response = task.response(); response && response->statusCode() >= 300) {
        finish(errorForResponse(response));
        return;
    }
    // Nor is an empty reply, or a page (sign-in or error) sent with status 200, whatever type it names.
    if (auto refusal = whyNoDiskImage(location)) {
        plat::log("Update download refused: " + *refusal);
        auto failure = plat::URLError::make(plat::URLError::badServerResponse, url.absoluteString());
        failure.description = "The download is no disk image: " + *refusal + ".";
        finish(failure);
        return;
    }
    // "/tmp/a/b.tmp" gives "/tmp/a", and a bare "b.tmp" gives the current folder. For "/b.tmp" the
    // folder is empty, and the slash freeImagePath adds still makes "/image.dmg".
    const auto slash = location.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : location.substr(0, slash);
    auto target = freeImagePath(folder);
    if (!target || !plat::fs::moveItem(location, *target)) {
        auto failure = plat::URLError::make(plat::URLError::cannotCreateFile, url.absoluteString());
        failure.description = "The downloaded image could not be moved beside " + location + ".";
        finish(failure);
        return;
    }
    // Set only after the move succeeded, so didComplete can take a result as proof that the image
    // is in place.
    std::lock_guard lock(mutex_);
    result_ = *target;
}

// The order of the tests matters: a transfer error wins over a result, and a result over the plain
// "without a file" ending.
void OrveltDownloadUpdateOperation::didComplete(const std::optional<plat::Error>& error) {
    if (isCancelled()) return;
    if (error) {
        finish(error);
        return;
    }
    if (auto image = result()) {
        installStep(*image);
        return;
    }
    // A finish that came first (status, move) keeps its error.
    if (isFinished()) return;
    finish(plat::Error{kUnknownUpdateErrorDomain, 0, "The download ended without a file.", {}});
}

void OrveltDownloadUpdateOperation::installStep(const std::string& image) {
    progress->setKind(std::nullopt);
    progress->setLocalizedDescription("Installing");
    progress->setLocalizedAdditionalDescription("");
    // Nothing downloaded is run: no install script ships, so the image stays where it is and the
    // user is told where.
    auto bundle = plat::Bundle::main();
    if (bundle && bundle->pathForResource("update_install", "sh"))
        plat::log("update_install is not run: the downloaded image cannot be checked");
    // This is how a good download ends: error() holds this domain and code 404 while result()
    // holds the path, so a caller must not take any error for a failed download.
    finish(plat::Error{kInstallScriptNotFoundDomain, 404, "The new version was downloaded to " + image + ".", {}});
}

// Ends the operation from any path, also before start(), when there is neither a session nor a
// self-reference.
void OrveltDownloadUpdateOperation::finish(std::optional<plat::Error> error) {
    std::shared_ptr<OrveltDownloadUpdateOperation> keep;
    std::shared_ptr<plat::URLSession> session;
    {
        std::lock_guard lock(mutex_);
        // Stored before anyone is told, so a completion block can read error(). A call without an
        // error leaves a stored one as it is.
        if (error) error_ = std::move(error);
        if (finished_) return;
        // The local copy outlives the reset below. Without it, that reset could destroy the
        // operation, and the mutex being held, in the middle of this method.
        keep = retainCycle_;
        session = session_;
    }
    announce(true, "finished", "isFinished");
    {
        std::lock_guard lock(mutex_);
        // Finished turns true before executing turns false, so an observer never finds both false,
        // which would look like an operation not yet started.
        finished_ = true;
    }
    announce(true, "executing", "isExecuting");
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
    }
    announce(false, "executing", "isExecuting");
    plat::Operation::didChangeValueForKey("isExecuting");
    {
        std::lock_guard lock(mutex_);
        retainCycle_.reset();
    }
    announce(false, "finished", "isFinished");
    // The caller's completion block runs here, once.
    plat::Operation::didChangeValueForKey("isFinished");
    // Invalidating lets the session release its delegate. Unlike the call in cancel(), this one
    // lets a task still running come to its end.
    if (session) session->finishTasksAndInvalidate();
}

void OrveltDownloadUpdateOperation::cancel() {
    // The base class is told first, because the download handlers check isCancelled() and must
    // ignore reports that the cancelled task still sends.
    plat::Operation::cancel();
    std::shared_ptr<plat::URLSessionDownloadTask> task;
    std::shared_ptr<plat::URLSession> session;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        task = downloadTask_;
        session = session_;
    }
    // Both are null when the cancel comes before start() has stored them; finish() then marks the
    // operation finished and a later start() returns at once.
    if (task) task->cancel();
    if (session) session->invalidateAndCancel();
    finish(std::nullopt);
}

}  // namespace mirelo
