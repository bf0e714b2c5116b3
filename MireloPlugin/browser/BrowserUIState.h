#pragma once
// What a browser list's area shows: its status text, spinner, grid and chooser strip all follow it.
#include <string>
#include <vector>

namespace mirelo {

struct BrowserUIState {
    enum class Case {
        noDesignsWithTags,  // tags are selected and no design carries all of them
        loading,
        browser,
        networkError,
        error,
        empty,
        reset,
        unavailable,
        unauthorized,
        searchIsEmpty,
    };
    Case kind = Case::loading;
    // The display texts of the active tag chips; only for noDesignsWithTags.
    std::vector<std::string> tags;

    static BrowserUIState of(Case kind) { return BrowserUIState{kind, {}}; }
    static BrowserUIState noDesignsWith(std::vector<std::string> tags) {
        return BrowserUIState{Case::noDesignsWithTags, std::move(tags)};
    }
    bool is(Case c) const { return kind == c; }
};

}  // namespace mirelo
