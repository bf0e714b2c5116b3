#include "service/ProjectUser.h"

namespace mirelo {

namespace {
std::string textOrEmpty(const boost::json::object& object, const char* key) {
    const auto* value = object.if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}
}  // namespace

std::shared_ptr<ProjectUser> ProjectUser::fromJSON(const boost::json::object& json) {
    if (json.empty()) return nullptr;
    const auto* profile = json.if_contains("profile");
    if (!profile || !profile->is_object()) return nullptr;
    std::string email = textOrEmpty(json, "email");
    return std::make_shared<ProjectUser>(email, textOrEmpty(profile->get_object(), "name"), email,
                                         textOrEmpty(json, "nickname"));
}

}  // namespace mirelo
