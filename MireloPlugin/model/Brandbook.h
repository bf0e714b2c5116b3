#pragma once
// A project's brand book as the service sends it: the brand's fonts (with their files) and
// colours. Every text field is empty when its key is missing or is no JSON string.
#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace mirelo {

class MireloProjectBrandFont : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandFont"; }
    static std::shared_ptr<MireloProjectBrandFont> fromJSON(const boost::json::object& json);

    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> fullName;
    std::optional<std::string> family;
    // The file under ".orvelt/brandbooks/<brand book id>/".
    std::optional<std::string> fileName;
    std::optional<std::string> storedOn;
    std::optional<std::string> postScriptName;
    // The style.
    std::optional<std::string> subfamily;
    // Where the service keeps the file, as it gives it.
    std::optional<std::string> url;
};

class MireloProjectBrandColor : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandColor"; }
    static std::shared_ptr<MireloProjectBrandColor> fromJSON(const boost::json::object& json);

    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> hex;
};

class MireloProjectBrandbook : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandbook"; }
    // "fonts" and "colors" count only as arrays of objects: one element of another kind empties
    // the whole list.
    static std::shared_ptr<MireloProjectBrandbook> fromJSON(const boost::json::object& json);

    // Names the folder of the brand fonts.
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> user;
    std::optional<std::string> token;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> storedOn;
    std::optional<std::string> blobUrlPrefix;
    std::optional<std::string> role;
    std::optional<std::string> project;
    std::vector<std::shared_ptr<MireloProjectBrandFont>> fonts;
    std::vector<std::shared_ptr<MireloProjectBrandColor>> colors;
};

}  // namespace mirelo
