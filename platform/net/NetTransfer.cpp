/*
 * Takes in what curl receives for one transfer. Header lines are gathered per reply, and the blank
 * line that ends them decides whether a redirect may be followed. The first piece of the body
 * fixes the response and, for a download, where in the file the bytes go; pieces then go to memory
 * blocks or to the file, within the session's caps. To stop a transfer, a method first records a
 * failure or a restart and the callback then returns 0 to curl; the engine reads that record when
 * curl reports the end. The callbacks run on the engine's worker thread.
 */
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/SystemError.h"
#include "net/HTTPCookieStorage.h"
#include "net/NetEngine.h"

namespace plat {

// The result points into the caller's text and must not outlive it. Text of nothing but blanks
// gives an empty view.
std::string_view trimHeaderSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The curl handle must be cleaned up before this runs, since it refers to the header list.
NetTransfer::~NetTransfer() {
    if (headerList) curl_slist_free_all(headerList);
    if (fd >= 0) ::close(fd);
}

void NetTransfer::buildResponse() {
    if (response) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    char* effective = nullptr;
    // The address after any redirects; the request's own address stands in if it can't be parsed.
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    auto url = effective ? URL::fromString(effective) : std::nullopt;
    response = std::make_shared<HTTPURLResponse>(url.value_or(task->request_.url()), int(code), replyHeaders);
    {
        // Other threads may read the task's response, so it is stored under the task's lock.
        std::lock_guard lock(task->mutex_);
        task->response_ = response;
    }
    std::int64_t length = response->expectedContentLength();
    task->expected_ = length;
    expectedTotal = length;
}

bool NetTransfer::sameValidator() const {
    const std::string& kept = task->resumeValidator_;
    // The form of the kept text tells which field it came from: an ETag begins with a quote or W/,
    // and anything else is taken as a date. The comparison is exact, and a reply without that
    // field counts as different.
    bool isTag = kept.starts_with("\"") || kept.starts_with("W/");
    auto now = response->value(isTag ? "ETag" : "Last-Modified");
    return now && trimHeaderSpace(*now) == kept;
}

// Needs the response to be built. When it returns false, either failure or startOver is set, and
// the caller must stop the transfer.
bool NetTransfer::beginFileBody() {
    int status = response->statusCode();
    std::int64_t length = response->expectedContentLength();
    bool continues = false;
    if (status == 206 && !resuming) {
        // A slice nobody asked for (a plain request, or the whole file asked for again after
        // starting over) is not the file.
        failure = URLError::make(URLError::badServerResponse, urlText);
        return false;
    }
    if (resuming && status == 206 && !sameValidator()) {
        // The server ignored If-Range and sent a slice of another file: splicing it onto the
        // kept part would give a file that never existed.
        if (task->startedOver_) {
            failure = URLError::make(URLError::badServerResponse, urlText);
        } else {
            startOver = true;
        }
        return false;
    }
    // The reply already carries the whole file, so no second request is made; the kept part is cut
    // away below.
    if (resuming && status == 200) log("Download task " + std::to_string(task->identifier_) +
                                       " starts over: the file on the server changed");
    if (resuming && status == 206) {
        auto range = response->value("Content-Range").value_or("");
        std::int64_t start = -1;
        std::string_view r = trimHeaderSpace(range);
        if (r.starts_with("bytes ")) {
            r.remove_prefix(6);
            // From "bytes 500-999/1000" this reads 500 and stops at the dash. A missing or
            // unreadable range leaves -1, which can't equal an offset above 0.
            std::from_chars(r.data(), r.data() + r.size(), start);
        }
        if (start != resumeOffset) {
            failure = URLError::make(URLError::badServerResponse, urlText);
            return false;
        }
        continues = true;
    }
    fileOffset = continues ? resumeOffset : 0;
    // Drops bytes beyond the agreed offset and moves the write position there, as a freshly opened
    // file is positioned at 0.
    if (::ftruncate(fd, fileOffset) != 0 || ::lseek(fd, fileOffset, SEEK_SET) < 0) {
        failure = URLError::make(URLError::cannotWriteToFile, urlText);
        return false;
    }
    // A 206 reply announces just its slice: offset 500 and length 500 make a total of 1000. An
    // unknown length passes this cap check and is caught in onBody as bytes arrive.
    expectedTotal = length < 0 ? -1 : fileOffset + length;
    if (expectedTotal > downloadCap) {
        failure = URLError::make(URLError::dataLengthExceedsMaximum, urlText);
        return false;
    }
    task->expected_ = expectedTotal;
    task->received_ = fileOffset;
    if (resuming && reportsToDelegate()) {
        if (auto d = delegate()) {
            auto s = session;
            auto t = std::static_pointer_cast<URLSessionDownloadTask>(task);
            std::int64_t offset = fileOffset, total = expectedTotal;
            // Captures copies rather than the transfer, which may be gone when the block runs.
            session->delegateQueue()->async([d, s, t, offset, total] { d->didResumeAtOffset(*s, *t, offset, total); });
        }
    }
    return true;
}

size_t NetTransfer::onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<NetTransfer*>(userdata);
    std::size_t n = size * count;
    t->touch();
    std::string_view line = trimHeaderSpace(std::string_view(buffer, n));
    if (line.starts_with("HTTP/")) {
        // Each reply in a chain of redirects, and an interim one such as 100, begins with a status
        // line, so only the last reply's fields remain.
        t->replyHeaders.clear();
    } else if (line.empty()) {
        if (!t->allowsRedirect()) return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string name(trimHeaderSpace(line.substr(0, colon)));
        std::string value(trimHeaderSpace(line.substr(colon + 1)));
        if (t->session->configuration().httpShouldSetCookies && equalsIgnoringCase(name, "Set-Cookie")) {
            char* effective = nullptr;
            // Taken at each field, so a cookie set by a redirecting reply is filed under the
            // address that sent it.
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
            if (auto url = effective ? URL::fromString(effective) : std::nullopt)
                if (auto cookie = HTTPCookie::fromSetCookie(value, *url)) HTTPCookieStorage::shared().setCookie(*cookie, *url);
        }
        t->replyHeaders.emplace_back(std::move(name), std::move(value));
    }
    return n;
}

bool NetTransfer::allowsRedirect() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // 304 lies in the redirect range but answers a conditional request.
    if (code < 300 || code > 399 || code == 304) return true;
    std::optional<std::string> location;
    for (const auto& [name, value] : replyHeaders)
        if (equalsIgnoringCase(name, "Location")) location = value;
    if (!location) return true;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    auto here = effective ? URL::fromString(effective) : std::nullopt;
    // Location may be relative, so it is resolved against the address that sent it.
    auto target = here ? here->resolving(*location) : std::nullopt;
    // curl refuses what cannot be parsed on its own.
    if (!target) return true;
    if (secure && target->scheme() != "https") {
        failure = URLError::make(URLError::appTransportSecurityRequiresSecureConnection, urlText);
        return false;
    }
    if (!body.empty() && !target->sameOrigin(*here)) {
        failure = URLError::make(URLError::badServerResponse, urlText);
        failure->description = "A redirect to another host would send the request body there.";
        return false;
    }
    return true;
}

bool NetTransfer::keepBody(const char* buffer, std::size_t n) {
    // Testing the announced length as well refuses an oversized reply at its first piece: with a
    // cap of 1000 and 5000 announced, nothing is stored. It also bounds the reservation below.
    if (bodyBytes + std::int64_t(n) > bodyCap || response->expectedContentLength() > bodyCap) {
        failure = URLError::make(URLError::dataLengthExceedsMaximum, urlText);
        blocks.clear();
        return false;
    }
    constexpr std::size_t kBlock = 256 << 10;
    // A block isn't grown past its reserve. If 2144 bytes are free and 16384 arrive, they go to a
    // new block and the rest stays unused.
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < n) {
        std::int64_t announced = response->expectedContentLength();
        // An announced length gives one block of the full size, which takeBody can hand over
        // without copying.
        std::size_t size = blocks.empty() && announced >= 0 ? std::size_t(announced) : kBlock;
        blocks.emplace_back().reserve(std::max(size, n));
    }
    blocks.back().insert(blocks.back().end(), buffer, buffer + n);
    bodyBytes += std::int64_t(n);
    return true;
}

Data NetTransfer::takeBody() {
    if (blocks.size() == 1) return std::move(blocks.front());
    Data out;
    out.reserve(std::size_t(bodyBytes));
    for (auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
        // Swapping releases each block's storage right after its copy; clearing it would keep the
        // storage and raise the peak.
        Data().swap(b);
    }
    blocks.clear();
    return out;
}

// Any return value other than n makes curl abort the transfer.
size_t NetTransfer::onBody(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<NetTransfer*>(userdata);
    std::size_t n = size * count;
    t->touch();
    if (!t->bodyStarted) {
        t->bodyStarted = true;
        t->buildResponse();
        if (t->task->kind() == URLSessionTask::Kind::download && !t->beginFileBody()) return 0;
    }
    if (t->task->kind() == URLSessionTask::Kind::data) {
        if (!t->keepBody(buffer, n)) return 0;
        t->task->received_ += std::int64_t(n);
        if (t->reportsToDelegate()) {
            if (auto d = t->delegate()) {
                auto s = t->session;
                auto task = std::static_pointer_cast<URLSessionDataTask>(t->task);
                // curl's buffer is good only during this call, so the queued block gets its own
                // copy.
                Data chunk(buffer, buffer + n);
                s->delegateQueue()->async([d, s, task, chunk] { d->didReceiveData(*s, *task, chunk); });
            }
        }
        return n;
    }
    // Checked before writing, so the file doesn't pass the cap: offset 500, 400 written and 200
    // arriving make 1100, too much for a cap of 1000.
    if (t->fileOffset + t->written + std::int64_t(n) > t->downloadCap) {
        t->failure = URLError::make(URLError::dataLengthExceedsMaximum, t->urlText);
        log("Download task " + std::to_string(t->task->identifier_) + " stops at its cap of " +
            std::to_string(t->downloadCap) + " bytes");
        return 0;
    }
    std::size_t done = 0;
    while (done < n) {
        // write may take fewer bytes than offered, hence the loop. An interrupted call is
        // repeated, and one that writes nothing is reported as a full disk.
        ssize_t w = ::write(t->fd, buffer + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int writeErrno = w < 0 ? errno : ENOSPC;
            t->failure = URLError::make(URLError::cannotWriteToFile, t->urlText);
            // The file system's reason goes along: a full disk is told apart from other failures.
            t->failure->userInfo[kPOSIXErrorCodeKey] = plat::Value(static_cast<long long>(writeErrno));
            log("Download task " + std::to_string(t->task->identifier_) + " cannot write its file: " +
                std::strerror(writeErrno));
            return 0;
        }
        done += std::size_t(w);
    }
    // Counted once the whole piece is in the file, because cancelForResume derives its offset from
    // this number.
    t->written += std::int64_t(n);
    t->task->received_ = t->fileOffset + t->written;
    if (t->reportsToDelegate()) {
        if (auto d = t->delegate()) {
            auto s = t->session;
            auto task = std::static_pointer_cast<URLSessionDownloadTask>(t->task);
            std::int64_t chunk = std::int64_t(n), total = t->fileOffset + t->written, expected = t->expectedTotal;
            s->delegateQueue()->async(
                [d, s, task, chunk, total, expected] { d->didWriteData(*s, *task, chunk, total, expected); });
        }
    }
    return n;
}

}  // namespace plat
