#include "service/OrveltUserService.h"

#include "foundation/Json.h"
#include "service/RestRequest.h"
#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

constexpr const char* kWebTokenFunction = "receiveWebToken(with:success:failure:)";
constexpr const char* kUserInfoFunction = "receiveUserInfo(with:success:failure:)";
constexpr const char* kInvalidReply = "Invalid Server Response.";

// Codes per failed stage: web token, account info.
struct Codes {
    std::int64_t notHTTP, status, noBody, notJSON, notObject, noData, value;
};
constexpr Codes kWebTokenCodes{43, 58, 73, 141, 94, 109, 124};
constexpr Codes kUserInfoCodes{179, 194, 209, 282, 230, 245, 260};

plat::Error userServiceError(std::int64_t code, std::string description) {
    return plat::Error{std::string(kReverseDomainPrefix) + OrveltUserServiceImpl::kErrorDomainSuffix,
                       code,
                       std::move(description),
                       {}};
}

// The error of a failed stage (the transport error as it came).
plat::Error errorFor(const StagedReply& reply, const Codes& codes) {
    switch (*reply.failed) {
        case ReplyStage::transport:
            return *reply.transportError;
        case ReplyStage::notHTTP:
            return userServiceError(codes.notHTTP, kInvalidReply);
        case ReplyStage::status:
            return userServiceError(codes.status, "Invalid Server Response. HTTP Error " +
                                                      std::to_string(reply.statusCode) + ".");
        case ReplyStage::noBody:
            return userServiceError(codes.noBody, kInvalidReply);
        case ReplyStage::notJSON:
            return userServiceError(codes.notJSON, kInvalidReply);
        case ReplyStage::notObject:
            return userServiceError(codes.notObject, kInvalidReply);
        case ReplyStage::noDataObject:
            return userServiceError(codes.noData, kInvalidReply);
    }
    return userServiceError(codes.notHTTP, kInvalidReply);
}

std::optional<std::string> text(const boost::json::object& object, const char* key) {
    auto* value = object.if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

// Sends the request on the shared session and hands the judged reply's "data" to `read`, which
// calls success itself or returns false for a missing value.
void send(const char* path, const char* method, const std::shared_ptr<Account>& account, const char* function,
          const Codes& codes, OrveltUserService::Failure failure,
          std::function<bool(const boost::json::object&)> read) {
    auto fail = [function, failure](const plat::Error& error) {
        ORV_LOG_ERROR(error, function);
        if (failure) failure(error);
    };
    auto address = ServiceAddress::restAddress(path);
    auto request = address ? OrveltUserServiceImpl::makeRequest(*address, account, method) : std::nullopt;
    if (!request) return fail(toError(MireloBundlesServiceError::urlError));
    auto task = plat::URLSession::shared()->dataTask(
        std::move(*request),
        [fail, codes, read](std::optional<plat::Data> data, std::shared_ptr<plat::HTTPURLResponse> response,
                            std::optional<plat::Error> error) {
            auto reply = judgeStagedReply(data, response, error);
            if (reply.failed) return fail(errorFor(reply, codes));
            if (!read(*reply.data())) fail(userServiceError(codes.value, kInvalidReply));
        });
    task->resume();
}

}  // namespace

const boost::json::object* StagedReply::data() const {
    auto* value = body.if_contains("data");
    return value && value->is_object() ? &value->as_object() : nullptr;
}

StagedReply judgeStagedReply(const std::optional<plat::Data>& data,
                             const std::shared_ptr<plat::HTTPURLResponse>& response,
                             const std::optional<plat::Error>& error) {
    StagedReply reply;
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
    reply.body = std::move(parsed->as_object());
    if (!reply.data()) reply.failed = ReplyStage::noDataObject;
    return reply;
}

std::optional<plat::URLRequest> OrveltUserServiceImpl::makeRequest(const std::string& address,
                                                                   const std::shared_ptr<Account>& account,
                                                                   const std::string& method) {
    auto url = plat::URL::fromString(address);
    if (!url) return std::nullopt;
    plat::URLRequest request(*url, plat::URLRequest::CachePolicy::reloadIgnoringLocalAndRemoteCacheData, 30);
    request.setHTTPMethod(method);
    setStandardHeaders(request);
    std::string tokenType = account && account->tokenType ? *account->tokenType : std::string();
    std::string accessToken = account && account->accessToken ? *account->accessToken : std::string();
    request.setValue(tokenType + " " + accessToken, "Authorization");
    return request;
}

void OrveltUserServiceImpl::receiveWebToken(const std::shared_ptr<Account>& account, WebTokenSuccess success,
                                            Failure failure) {
    send("/auths", "POST", account, kWebTokenFunction, kWebTokenCodes, std::move(failure),
         [success](const boost::json::object& data) {
             auto token = text(data, "token");
             if (!token) return false;
             if (success) success(std::move(*token));
             return true;
         });
}

void OrveltUserServiceImpl::receiveUserInfo(const std::shared_ptr<Account>& account, UserSuccess success,
                                            Failure failure) {
    send("/account", "GET", account, kUserInfoFunction, kUserInfoCodes, std::move(failure),
         [success](const boost::json::object& data) {
             auto id = text(data, "id");
             auto email = text(data, "email");
             if (!id || !email) return false;
             if (success)
                 success(std::make_shared<User>(std::nullopt, std::move(id), std::nullopt, std::move(email),
                                                std::nullopt));
             return true;
         });
}

}  // namespace mirelo
