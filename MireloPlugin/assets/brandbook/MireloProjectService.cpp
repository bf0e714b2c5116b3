/*
 * Fetches a project's fonts, colours, brandbook and artboard list from the REST service and keeps
 * the raw reply as a file for later reading. loadBrandbook sends the request, handleBrandbookReply
 * judges the reply, decodes it, stores it and reports to the completion, and loadCachedProject
 * reads the file back. Network replies and cached files go through the same decode, so both must
 * meet the same rules on status, nesting and list lengths. The service keeps no state of its own
 * between calls; what lasts is the file named after the project id.
 */
#include "assets/brandbook/MireloProjectService.h"

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "model/ValueReadings.h"
#include "service/BundleItem.h"
#include "service/ListCap.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace r = readings;

namespace {

// The session refuses larger replies; the cache is read under the same cap.
constexpr std::size_t kMaxBrandbookCacheBytes = 64u << 20;

// The view borrows the bytes, so the data must outlive every use of it.
std::string_view brandbookBytes(const plat::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// One record per element when every element is an object (and the list is within the cap);
// an absent list gives none. False when the list is beyond the cap.
template <class Record, class Make>
bool brandbookObjects(const boost::json::value* value, std::vector<Record>& out, std::string_view what, Make make) {
    const auto* list = r::list(value);
    if (!list) return true;
    // The length is checked before memory is reserved, so an oversized list costs nothing here.
    if (!listWithinCap(*list, what)) return false;
    // Records are collected apart and moved to out only at the end, so out never holds part of a
    // list.
    std::vector<Record> records;
    records.reserve(list->size());
    for (const auto& element : *list) {
        // One element that is not an object drops the whole list: [{…}, 3, {…}] leaves out
        // untouched, and the result is still true because the cap was kept.
        if (!element.is_object()) return true;
        records.push_back(make(element.get_object()));
    }
    out = std::move(records);
    return true;
}

}  // namespace

std::optional<std::string> MireloProjectService::cacheFilePath(const std::string& projectId) {
    // The id becomes part of a file name, so one that fails the check gets no path. Such a project
    // is then neither written to the cache nor read from it.
    if (!isSafeDesignId(projectId)) return std::nullopt;
    return designCacheFolder() + "/" + projectId + "_data.json";
}

std::optional<MireloProjectData> MireloProjectService::decode(std::string_view body) {
    auto json = plat::json::parse(body);
    if (!json || !json->is_object()) return std::nullopt;
    // top refers into json, so the parsed document has to stay in scope until the project has been
    // built.
    const auto& top = json->get_object();
    // "status" must be the number 200: the text "200" does not count.
    if (r::number(r::member(top, "status")) != 200.0) return std::nullopt;
    const auto* outer = r::object(r::member(top, "data"));
    // The payload is nested as data.data. An outer object that is missing or empty, or an inner
    // one that is missing, rejects the whole reply, while missing lists inside them only leave
    // their fields empty.
    if (!outer || outer->empty()) return std::nullopt;
    const auto* inner = r::object(r::member(*outer, "data"));
    if (!inner) return std::nullopt;

    MireloProjectData project;
    // The && stops at the first list beyond its cap, so colours are not converted once the fonts
    // have failed.
    bool withinCaps =
        brandbookObjects(r::member(*inner, "fonts"), project.fonts, "Project fonts",
                         [](const boost::json::object& o) {
                             // FontItem is built from a plain dictionary, not from JSON, so the
                             // object is converted first. It came in as an object, which is what
                             // the dictionary access relies on.
                             const auto value = plat::json::toValue(boost::json::value(o));
                             return FontItem::initWithDictionary(*value.dictionary());
                         }) &&
        brandbookObjects(r::member(*inner, "colors"), project.colors, "Project colours",
                         [](const boost::json::object& o) { return ColorItem::fromJSON(o); });
    if (!withinCaps) return std::nullopt;
    // Only the outer object's "brandbook" and "flatArtboards" count, not the inner one's.
    if (const auto* brandbook = r::object(r::member(*outer, "brandbook")))
        project.brandbook = MireloProjectBrandbook::fromJSON(*brandbook);
    const auto* artboards = r::member(*outer, "flatArtboards");
    // An absent artboard list passes; only a list that is present and too long rejects the
    // project.
    if (const auto* list = r::list(artboards); list && !listWithinCap(*list, "Project artboards")) return std::nullopt;
    project.flatArtboards = r::textList(artboards);
    return project;
}

void MireloProjectService::loadBrandbook(const std::string& projectId, const std::shared_ptr<Account>& account,
                                         Completion completion, std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    if (!ServiceAddress::inUse()) return finish();
    // The id stays one path segment: "a/b" or "x?y" cannot reach another endpoint.
    auto address = ServiceAddress::restAddress("/projects/" + percentEncodedIdentifier(projectId) + "?populate=brandbook");
    auto url = address ? plat::URL::fromString(*address) : std::nullopt;
    if (!url) return finish();
    // Both token fields are optional and are dereferenced in the next statement, so this check has
    // to come first.
    if (!account || !account->tokenType || !account->accessToken) return finish();
    auto request = makeRequest(*url, *account->tokenType, *account->accessToken);
    plat::URLSession::shared()
        ->dataTask(std::move(request),
                   [projectId, completion = std::move(completion)](std::optional<plat::Data> data,
                                                                   std::shared_ptr<plat::HTTPURLResponse> response,
                                                                   std::optional<plat::Error> error) {
                       handleBrandbookReply(data, response, error, projectId, completion);
                   })
        ->resume();
}

void MireloProjectService::handleBrandbookReply(const std::optional<plat::Data>& data,
                                                const std::shared_ptr<plat::HTTPURLResponse>& response,
                                                const std::optional<plat::Error>& error, const std::string& projectId,
                                                const Completion& completion) {
    auto report = [&completion](const MireloProjectData& project, const std::optional<plat::Error>& failure) {
        // The completion may be an empty function, and calling one would throw.
        if (completion) completion(project, failure);
    };
    auto verdict = judgeReply(data, response, error,
                              {ReplyTest::unauthorized, ReplyTest::transport, ReplyTest::status,
                               ReplyTest::contentType, ReplyTest::bodyPresent});
    // No failed test is mapped to envelope, which is not among the tests asked for above. That
    // case therefore means that all five passed, and it leads on to decoding.
    switch (verdict.failed.value_or(ReplyTest::envelope)) {
        // An unauthorized reply ends without calling the completion, while the other failed tests
        // give it an empty project and an error.
        case ReplyTest::unauthorized: return;
        case ReplyTest::transport: return report({}, error);
        case ReplyTest::status:
        case ReplyTest::contentType:
        case ReplyTest::bodyPresent: return report({}, toError(MireloBundlesServiceError::httpResponseError));
        case ReplyTest::envelope: break;
    }
    // The body may be dereferenced here because the bodyPresent test has passed.
    auto project = decode(brandbookBytes(*data));
    // Decoding comes before writing, so a reply that cannot be decoded never replaces a cached
    // copy.
    if (!project) return report({}, toError(MireloBundlesServiceError::jsonError));
    // The folder is the bundle cache's; it is not made here. A failed write only loses the copy.
    if (auto path = cacheFilePath(projectId)) FilesystemUtils::writeCacheFile(*path, *data, kMaxBrandbookCacheBytes);
    report(*project, std::nullopt);
}

std::optional<MireloProjectData> MireloProjectService::loadCachedProject(const std::string& projectId) {
    auto path = cacheFilePath(projectId);
    // An id without a path, a missing file, a failed read and a body that does not decode all give
    // the same empty result, so callers cannot tell them apart.
    if (!path || !plat::fs::exists(*path)) return std::nullopt;
    auto bytes = plat::fs::readRegularFile(*path, kMaxBrandbookCacheBytes);
    if (!bytes) return std::nullopt;
    // The file holds the reply as it was received, including its status, so decode applies to it
    // unchanged.
    return decode(brandbookBytes(*bytes));
}

}  // namespace mirelo
