#pragma once
// Commands on a whole container of unarchived Interface Builder objects, in process only: making
// a new view in it, and putting it on a named pasteboard in the form Interface Builder pastes.
#include <functional>
#include <string>
#include <vector>

#include "ibautomation/AXIBCommand.h"
#include "model/MarkerType.h"

namespace mirelo {

// The Interface Builder class made for each kind of marker.
std::string ibClassName(MarkerType type);

class CreateViewAXIBCommand final : public AXIBCommand {
public:
    CreateViewAXIBCommand(MarkerType type, std::string targetRuntime, std::function<void(const std::string& id)> callback)
        : type(type), targetRuntime(std::move(targetRuntime)), callback(std::move(callback)) {}
    std::string className() const override { return "CreateViewAXIBCommand"; }
    // The new view (frame (0, 0, 50, 50), labels and their kinds enabled) is added under the root
    // object with the number of records before it as its identifier, which the callback gets.
    void run(IBObjectContainer& container) override;

    const MarkerType type;
    const std::string targetRuntime;
    const std::function<void(const std::string& id)> callback;
};

class PutContainerToPasteboardAXIBCommand final : public AXIBCommand {
public:
    PutContainerToPasteboardAXIBCommand(std::string pbname, std::string targetRuntime,
                                        std::function<void()> callback = {})
        : pbname(std::move(pbname)), targetRuntime(std::move(targetRuntime)), callback(std::move(callback)) {}
    std::string className() const override { return "PutContainerToPasteboardAXIBCommand"; }
    // Replaces the pasteboard's contents with the container's archive under the four object
    // types and their ".<sourceID>.local" forms, the target runtime, the document classes and the
    // unioned types; the callback is called whatever the writes did. A container without a
    // source identifier is a programming error.
    void run(IBObjectContainer& container) override;

    const std::string pbname;
    const std::string targetRuntime;
    const std::function<void()> callback;
};

// The pasteboard types Interface Builder exchanges copied objects under, in declaration order.
const std::vector<std::string>& ibObjectPasteboardTypes();

}  // namespace mirelo
