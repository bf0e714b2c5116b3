#pragma once
// The templates of one generate call and the one way every generator renders them.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Quillary {

// A value handed to a template: text as it is, floating-point numbers in the number form of
// numberCode, whole numbers in decimals, Booleans as "true"/"false" (and as section conditions).
using TemplateValue = std::variant<std::string, double, long long, bool>;

// Keys in the order they are added; adding a key again replaces its value.
class TemplateValues {
public:
    void set(std::string key, TemplateValue value);
    const TemplateValue* find(const std::string& key) const;
    const std::vector<std::pair<std::string, TemplateValue>>& entries() const { return entries_; }
    std::vector<std::pair<std::string, TemplateValue>>& entries() { return entries_; }

private:
    std::vector<std::pair<std::string, TemplateValue>> entries_;
};

// Template files "<name>.<extension>" of one folder, UTF-8. Each template is read and parsed at
// most once per repository; a repository lives for one call.
class TemplateRepository {
public:
    class Parsed;
    // No repository when the folder cannot be opened.
    static std::optional<TemplateRepository> open(const std::filesystem::path& folder, std::string extension);
    TemplateRepository(TemplateRepository&&) noexcept;
    ~TemplateRepository();

    // Null when the file is missing, unreadable, over the size cap, not UTF-8 or does not parse.
    Parsed* load(const std::string& name) const;

private:
    TemplateRepository(std::filesystem::path folder, std::string extension);
    std::filesystem::path folder_;
    std::string extension_;
    mutable std::map<std::string, std::unique_ptr<Parsed>> loaded_;
};

// The rendered template, or the empty text when it cannot be loaded or rendered. The values are
// taken, so that a long snippet moves into the engine instead of being copied.
std::string renderTemplate(const std::string& name, TemplateValues values, const TemplateRepository& repository);

// A value written straight into the output wherever the template prints `key`, never held as a
// text of its own: a path's statements run to megabytes, and each copy of them costs as much as
// writing them. The values hold `key` already (any text), so that its place among them stays.
struct WrittenValue {
    std::string key;
    std::function<void(std::string&)> write;
};

// Appends the rendered template to `out`, `written` (if any) written in its places; appends
// nothing when the template cannot be loaded or rendered.
void appendTemplate(std::string& out, const std::string& name, TemplateValues values,
                    const TemplateRepository& repository, const WrittenValue* written = nullptr);

// Sees every rendering of this thread (name, values, result), for tests that check the values
// handed to templates; null to stop.
using RenderObserver = std::function<void(const std::string&, const TemplateValues&, const std::string&)>;
void setRenderObserver(RenderObserver observer);

// The text of one template value as the templates print it.
std::string templateValueText(const TemplateValue& value);

}  // namespace Quillary
