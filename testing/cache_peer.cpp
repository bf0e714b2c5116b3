// A second running copy for the tests of the design cache.
//
//   cache_peer unread <project> <bundle> <spot> <n>
//       adds n unread messages to the local database, then exits.
//   cache_peer stale <project>...
//       brings the local database in line with a list of these projects, then exits.
//   cache_peer designs [<bundle> <project>]
//       runs one active-designs manager over one plugin window showing that design (or none),
//       prints "ready <pid>", then takes commands on standard input, one a line:
//         open <bundle> [<project>]   the window shows that design (announced, as a window does)
//         close                       the window shows nothing (announced to nobody)
//         list                        prints "designs" and each active design as "<bundle> <project>",
//                                     sorted, then "end"
//         quit                        exits (so does the end of input)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "cache/ActiveDesignsManager.h"
#include "cache/OrveltDatabaseService.h"
#include "dispatch/Dispatch.h"
#include "foundation/Notification.h"

namespace {

class Canvas final : public mirelo::MireloCanvasControllerInterface {
public:
    mirelo::MireloBundleItemPtr currentBundleItem() const override {
        std::lock_guard lock(mutex);
        return item;
    }
    mutable std::mutex mutex;
    mirelo::MireloBundleItemPtr item;
};

class Plugin final : public mirelo::MireloPluginInterface {
public:
    std::shared_ptr<mirelo::MireloCanvasControllerInterface> mireloCanvasController() override {
        return canvas;
    }
    std::shared_ptr<Canvas> canvas = std::make_shared<Canvas>();
};

class QuietList final : public mirelo::ProjectsListControllerInterface {
public:
    void reloadTable() override {}
    void reloadProjects(const mirelo::MireloProjectsCollectionPtr&) override {}
};

class Controller final : public mirelo::OrveltPluginControllerInterface {
public:
    std::vector<std::shared_ptr<mirelo::MireloPluginInterface>> plugins() const override { return {plugin}; }
    std::shared_ptr<Plugin> plugin = std::make_shared<Plugin>();
};

mirelo::MireloBundleItemPtr design(const std::string& bundleId, const std::optional<std::string>& projectId) {
    auto item = std::make_shared<mirelo::MireloBundleItem>();
    item->id = bundleId;
    item->projectId = projectId;
    return item;
}

void say(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test reads line by line
}

int runDesigns(int argc, char** argv) {
    auto controller = std::make_shared<Controller>();
    if (argc >= 4) controller->plugin->canvas->item = design(argv[2], std::string(argv[3]));
    auto manager = mirelo::ActiveDesignsManager::make(controller);
    say("ready " + std::to_string(::getpid()));

    std::thread([controller, manager] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command, bundle, project;
            words >> command >> bundle >> project;
            bool quit = command == "quit";
            plat::DispatchQueue::main()->async([=] {
                auto& canvas = *controller->plugin->canvas;
                if (command == "open") {
                    {
                        std::lock_guard lock(canvas.mutex);
                        canvas.item = design(bundle, project.empty() ? std::nullopt : std::optional(project));
                    }
                    plat::NotificationCenter::defaultCenter().post("CurrentBundleDidChangeNotification");
                    say("opened");
                } else if (command == "close") {
                    std::lock_guard lock(canvas.mutex);
                    canvas.item = nullptr;
                } else if (command == "list") {
                    auto designs = manager->activeDesigns();
                    std::sort(designs.begin(), designs.end(),
                              [](const auto& a, const auto& b) { return a.bundleId < b.bundleId; });
                    say("designs");
                    for (const auto& d : designs) say(d.bundleId + " " + d.projectId);
                    say("end");
                }
            });
            if (quit) break;
        }
        plat::DispatchQueue::main()->async([] { plat::RunLoop::stop(); });
    }).detach();
    plat::RunLoop::run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "unread" && argc == 6) {
        int n = std::atoi(argv[5]);
        for (int i = 0; i < n; ++i)
            mirelo::OrveltDatabaseService::addUnreadMessage(argv[2], argv[3], argv[4]);
        // A count the busy database deferred to its queue is written before this copy ends.
        mirelo::OrveltDatabaseService::refreshBundleQueue()->sync([] {});
        return 0;
    }
    if (mode == "stale" && argc >= 3) {
        std::vector<mirelo::MireloProjectItemPtr> projects;
        for (int i = 2; i < argc; ++i)
            projects.push_back(std::make_shared<mirelo::MireloProjectItem>(
                argv[i], std::nullopt, argv[i], std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt));
        QuietList list;
        mirelo::OrveltDatabaseService::removeStaleProjects(
            std::make_shared<mirelo::MireloProjectsCollection>(std::move(projects)), list);
        mirelo::OrveltDatabaseService::refreshBundleQueue()->sync([] {});
        return 0;
    }
    if (mode == "designs" && (argc == 2 || argc == 4)) return runDesigns(argc, argv);
    std::fprintf(stderr,
                 "usage: cache_peer unread project bundle spot n | cache_peer stale project... | "
                 "cache_peer designs [bundle project]\n");
    return 2;
}
