/*
 * Adds dropped views to the simulated storyboard as the last children of the object with the given
 * id, as one undoable step, then notes the drop in the journal and refreshes.
 */
#include "testing/desktop/InterfaceBuilderEditing.h"

namespace orvtest::desktop {

namespace {
// Searches depth first, the object itself included. The pointer leads into the tree and holds only
// while the vectors around it are unchanged.
IBSceneObject* droppedViewsParent(IBSceneObject& object, const std::string& id) {
    if (object.id == id) return &object;
    for (auto& child : object.children)
        if (auto found = droppedViewsParent(child, id)) return found;
    return nullptr;
}
}  // namespace

bool SimulatedStoryboard::dropViews(const std::string& parentID, std::vector<IBSceneObject> views) {
    const std::size_t count = views.size();
    {
        std::lock_guard lock(mutex_);
        IBSceneObject* parent = nullptr;
        for (auto& scene : scenes_)
            if ((parent = droppedViewsParent(scene.controller, parentID))) break;
        // An unknown id leaves no trace: no undo step, journal entry or refresh.
        if (!parent) return false;
        // The snapshot is taken before the views go in, so that one Undo takes the drop back.
        const auto before = scenes_;
        parent->children.insert(parent->children.end(), std::make_move_iterator(views.begin()),
                                std::make_move_iterator(views.end()));
        undo_.push_back({before, initial_});
    }
    note(xcode_.journal, "drop " + std::to_string(count) + " views");
    refresh();
    return true;
}

}  // namespace orvtest::desktop
