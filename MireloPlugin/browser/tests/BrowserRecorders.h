/*
 * Stands in for everything a browser page talks to. Each recorder implements one host interface,
 * writes down the calls it receives and answers questions from fields that the test sets
 * beforehand. RecordingHost owns one recorder of each kind and host() hands them to the page as a
 * BrowserHost, so the test drives the page and then reads the logs through the same shared
 * pointers. Nothing is checked here; the comparisons are left to the tests.
 */
#pragma once
// What lies above the browser, recorded: the window's content controller and control panel, the
// usage tracker, analytics, alerts and the realtime connection.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/BrowserHost.h"

namespace browsertest {

using namespace mirelo;

// One log takes the calls of every kind, so a test can check their order across methods, for
// example a state change before a reload.
struct RecordingPanel : BrowserControlPanel {
    ControlPanelState current = ControlPanelState::projects;
    std::vector<std::string> calls;
    // Real buttons, so that enabling or disabling them leaves a state the test can read back.
    std::shared_ptr<plat::Button> search = std::make_shared<plat::Button>();
    std::shared_ptr<plat::Button> refresh = std::make_shared<plat::Button>();
    ControlPanelState state() const override { return current; }
    // Only login and designs have texts of their own; for the exact state read `current`. A test
    // that assigns `current` directly puts the panel on a page without adding to the log.
    void setState(ControlPanelState s) override {
        current = s;
        calls.push_back(s == ControlPanelState::login ? "state login" : s == ControlPanelState::designs ? "state designs" : "state projects");
    }
    void clearSessionData() override { calls.push_back("clearSessionData"); }
    void reloadProjects() override { calls.push_back("reloadProjects"); }
    std::shared_ptr<plat::Button> searchButton() const override { return search; }
    std::shared_ptr<plat::Button> refreshButton() const override { return refresh; }
    // Set: a follow-up waits in `heldFollowUps` for the test, as after a reload that ends later.
    bool holdFollowUps = false;
    std::vector<std::function<void()>> heldFollowUps;
    // The call is logged before the follow-up runs, so what the follow-up causes comes later in
    // the log. Unless held, the follow-up has finished when this returns.
    void refreshAction(std::function<void()> followUp) override {
        calls.push_back(followUp ? "refresh with follow-up" : "refresh");
        // Held follow-ups are moved here and run only if the test calls them; an empty one is
        // never held.
        if (followUp && holdFollowUps) heldFollowUps.push_back(std::move(followUp));
        else if (followUp) followUp();
    }
    void onNanvigationProjectAction() override { calls.push_back("projects page"); }
    void showSharedProject(const std::string& id) override { calls.push_back("show project " + id); }
    void showSharedBundle(const std::string& project, const std::string& design) override {
        calls.push_back("show design " + project + "/" + design);
    }
};

struct RecordingDesignList : BrowserDesignList {
    int resets = 0;
    void resetForNewProject() override { ++resets; }
};

struct RecordingContent : BrowserContentController {
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<RecordingDesignList> designs = std::make_shared<RecordingDesignList>();
    std::vector<MireloProjectItemPtr> opened;
    int embeds = 0, renewals = 0;
    std::shared_ptr<BrowserControlPanel> controlPanel() const override { return panel; }
    std::shared_ptr<BrowserDesignList> designList() const override { return designs; }
    // Records the project without changing what projectItem() returns; a test that needs the two
    // to agree sets `project` itself.
    void setProjectItem(const MireloProjectItemPtr& project) override { opened.push_back(project); }
    void embedDesignList() override { ++embeds; }
    void renewSession() override { ++renewals; }
    // Set by the test and returned by the getters below; null until then.
    MireloProjectItemPtr project;
    MireloBundleItemPtr design;
    MireloBundleCollectionPtr designsList;
    MireloProjectItemPtr projectItem() const override { return project; }
    MireloBundleItemPtr bundleItem() const override { return design; }
    MireloBundleCollectionPtr bundlesList() const override { return designsList; }
    std::vector<MireloBundleItemPtr> openedDesigns;
    int projectUpdates = 0;
    void openBundle(const MireloBundleItemPtr& item) override { openedDesigns.push_back(item); }
    std::vector<std::string> webLinks;
    void openWebLink(const std::string& link) override { webLinks.push_back(link); }
    void updateProject(const MireloProjectItemPtr&) override { ++projectUpdates; }
};

struct TrackedEvent {
    std::string event;
    std::optional<std::string> projectId, bundleId;
    // Compares the optional ids too, so an event without an id differs from one with an empty id.
    friend bool operator==(const TrackedEvent&, const TrackedEvent&) = default;
};

struct RecordingTracker : BrowserTracker {
    std::vector<TrackedEvent> events;
    void track(const std::string& event, const std::optional<std::string>& projectId,
               const std::optional<std::string>& bundleId) override {
        events.push_back({event, projectId, bundleId});
    }
};

struct RecordingAnalytics : BrowserAnalytics {
    std::vector<std::string> events;
    void send(const std::string& event) override { events.push_back(event); }
};

struct RecordingRealtime : BrowserRealtime {
    // Connected unless the test says otherwise.
    bool connected = true;
    std::vector<std::pair<std::string, boost::json::object>> emits;
    bool isConnected() const override { return connected; }
    int alerts = 0;
    // Records whatever the value of `connected`, so an event sent while disconnected shows up as
    // well.
    void emit(const std::string& event, const boost::json::object& payload) override { emits.emplace_back(event, payload); }
    void errorAlert() override { ++alerts; }
};

struct ShownAlert {
    std::string text;
    plat::AlertStyle style;
    bool asSheet;
    friend bool operator==(const ShownAlert&, const ShownAlert&) = default;
};

// Plain error messages and styled alerts go to separate lists, so an empty `shown` says nothing
// about errorAlert.
struct RecordingAlerts : BrowserAlerts {
    std::vector<std::string> alerts;
    std::vector<ShownAlert> shown;
    void errorAlert(const std::string& message) override { alerts.push_back(message); }
    void showAlert(const std::string& text, plat::AlertStyle style, bool asSheet) override {
        shown.push_back({text, style, asSheet});
    }
    // Questions are recorded with their buttons and answered with `answer`.
    std::vector<std::pair<std::string, std::vector<std::string>>> asked;
    // Set this before the question is asked, because the completion runs inside askAlert.
    long answer = 1000;
    void askAlert(const std::string& text, plat::AlertStyle, const std::vector<std::string>& buttons,
                  std::function<void(long)> completion) override {
        // Recorded before the completion runs, so a question asked by the completion is listed
        // after this one.
        asked.emplace_back(text, buttons);
        if (completion) completion(answer);
    }
};

// A host whose every part records.
struct RecordingHost {
    std::shared_ptr<RecordingContent> content = std::make_shared<RecordingContent>();
    std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<RecordingRealtime> realtime = std::make_shared<RecordingRealtime>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    // Each call fills a new BrowserHost with the same recorders, so several pages can report into
    // one set of logs. Other members, such as imageNamed, keep their defaults for the test to
    // fill.
    BrowserHost host() const {
        BrowserHost h;
        h.contentController = content;
        h.tracker = tracker;
        h.analytics = analytics;
        h.realtime = realtime;
        h.alerts = alerts;
        return h;
    }
};

}  // namespace browsertest
