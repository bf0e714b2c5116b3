#pragma once
// One member of a project: who can be mentioned in a spot's chat. Identified by e-mail. Only the
// JSON reading lives in the cache library; the rest is inline, so the project records of the
// service client can hold members without linking it.
#include <boost/json.hpp>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace mirelo {

class ProjectUser : public plat::Object {
public:
    ProjectUser(std::string id, std::string name, std::string email, std::string nickname)
        : id(std::move(id)), name(std::move(name)), email(std::move(email)), nickname(std::move(nickname)) {}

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

    std::string id;
    std::string name;
    std::string email;
    std::string nickname;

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
