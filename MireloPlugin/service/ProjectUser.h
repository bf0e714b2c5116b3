#pragma once
// One member of a project: who can be mentioned in a spot's chat. Identified by e-mail. The
// project records of the service client hold them; the chat user it adopts is header-only.
#include <boost/json.hpp>
#include <memory>
#include <string>

#include "chat/ChatUser.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace mirelo {

// A member as the chat knows one: its four texts are the chat user's.
class ProjectUser : public plat::Object, public plat::ChatUser {
public:
    ProjectUser(std::string id, std::string name, std::string email, std::string nickname)
        : plat::ChatUser(std::move(id), std::move(name), std::move(email), std::move(nickname)) {}

    // One member object of the project members reply; none without a "profile" object. Texts of
    // another JSON type read as empty.
    static std::shared_ptr<ProjectUser> fromJSON(const boost::json::object& json);

    std::string className() const override { return "ProjectUser"; }
    plat::Value valueForKey(const std::string& key) const override {
        if (const std::string* field = fieldFor(key)) return *field;
        return {};
    }
    void setValueForKey(const plat::Value& value, const std::string& key) override {
        auto* text = value.string();
        if (std::string* field = const_cast<std::string*>(fieldFor(key)); field && text) *field = *text;
    }

private:
    const std::string* fieldFor(const std::string& key) const {
        if (key == "id") return &id;
        if (key == "name") return &name;
        if (key == "email") return &email;
        if (key == "nickname") return &nickname;
        return nullptr;
    }
};

using ProjectUserPtr = std::shared_ptr<ProjectUser>;

}  // namespace mirelo
