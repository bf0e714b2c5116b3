/*
 * Turns one member object of a JSON reply into a ProjectUser, or into nothing when the object is
 * empty or has no "profile" object.
 */
#include "service/ProjectUser.h"

#include "foundation/Json.h"

namespace mirelo {

std::shared_ptr<ProjectUser> ProjectUser::fromJSON(const boost::json::object& json) {
    if (json.empty()) return nullptr;
    const auto* profile = json.if_contains("profile");
    if (!profile || !profile->is_object()) return nullptr;
    // Fills both the id and the e-mail, so a member without a text e-mail has an empty id.
    std::string email = plat::json::textAt(json, "email").value_or("");
    return std::make_shared<ProjectUser>(email, plat::json::textAt(profile->get_object(), "name").value_or(""), email,
                                         plat::json::textAt(json, "nickname").value_or(""));
}

}  // namespace mirelo
