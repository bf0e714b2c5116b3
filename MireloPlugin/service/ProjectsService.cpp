/*
 * Fetches the project list, decodes and caches it, reads that cache back, and posts answers to
 * project invitations. Both requests are built by makeServiceRequest, and their replies are sorted
 * by readProjectsReply into a usable body or one of three outcomes without one. The cache holds
 * the raw reply bytes, so a live list and a cached one go through the same decodeProjects. List
 * completions run on the main queue or on the session's thread depending on the outcome, while
 * invitation completions run on the main queue.
 */
#include "service/ProjectsService.h"

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/ValueReadings.h"
#include "service/ListCap.h"
#include "service/PrettyDate.h"
#include "service/RestRequest.h"
#include "service/UserAgent.h"
#include "utilities/DateUtils.h"
#include "utilities/FilesystemUtils.h"
#include "service/RequestScope.h"

namespace mirelo {

namespace r = readings;

namespace {

// Given to every request built here, and in the list session also to the limit on loading the
// whole resource.
constexpr double kTimeout = 30;
// The reply that wrote the cache came through the session's 64 MiB cap on replies.
constexpr std::size_t kMaxProjectsCacheBytes = 64u << 20;

// All three errors carry code 0, so a caller can tell them apart only by their texts.
plat::Error projectsDataError() { return plat::Error{"Data Error", 0, "Unrecognized network problem", {}}; }
plat::Error accountError() { return plat::Error{"Account Error", 0, "", {}}; }
plat::Error refusedError() { return plat::Error{"Can't to add project", 0, "", {}}; }

void projectsOnMain(std::function<void()> block) { plat::DispatchQueue::main()->async(std::move(block)); }

// Skips local and remote caches, so an old stored reply cannot pass for the present list and then
// be written to the cache file.
plat::URLRequest makeServiceRequest(const plat::URL& url, const std::shared_ptr<Account>& account) {
    plat::URLRequest request(url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData,
                             kTimeout);
    setStandardHeaders(request);
    // Both the type and the token are needed to form the header; without either, or without an
    // account, the request still goes out, just without Authorization.
    if (account && account->tokenType && account->accessToken)
        request.setValue(*account->tokenType + " " + *account->accessToken, "Authorization");
    return request;
}

// A list over the cap costs the project only its design ids: decodeProject still returns the
// project, with bundles left empty.
std::optional<std::vector<std::string>> textArray(const boost::json::value* value) {
    const auto* list = r::list(value);
    if (!list || !listWithinCap(*list, "Design ids of a project")) return std::nullopt;
    return r::textList(value);
}

// The view borrows the bytes, so the data must outlive every use of it.
std::string_view projectsBytesView(const plat::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// A reply of either request, read alike: a 401 is answered by the unauthorised-request
// notification alone; an HTTP status other than 200, a reply that is not JSON or the session's
// own error is a failure the caller passes on; a missing body or envelope leaves nothing to read.
struct ProjectsReply {
    // The answer tells which other field is filled: error belongs to failure, body to body, and
    // the other two answers carry neither.
    enum class Answer { body, unauthorized, failure, unreadable } answer;
    std::optional<plat::Error> error;  // of a failure
    std::optional<boost::json::object> body;
};

ProjectsReply readProjectsReply(const std::optional<plat::Data>& data,
                                const std::shared_ptr<plat::HTTPURLResponse>& response,
                                const std::optional<plat::Error>& error) {
    using Answer = ProjectsReply::Answer;
    auto verdict = judgeReply(data, response, error,
                              {ReplyTest::unauthorized, ReplyTest::status, ReplyTest::contentType,
                               ReplyTest::transport, ReplyTest::bodyPresent, ReplyTest::envelope},
                              EnvelopeRule{{"status"}, false});
    // When no test failed, the value falls back to envelope, so success and a bad envelope arrive
    // at the same case and verdict.ok() separates them there.
    switch (verdict.failed.value_or(ReplyTest::envelope)) {
        case ReplyTest::unauthorized:
            return {Answer::unauthorized, std::nullopt, std::nullopt};
        case ReplyTest::status:
        case ReplyTest::contentType:
            return {Answer::failure, errorForResponse(response), std::nullopt};
        case ReplyTest::transport:
            return {Answer::failure, error, std::nullopt};
        case ReplyTest::bodyPresent:
        case ReplyTest::envelope:
            if (!verdict.ok()) return {Answer::unreadable, std::nullopt, std::nullopt};
            break;
    }
    return {Answer::body, std::nullopt, std::move(verdict.body)};
}

}  // namespace

std::string ProjectsService::cacheFilePath() { return designCacheFolder() + "/" + kProjectsCacheFileName; }

// Only the id is required. Any other member that is missing or of an unexpected kind leaves its
// field empty instead of rejecting the project.
MireloProjectItemPtr ProjectsService::decodeProject(const boost::json::value& element) {
    auto id = r::text(r::member(element, "id"));
    if (!id) return nullptr;
    auto count = r::integer(r::member(element, "bundlesCount"));
    auto bundlesUpdatedAt = r::text(r::member(element, "bundlesUpdatedAt"));
    auto updatedAt = r::text(r::member(element, "updatedAt"));
    // updatedAt is passed twice, for originalDate and for updatedAt. The count is kept as display
    // text: 12 becomes "12", and a count that cannot be read becomes "N/A".
    auto project = std::make_shared<MireloProjectItem>(
        *id, r::text(r::member(element, "user")), r::text(r::member(element, "name")),
        r::text(r::member(element, "type")), r::text(r::member(element, "baseline")),
        textArray(r::member(element, "bundles")), count ? std::to_string(*count) : std::string("N/A"),
        updatedAt, updatedAt, bundlesUpdatedAt);
    // A role text that is not one of the known words leaves the role empty, the same as no role at
    // all.
    if (auto role = r::text(r::member(element, "role"))) project->role = projectRoleFromRawValue(*role);
    if (const auto* company = r::object(r::member(element, "company")))
        project->companyName = r::text(r::member(*company, "name"));
    project->_brandbook = r::text(r::member(element, "brandbook"));
    // The displayed date follows the last change of the designs, not updatedAt; the next line
    // keeps the same moment as a date value.
    project->prettyDate = prettyDate(bundlesUpdatedAt, true, false);
    project->bundlesUpdatedAtDate = dateFromServerString(bundlesUpdatedAt);
    return project;
}

MireloProjectsCollectionPtr ProjectsService::decodeProjects(const boost::json::array& data) {
    // Null means the list was refused for its length, while an empty array gives an empty
    // collection; callers rely on that difference.
    if (!listWithinCap(data, "Project list")) return nullptr;
    std::vector<MireloProjectItemPtr> projects;
    projects.reserve(data.size());
    for (const auto& element : data) {
        // Elements without an id are skipped, so the collection can be shorter than the array:
        // three elements, one lacking an id, give two projects in their original order.
        if (auto project = decodeProject(element)) projects.push_back(std::move(project));
    }
    return std::make_shared<MireloProjectsCollection>(std::move(projects));
}

void ProjectsService::receiveProjects(const std::string& address, const std::shared_ptr<Account>& account,
                                      ProjectsCompletion completion) {
    // Called on the session's thread, an empty completion would end the process.
    if (!completion) completion = [](MireloProjectsCollectionPtr, std::optional<plat::Error>) {};
    // The added text begins with an ampersand, so the address must already contain a query string.
    auto url = plat::URL::fromString(address + "&populate=company&select=-data");
    if (!url) {
        // Queued rather than called directly, so the completion does not run inside the caller's
        // own call.
        projectsOnMain([completion, address] {
            completion(nullptr, plat::URLError::make(plat::URLError::badURL, address));
        });
        return;
    }
    plat::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = kTimeout;
    configuration.timeoutIntervalForResource = kTimeout;
    auto session = plat::URLSession::make(configuration);
    auto task = sendInScope(
        session, makeServiceRequest(*url, account),
        [completion](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                     std::optional<plat::Error> error) {
            if (!response) return completion(nullptr, projectsDataError());
            auto reply = readProjectsReply(data, response, error);
            switch (reply.answer) {
                case ProjectsReply::Answer::unauthorized:
                    // The completion is dropped uncalled, so a caller must not depend on it to end
                    // a waiting state after a 401.
                    return;
                case ProjectsReply::Answer::failure:
                    return projectsOnMain([completion, failure = reply.error] { completion(nullptr, failure); });
                case ProjectsReply::Answer::unreadable:
                    return completion(nullptr, projectsDataError());
                case ProjectsReply::Answer::body:
                    break;
            }
            // A body whose "data" is not a list counts as a successful, empty result. It is cached
            // too, but loadCachedProjects returns nothing for such a file.
            const auto* projects = r::list(r::member(*reply.body, "data"));
            auto collection = projects ? decodeProjects(*projects) : std::make_shared<MireloProjectsCollection>();
            // A list beyond the cap is not cached either: the cache would only refuse it again.
            if (!collection) return completion(nullptr, projectsDataError());
            FilesystemUtils::ensureHomeFolder(".orvelt");
            FilesystemUtils::ensureHomeFolder(".orvelt/xbundles");
            // The data can be dereferenced because the body answer is reached only after the
            // bodyPresent test has passed. The outcome of the write is not examined, so the
            // projects are delivered regardless.
            FilesystemUtils::writeCacheFile(cacheFilePath(), *data, kMaxProjectsCacheBytes);
            // Still on the session's thread, so a completion that touches the interface must move
            // to the main queue itself.
            completion(std::move(collection), std::nullopt);
        });
    // Holds the latest task only; another call replaces it, and the earlier request can then no
    // longer be cancelled through this field.
    dataTask = task;
}

void ProjectsService::applyInviteProject(const std::string& address, const ApplyInviteProjectRequest& request,
                                         const std::shared_ptr<Account>& account,
                                         InviteCompletion completion) {
    if (!completion) completion = [](std::optional<plat::Data>, std::optional<plat::Error>) {};
    auto url = plat::URL::fromString(address);
    if (!url) {
        projectsOnMain([completion, address] {
            completion(std::nullopt, plat::URLError::make(plat::URLError::badURL, address));
        });
        return;
    }
    plat::URLRequest post = makeServiceRequest(*url, account);
    post.setHTTPMethod("POST");
    post.setHTTPBody(jsonString(request));
    auto task = plat::URLSession::shared()->dataTask(
        post, [completion](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                           std::optional<plat::Error> error) {
            // Every answer below goes through this helper. The bytes and the error are moved into
            // the queued block because it runs after this handler has returned.
            auto finish = [completion](std::optional<plat::Data> bytes, std::optional<plat::Error> failure) {
                projectsOnMain([completion, bytes = std::move(bytes), failure = std::move(failure)] {
                    completion(bytes, failure);
                });
            };
            // The caller waits for exactly one answer, also when the reply never came.
            if (!response) return finish(std::nullopt, error ? *error : accountError());
            auto reply = readProjectsReply(data, response, error);
            switch (reply.answer) {
                case ProjectsReply::Answer::unauthorized:
                    return;
                case ProjectsReply::Answer::failure:
                    return finish(std::nullopt, reply.error);
                case ProjectsReply::Answer::unreadable:
                    return finish(std::nullopt, accountError());
                case ProjectsReply::Answer::body:
                    break;
            }
            // HTTP 200 alone is not acceptance: the body's own "status" must be 200 as well. A
            // body status of 403 inside an HTTP 200 reply ends in the refused error, and so does
            // one that cannot be read, which counts as 0.
            if (r::integer(r::member(*reply.body, "status")).value_or(0) == 200)
                return finish(data, std::nullopt);
            finish(std::nullopt, refusedError());
        });
    task->resume();
}

// Every obstacle, from a missing file to a list over the cap, gives the same null, so a caller
// cannot tell the reasons apart. The file is read and parsed before returning, which blocks the
// calling thread.
MireloProjectsCollectionPtr ProjectsService::loadCachedProjects() {
    std::string path = cacheFilePath();
    if (!plat::fs::exists(path)) return nullptr;
    // The same limit was given when the file was written, so a larger file did not come from
    // receiveProjects.
    auto bytes = plat::fs::readRegularFile(path, kMaxProjectsCacheBytes);
    if (!bytes) return nullptr;
    auto json = plat::json::parse(projectsBytesView(*bytes));
    if (!json || !json->is_object()) return nullptr;
    const auto* projects = r::list(r::member(*json, "data"));
    if (!projects) return nullptr;
    return decodeProjects(*projects);
}

}  // namespace mirelo
