#pragma once
// The browser's check of the stored account before a request: used as it is while it runs out
// more than ten minutes from now, otherwise renewed first.
#include <functional>
#include <memory>

#include "service/Account.h"
#include "service/AuthController.h"

namespace mirelo {

inline constexpr double kTokenMargin = 600.0;

// `ready` gets the account to send (on the calling thread, or on the renewal's queue); `expired`
// runs instead when nothing is stored, there is no refresh token, or the renewal failed.
void withCheckedAccount(const std::shared_ptr<AuthController>& auth,
                        std::function<void(std::shared_ptr<Account>)> ready, std::function<void()> expired);

}  // namespace mirelo
