#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Marionet {

// Base of the enumerations with text values: each case has a name and a text; a case is made
// from a text only when the text is exactly a case's, and cases compare by their texts.
template <class Self>
class TextEnum {
public:
    std::string text() const { return raw_; }
    // The case's name ("undo"), as error texts show it.
    std::string caseName() const { return name_; }
    // The case whose text is exactly the text; nothing for any other.
    static std::optional<Self> fromRawValue(std::string_view text) {
        for (const Self& c : Self::allCases()) {
            if (std::string_view(c.raw_) == text) return c;
        }
        return std::nullopt;
    }
    friend bool operator==(const Self& a, const Self& b) { return std::string_view(a.raw_) == b.raw_; }
    std::size_t hash() const { return std::hash<std::string_view>()(raw_); }

protected:
    constexpr TextEnum(const char* name, const char* raw) : name_(name), raw_(raw) {}

private:
    const char* name_;
    const char* raw_;
};

}  // namespace Marionet
