#pragma once
// The one sign-in step of the screen tests that show the user's projects: the stand-in service
// lists the projects, the first with its designs (and its members and metadata, which its page
// asks for), then the user signs in.
#include <cstdio>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "shell/tests/ContentFixture.h"

namespace orvtest {

// Projects "p1", "p2"... named in order; the designs "d<name>" are the first project's.
inline bool signInWithProjects(DesktopSession& session, const std::vector<std::string>& projectNames,
                               const std::vector<std::string>& firstProjectsDesigns) {
    boost::json::array projects;
    for (std::size_t i = 0; i < projectNames.size(); ++i) {
        char date[40];
        std::snprintf(date, sizeof date, "2026-01-%02dT00:00:00.000Z", int(1 + i % 28));
        projects.push_back(boost::json::object{{"id", "p" + std::to_string(i + 1)},
                                               {"name", projectNames[i]},
                                               {"type", "ios"},
                                               {"baseline", "@1x"},
                                               {"bundlesCount", i == 0 ? firstProjectsDesigns.size() : 0},
                                               {"updatedAt", date},
                                               {"bundlesUpdatedAt", date}});
    }
    session.projectRoutes()->setProjects(projects);
    boost::json::array designs;
    for (const auto& name : firstProjectsDesigns)
        designs.push_back(boost::json::object{{"id", "d" + name}, {"bundle", "d" + name}, {"status", "ready"},
                                              {"name", name}, {"updatedAt", "2026-01-02T00:00:00.000Z"}});
    session.bundleRoutes()->setReply(
        "listing", "p1", {200, boost::json::serialize(boost::json::object{{"status", 200}, {"data", designs}})});
    session.bundleRoutes()->setReply(
        "members", "p1",
        {200, boost::json::serialize(boost::json::object{
                  {"status", 200},
                  {"data", boost::json::array{boost::json::object{{"email", DesktopSession::kUserEmail},
                                                                  {"profile", {{"name", "Demo"}}}}}}})});
    session.bundleRoutes()->setReply("metadata", "p1", {200, R"({"status":200,"data":{"metadata":{"bundles":[]}}})"});
    return session.signIn();
}

}  // namespace orvtest
