#pragma once
// A member of a chat as the chat framework sees one: four texts the framework reads and may write.
// Header-only, so records that adopt it (project members) need not link the chat library.
#include <string>

namespace plat {

class ChatUser {
public:
    ChatUser() = default;
    ChatUser(std::string id, std::string name, std::string email, std::string nickname)
        : id(std::move(id)), name(std::move(name)), email(std::move(email)), nickname(std::move(nickname)) {}
    virtual ~ChatUser() = default;

    std::string id;
    std::string name;
    std::string email;
    std::string nickname;
};

}  // namespace plat
