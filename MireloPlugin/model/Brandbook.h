#pragma once
// A project's brand book as far as the design model reads it; the assets library owns it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

namespace mirelo {

class MireloProjectBrandFont : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandFont"; }
    std::optional<std::string> postScriptName;
    // The file under ".orvelt/brandbooks/<brand book id>/".
    std::optional<std::string> fileName;
};

class MireloProjectBrandColor : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandColor"; }
    std::optional<std::string> hex;
    std::optional<std::string> name;
};

class MireloProjectBrandbook : public plat::Object {
public:
    std::string className() const override { return "MireloProjectBrandbook"; }
    std::optional<std::string> id;
    std::vector<std::shared_ptr<MireloProjectBrandFont>> fonts;
    std::vector<std::shared_ptr<MireloProjectBrandColor>> colors;
};

}  // namespace mirelo
