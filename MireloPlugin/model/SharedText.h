#pragma once
// A text many hold and none changes. Every run of a styled text carries the whole text; copies of
// a shared text share one buffer and one index of its characters, so a text of n runs costs the
// text once, and cutting a run out of it costs the run, not the text.
#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

class SharedText {
public:
    SharedText();
    SharedText(std::string text);
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return buffer_->text; }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }

    // How many user-perceived characters the text has.
    std::size_t characterCount() const;
    // Characters [location, location + length) of the text, or nothing when they are not all in it.
    std::optional<std::string> characters(std::size_t location, std::size_t length) const;

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    template <class T>
        requires(std::convertible_to<const T&, std::string_view> && !std::same_as<T, SharedText>)
    friend bool operator==(const SharedText& a, const T& b) {
        return std::string_view(a.str()) == std::string_view(b);
    }

private:
    struct Buffer {
        std::string text;
        // Built once, by whichever thread first asks.
        mutable std::once_flag indexed;
        mutable std::optional<std::vector<std::size_t>> starts;
    };
    const std::optional<std::vector<std::size_t>>& starts() const;
    std::shared_ptr<const Buffer> buffer_;
};

}  // namespace mirelo
