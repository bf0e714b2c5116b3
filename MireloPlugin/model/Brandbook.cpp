/*
 * Turns the parsed JSON of a project's brand book into shared records: the book itself and the
 * fonts and colours it holds. The book's factory reads its own text members, then hands each of
 * its two lists to one helper, which calls the element type's factory for every entry. No error is
 * reported from here: a member that can't be read leaves its field or list empty, so a caller has
 * to check the fields it needs.
 */
#include "model/Brandbook.h"

#include "model/ValueReadings.h"

namespace mirelo {

namespace {

// One record per element when every element is an object; else none at all.
template <class T>
std::vector<std::shared_ptr<T>> brandbookRecords(const boost::json::value* value) {
    std::vector<std::shared_ptr<T>> records;
    const auto* list = readings::list(value);
    // A missing list and an empty one both come out as an empty vector, so a caller can't tell
    // them apart.
    if (!list) return records;
    for (const auto& element : *list) {
        // Returns a fresh vector, which drops the records made so far: [{}, {}, 3] gives none, not
        // two.
        if (!element.is_object()) return {};
        records.push_back(T::fromJSON(element.get_object()));
    }
    return records;
}

}  // namespace

std::shared_ptr<MireloProjectBrandFont> MireloProjectBrandFont::fromJSON(const boost::json::object& json) {
    auto font = std::make_shared<MireloProjectBrandFont>();
    auto text = [&json](const char* key) { return readings::text(readings::member(json, key)); };
    font->id = text("id");
    font->name = text("name");
    font->fullName = text("fullName");
    font->family = text("family");
    font->fileName = text("fileName");
    font->storedOn = text("storedOn");
    font->postScriptName = text("postScriptName");
    font->subfamily = text("subfamily");
    font->url = text("url");
    return font;
}

std::shared_ptr<MireloProjectBrandColor> MireloProjectBrandColor::fromJSON(const boost::json::object& json) {
    auto color = std::make_shared<MireloProjectBrandColor>();
    color->id = readings::text(readings::member(json, "id"));
    color->name = readings::text(readings::member(json, "name"));
    color->hex = readings::text(readings::member(json, "hex"));
    return color;
}

std::shared_ptr<MireloProjectBrandbook> MireloProjectBrandbook::fromJSON(const boost::json::object& json) {
    auto book = std::make_shared<MireloProjectBrandbook>();
    auto text = [&json](const char* key) { return readings::text(readings::member(json, key)); };
    book->id = text("id");
    book->name = text("name");
    book->user = text("user");
    book->token = text("token");
    book->createdAt = text("createdAt");
    book->updatedAt = text("updatedAt");
    book->storedOn = text("storedOn");
    book->blobUrlPrefix = text("blobUrlPrefix");
    book->role = text("role");
    book->project = text("project");
    book->fonts = brandbookRecords<MireloProjectBrandFont>(readings::member(json, "fonts"));
    book->colors = brandbookRecords<MireloProjectBrandColor>(readings::member(json, "colors"));
    return book;
}

}  // namespace mirelo
