/*
 * Gives the document engine tests a simulated storyboard and the means to carry it through real
 * archives. When the simulated Copy runs, containerOfScenes turns plain scene descriptions into an
 * archive container; when Paste runs, scenesOfContainer turns the pasted archive back into scenes.
 * Frames are not taken from the archive on the way back but looked up by object id in the map that
 * framesOf builds when the storyboard opens. A test calls openStoryboard first, because it sets
 * the editor, the board, the path and the window that documentAt hands on.
 */
#pragma once
// Document engine tests on a release's simulated Interface Builder: a storyboard of two scenes
// whose Edit menu copies and pastes real Interface Builder archives, or the XIB of the batch tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/AXIBDocument.h"
#include "ibautomation/AXIDEService.h"
#include "ibautomation/tests/IBDocumentTest.h"
#include "overlays/AXProcessingOverlay.h"
#include "overlays/OverlayWindowController.h"
#include "testing/desktop/InterfaceBuilderEditing.h"
#include "ui/Pasteboard.h"

namespace ibdocument_test {

using orvtest::desktop::IBScene;
using orvtest::desktop::IBSceneObject;
using orvtest::desktop::InterfaceBuilderEditor;
using orvtest::desktop::SimulatedStoryboard;

// A cover that makes no timed passes of its own.
class PasslessCover : public mirelo::AXProcessingOverlay {
public:
    using AXProcessingOverlay::AXProcessingOverlay;
    void startUpdateLoop() override {}
};

// Two scenes: "View Controller" (initial; a view with a label "Title") at (100, 50) and "Detail
// Controller" (a view) at (600, 267); the first remembers a canvas position, the second does not.
inline std::vector<IBScene> twoScenes() {
    // Frames are absolute canvas rectangles, not relative to the parent: the first view starts 20
    // below its controller, at 50 + 20 = 70, and is 667 - 20 = 647 high.
    IBSceneObject title{"Lbl-1", "Label", "Title", {{120, 120}, {100, 20}}, {}};
    IBSceneObject view{"View-1", "View", "", {{100, 70}, {375, 647}}, {title}};
    IBSceneObject first{"VC-1", "View Controller", "", {{100, 50}, {375, 667}}, {view}};
    IBSceneObject detailView{"View-2", "View", "", {{600, 287}, {375, 647}}, {}};
    // The canvas tests build on the distance between the two controllers: 600 - 100 = 500 across
    // and 267 - 50 = 217 down.
    IBSceneObject second{"VC-2", "Detail Controller", "", {{600, 267}, {375, 667}}, {detailView}};
    return {IBScene{first}, IBScene{second}};
}

// What a command prints, without its last line break.
inline std::string commandOutput(const std::string& command) {
    // A pipe that cannot be opened gives an empty string, the same as a command that prints
    // nothing; the exit status is dropped. Trailing newlines are removed until another character
    // ends the text.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pipe) ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Undoes the class choice of containerOfScenes: a kind other than "Label" is archived there as
// IBUIView, so the fallback here is "View".
inline std::string kindOfArchived(const std::string& className) {
    if (className == "IBUIViewController") return "View Controller";
    if (className == "IBUILabel") return "Label";
    return "View";
}

// A group record holding the records, as a storyboard's scene is archived.
inline void addSceneGroup(mirelo::IBObjectContainer& container, const plat::Array& records) {
    // The first group of a container finds no list yet, so one is made and stored. The new record
    // is appended after that, which relies on the container holding this same array.
    auto groups = container.groupRecords();
    if (!groups) {
        groups = plat::runtime::MutableArray::make();
        container.setObjectForKeyedSubscript(plat::Value(groups), "groupRecords");
    }
    auto group = std::make_shared<mirelo::IBGroup>();
    group->setClassName("IBGroup");
    group->setObjectForKeyedSubscript(plat::Value(plat::runtime::MutableOrderedSet::make(records)), "objectRecords");
    auto groupRecord = std::make_shared<mirelo::IBGroupRecord>();
    groupRecord->setClassName("IBGroupRecord");
    groupRecord->setObjectForKeyedSubscript(plat::Value(group), "group");
    groups->addObject(plat::Value(groupRecord));
}

// The scenes as Interface Builder archives them: one container, a group per scene, view
// controllers below the root, views below them; only `placed` scenes remember a canvas position.
inline std::shared_ptr<mirelo::IBObjectContainer> containerOfScenes(const std::vector<IBScene>& scenes,
                                                                    const std::vector<std::string>& placed) {
    auto container = mirelo::IBObjectContainer::init();
    plat::Array sceneRecords;
    // Adds children depth first, each record before those of its own children, and appends to the
    // sceneRecords of the scene in hand: VC-1, View-1, Lbl-1 for the first scene.
    std::function<void(const IBSceneObject&, const plat::Value&)> addViews = [&](const IBSceneObject& o,
                                                                                 const plat::Value& parent) {
        for (const auto& child : o.children) {
            auto view = mirelo::IBUIView::viewWithClassName(child.kind == "Label" ? "IBUILabel" : "IBUIView",
                                                            child.frame, "ios");
            sceneRecords.emplace_back(container->addObject(plat::Value(view), child.id, parent));
            // An empty label is not stored at all; scenesOfContainer reads a missing label as "",
            // so the round trip still matches.
            if (!child.label.empty()) container->setExplicitLabel(plat::Value(child.label), plat::Value(view));
            addViews(child, plat::Value(view));
        }
    };
    for (const auto& scene : scenes) {
        auto controller = std::make_shared<mirelo::IBUIViewController>();
        controller->setClassName("IBUIViewController");
        const plat::Value object(controller);
        // Assigning a fresh list drops the previous scene's records; otherwise the second group
        // would hold the first scene's objects too.
        sceneRecords = {plat::Value(container->addObject(object, scene.controller.id, container->rootObject()))};
        if (!scene.controller.label.empty())
            container->setExplicitLabel(plat::Value(scene.controller.label), object);
        // (160, 80) differs from the (0, 0) that placement computes for a scene at the canvas
        // origin, so a test can tell a kept position from a computed one.
        if (std::find(placed.begin(), placed.end(), scene.controller.id) != placed.end())
            container->setPersistedLastKnownCanvasPosition({160, 80}, object);
        addViews(scene.controller, object);
        // Comes after addViews, when sceneRecords holds the controller and its whole view tree.
        addSceneGroup(*container, sceneRecords);
    }
    return container;
}

// The scenes read back from a pasted container; frames as the canvas showed them before.
inline std::vector<IBScene> scenesOfContainer(const mirelo::IBObjectContainer& container,
                                              const std::map<std::string, plat::Rect>& frames) {
    const auto records = container.objectRecords()->array();
    const plat::Value root = container.rootObject();
    // Rebuilds the tree from the flat record list: for each object the whole list is searched for
    // records naming it as parent. Parents are matched by object identity, not by id.
    std::function<IBSceneObject(const plat::Value&)> objectOf = [&](const plat::Value& object) {
        IBSceneObject o;
        o.id = container.objectIDForObject(object).stringValue().value_or("");
        o.kind = kindOfArchived(object.object()->className());
        o.label = container.explicitLabelForObject(object).stringValue().value_or("");
        // An id the map does not know keeps the default frame.
        if (auto it = frames.find(o.id); it != frames.end()) o.frame = it->second;
        for (const auto& value : records) {
            auto record = value.objectAs<mirelo::IBObjectRecord>();
            if (record && record->parent().object() == object.object() && record->object().object())
                o.children.push_back(objectOf(record->object()));
        }
        return o;
    };
    std::vector<IBScene> scenes;
    for (const auto& value : records) {
        auto record = value.objectAs<mirelo::IBObjectRecord>();
        // Scenes are the objects directly below the root. The check for a parent keeps a record
        // without one from matching a root that holds no object.
        if (record && record->parent().object() && record->parent().object() == root.object())
            scenes.push_back(IBScene{objectOf(record->object())});
    }
    return scenes;
}

inline std::map<std::string, plat::Rect> framesOf(const std::vector<IBScene>& scenes) {
    std::map<std::string, plat::Rect> frames;
    std::function<void(const IBSceneObject&)> add = [&](const IBSceneObject& o) {
        // Flattens the trees into one map, so ids must be unique across the scenes; a repeated id
        // would keep the frame seen last.
        frames[o.id] = o.frame;
        for (const auto& child : o.children) add(child);
    };
    for (const auto& scene : scenes) add(scene.controller);
    return frames;
}

class DocumentTest : public ibautomation_test::IBDocumentTest {
protected:
    DocumentTest() {
        // The factory is set on the class, not on one document, so each test's constructor
        // replaces it with one that reports to its own lastCover.
        mirelo::AXIBDocument::setProcessingCoverFactory([this](std::shared_ptr<Marionet::XCIDEWindow> target) {
            auto cover = mirelo::OverlayWindowController::make<PasslessCover>(target);
            lastCover = cover;
            return cover;
        });
        // The general pasteboard outlives a test, so it is emptied before and after each one.
        plat::Pasteboard::general()->clearContents();
    }
    ~DocumentTest() override { plat::Pasteboard::general()->clearContents(); }

    // The release showing the two-scene storyboard, its Edit menu copying and pasting archives.
    void openStoryboard(const std::string& version = "9.4.1") {
        window = open(version);
        editor = InterfaceBuilderEditor::attach(*release);
        storyboardPath = folder + "/Main.storyboard";
        std::ofstream(storyboardPath) << "storyboard";
        const auto scenes = twoScenes();
        board = SimulatedStoryboard::open(*editor, *release, "file://" + storyboardPath, scenes, "VC-1");
        // The paste closure below takes its own copy of the map, because it runs long after this
        // function has returned.
        const auto frames = framesOf(scenes);
        // Two types carry the same archive and the third a three-byte text. The route tests use
        // that difference in length to see which entries get the changed archive.
        board->copyContents = [](const std::vector<IBScene>& chosen) {
            auto archive = mirelo::MyKeyedArchiver::archivedDataWithRootObject(
                plat::Value(containerOfScenes(chosen, {"VC-1"})));
            return SimulatedStoryboard::Contents{{"IBCocoaTouchStoryboardScenePBType", *archive},
                                                 {"IBPasteboardType_CocoaTouch_StoryboardScene", *archive},
                                                 {"public.utf8-plain-text", plat::Data{'2', ' ', 's'}}};
        };
        board->pasteScenes = [frames](plat::Pasteboard& pasteboard) -> std::optional<std::vector<IBScene>> {
            // No data of this type, or an archive whose root is no container, gives nothing to
            // paste. That is different from an empty list of scenes, which counts as a Paste that
            // was taken.
            auto data = pasteboard.dataForType("IBCocoaTouchStoryboardScenePBType");
            if (!data) return std::nullopt;
            auto container = mirelo::MyKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<mirelo::IBObjectContainer>();
            if (!container) return std::nullopt;
            return scenesOfContainer(*container, frames);
        };
    }

    std::shared_ptr<mirelo::AXIBDocument> documentAt(const std::string& path) {
        // The path goes into the URL without percent-encoding, so it must hold characters a URL
        // allows as they are.
        return std::make_shared<mirelo::AXIBDocument>(plat::URL::fromString("file://" + path),
                                                      std::make_shared<mirelo::AXIDEService>(window));
    }

    // Runs the block on the batch queue while this thread runs the main queue.
    void onBatchQueue(const std::function<void()>& work) {
        // The calling thread must not simply block here: steps such as the simulated Delete and
        // Paste run on the main queue and would wait for it forever.
        mirelo::ibServiceCommandsQueue()->async(work);
        waitForBatches();
    }

    std::shared_ptr<InterfaceBuilderEditor> editor;
    std::shared_ptr<SimulatedStoryboard> board;
    std::string storyboardPath;
    // Weak, so the test does not itself keep the cover alive.
    std::weak_ptr<PasslessCover> lastCover;
};

}  // namespace ibdocument_test
