/*
 * Fetches a web token or the user's account details through one shared path. Each public method
 * gives send() its address, error codes and a small reader; send() builds the request, lets
 * sendStaged judge the reply, and passes "data" to the reader. The reader calls success itself,
 * while errors run through one closure that logs them and then calls failure.
 */
#include "service/OrveltUserService.h"

#include "service/ServiceConfiguration.h"
#include "utilities/AppIdentity.h"
#include "utilities/FilesystemUtils.h"

namespace mirelo {

namespace {

constexpr const char* kWebTokenFunction = "receiveWebToken(with:success:failure:)";
// These names label the log entries, so an error shows which of the two calls it came from.
constexpr const char* kUserInfoFunction = "receiveUserInfo(with:success:failure:)";

std::string userServiceDomain() {
    return std::string(kReverseDomainPrefix) + OrveltUserServiceImpl::kErrorDomainSuffix;
}

// Codes per failed stage, and for a missing value: web token, account info.
const StageCodes kWebTokenCodes{userServiceDomain(), 43, 58, 73, 141, 94, 109, true};
constexpr std::int64_t kWebTokenValueCode = 124;
const StageCodes kUserInfoCodes{userServiceDomain(), 179, 194, 209, 282, 230, 245, true};
constexpr std::int64_t kUserInfoValueCode = 260;

// Sends the request and hands the judged reply's "data" to `read`, which calls success itself
// or returns false for a missing value.
void send(const char* path, const char* method, const std::shared_ptr<Account>& account, const char* function,
          const StageCodes& codes, std::int64_t valueCode, OrveltUserService::Failure failure,
          std::function<bool(const boost::json::object&)> read) {
    auto fail = [function, failure = std::move(failure)](const plat::Error& error) {
        // Logged before the callback is looked at, so an error leaves a trace even when the caller
        // gave no failure callback.
        ORV_LOG_ERROR(error, function);
        if (failure) failure(error);
    };
    auto address = ServiceAddress::restAddress(path);
    // A missing address is passed on as a missing request, the same value makeRequest gives for an
    // unusable one, so sendStaged meets both cases in one form.
    sendStaged(address ? OrveltUserServiceImpl::makeRequest(*address, account, method) : std::nullopt, codes,
               std::move(fail),
               [domain = codes.domain, valueCode, read = std::move(read)](const StagedReply& reply) -> std::optional<plat::Error> {
                   // True means the reader has dealt with the value, so no error is returned.
                   // False becomes the method's own value code, such as 124 when the token is
                   // missing.
                   if (read(*reply.data())) return std::nullopt;
                   return stageError(domain, valueCode);
               });
}

}  // namespace

std::optional<plat::URLRequest> OrveltUserServiceImpl::makeRequest(const std::string& address,
                                                                   const std::shared_ptr<Account>& account,
                                                                   const std::string& method) {
    return makeStagedRequest(address, method, true, account);
}

void OrveltUserServiceImpl::receiveWebToken(const std::shared_ptr<Account>& account, WebTokenSuccess success,
                                            Failure failure) {
    send("/auths", "POST", account, kWebTokenFunction, kWebTokenCodes, kWebTokenValueCode, std::move(failure),
         [success](const boost::json::object& data) {
             auto token = textMember(&data, "token");
             if (!token) return false;
             // Without a success callback the token is dropped, yet the reply still counts as read
             // and causes no error.
             if (success) success(std::move(*token));
             return true;
         });
}

void OrveltUserServiceImpl::receiveUserInfo(const std::shared_ptr<Account>& account, UserSuccess success,
                                            Failure failure) {
    send("/account", "GET", account, kUserInfoFunction, kUserInfoCodes, kUserInfoValueCode, std::move(failure),
         [success](const boost::json::object& data) {
             auto id = textMember(&data, "id");
             auto email = textMember(&data, "email");
             // Both texts are required: a reply with "id" but no "email" creates no user and ends
             // with code 260.
             if (!id || !email) return false;
             if (success)
                 success(std::make_shared<User>(std::nullopt, std::move(id), std::nullopt, std::move(email),
                                                std::nullopt));
             return true;
         });
}

}  // namespace mirelo
