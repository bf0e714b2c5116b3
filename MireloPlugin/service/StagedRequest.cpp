/*
 * Builds a request, sends it and turns the reply into either a parsed object or one error of the
 * calling operation. sendStaged() hands each reply to judgeStagedReply(), which stops at the first
 * failed stage; errorForStage() maps that stage to the operation's code. A reply that passes every
 * stage goes to the operation's reader, which takes its values from the "data" object and reports
 * success itself.
 */
#include "service/StagedRequest.h"

#include "foundation/Json.h"
#include "service/RestRequest.h"
#include "service/RequestScope.h"

namespace mirelo {

const boost::json::object* StagedReply::data() const {
    // The result points into this reply's own body, so it is valid only while the reply lives and
    // its body is unchanged.
    auto* value = body.if_contains("data");
    return value && value->is_object() ? &value->as_object() : nullptr;
}

StagedReply judgeStagedReply(const std::optional<plat::Data>& data,
                             const std::shared_ptr<plat::HTTPURLResponse>& response,
                             const std::optional<plat::Error>& error) {
    StagedReply reply;
    // Comes first because a transport error is passed on as it is, whatever response or data came
    // with it.
    if (error) {
        reply.failed = ReplyStage::transport;
        reply.transportError = error;
        return reply;
    }
    if (!response) {
        reply.failed = ReplyStage::notHTTP;
        return reply;
    }
    reply.statusCode = response->statusCode();
    // Only 200 passes; a 201 or a 204 fails here too, before its body is looked at.
    if (reply.statusCode != 200) {
        reply.failed = ReplyStage::status;
        return reply;
    }
    if (!data) {
        reply.failed = ReplyStage::noBody;
        return reply;
    }
    auto parsed =
        plat::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed) {
        reply.failed = ReplyStage::notJSON;
        return reply;
    }
    if (!parsed->is_object()) {
        reply.failed = ReplyStage::notObject;
        return reply;
    }
    // The body must be in place before the next check, since data() looks in reply.body. On
    // noDataObject the parsed body therefore stays in the reply.
    reply.body = std::move(parsed->as_object());
    if (!reply.data()) reply.failed = ReplyStage::noDataObject;
    return reply;
}

plat::Error stageError(const std::string& domain, std::int64_t code, std::string description) {
    return plat::Error{domain, code, std::move(description), {}};
}

plat::Error errorForStage(const StagedReply& reply, const StageCodes& codes) {
    // Needs a failed reply: `failed` is dereferenced unchecked, and so is transportError for the
    // transport stage. judgeStagedReply() sets the two together.
    switch (*reply.failed) {
        case ReplyStage::transport:
            return *reply.transportError;
        case ReplyStage::notHTTP:
            return stageError(codes.domain, codes.notHTTP);
        case ReplyStage::status:
            // With status 503 the description reads "Invalid Server Response. HTTP Error 503."
            if (codes.statusInDescription)
                return stageError(codes.domain, codes.status,
                                  std::string(kInvalidServerResponse) + " HTTP Error " +
                                      std::to_string(reply.statusCode) + ".");
            return stageError(codes.domain, codes.status);
        case ReplyStage::noBody:
            return stageError(codes.domain, codes.noBody);
        case ReplyStage::notJSON:
            return stageError(codes.domain, codes.notJSON);
        case ReplyStage::notObject:
            return stageError(codes.domain, codes.notObject);
        case ReplyStage::noDataObject:
            return stageError(codes.domain, codes.noData);
    }
    return stageError(codes.domain, codes.notHTTP);
}

std::optional<std::string> textMember(const boost::json::object* object, const char* key) {
    return object ? plat::json::textAt(*object, key) : std::nullopt;
}

std::optional<plat::URLRequest> makeStagedRequest(const std::string& address, const std::string& method,
                                                  bool authorized, const std::shared_ptr<Account>& account,
                                                  const std::optional<plat::Data>& body) {
    auto url = plat::URL::fromString(address);
    if (!url) return std::nullopt;
    plat::URLRequest request(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 30);
    request.setHTTPMethod(method);
    setStandardHeaders(request);
    if (authorized) {
        std::string tokenType = account && account->tokenType ? *account->tokenType : std::string();
        std::string accessToken = account && account->accessToken ? *account->accessToken : std::string();
        request.setValue(tokenType + " " + accessToken, "Authorization");
    }
    if (body) request.setHTTPBody(*body);
    return request;
}

void sendStaged(std::optional<plat::URLRequest> request, StageCodes codes,
                std::function<void(const plat::Error&)> fail, StagedReader read) {
    // Here `fail` runs on the caller's thread, before sendStaged() returns.
    if (!request) return fail(toError(MireloBundlesServiceError::urlError));
    sendInScope(plat::URLSession::shared(), std::move(*request),
                [fail, codes = std::move(codes), read = std::move(read)](std::optional<plat::Data> data,
                                                                          std::shared_ptr<plat::HTTPURLResponse> response,
                                                                          std::optional<plat::Error> error) {
                    auto reply = judgeStagedReply(data, response, error);
                    if (reply.failed) return fail(errorForStage(reply, codes));
                    // The reply is a local of this callback: a reader that keeps a value for later
                    // has to copy it, not hold the pointer from data(). A returned error means the
                    // reader has not called success.
                    if (auto failed = read(reply)) fail(*failed);
                });
}

}  // namespace mirelo
