/*
 * Makes a new view inside an object container and exports a whole container to a named pasteboard.
 * Creation takes the class name from the marker type, gets the view from the factory, and ties it
 * to the container before adding it under the root object. Export archives the container once,
 * declares the pasteboard types, then writes a value for them group by group. Both need the
 * container to be owned by a shared_ptr, because they call shared_from_this on it.
 */
#include "ibautomation/commands/ContainerCommands.h"

#include "foundation/Log.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/factories/IBFactories.h"
#include "ui/Pasteboard.h"

namespace mirelo {

std::string ibClassName(MarkerType type) { return std::string(markerRawValue(type)); }

const std::vector<std::string>& ibObjectPasteboardTypes() {
    static const std::vector<std::string> types{"IBCocoaTouchObjectPBType", "IBCocoaTouchViewPBType",
                                                "IBPasteboardType_CocoaTouch_Object",
                                                "IBPasteboardType_CocoaTouch_UIView"};
    return types;
}

void CreateViewAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + " with '" + markerTypeName(type) + "'");
    // When no view comes back the command ends without calling the callback, so the caller gets no
    // identifier.
    auto view = ORVIBFactory::instantiateViewWithClassName(ibClassName(type), targetRuntime);
    if (!view) {
        // Every class of the table is one of the archive's; kept for a registry that lost one.
        plat::log("couldn't create a view of class '" + ibClassName(type) + "'");
        return;
    }
    if (auto label = std::dynamic_pointer_cast<IBUILabel>(view)) label->setEnabled(true);
    auto records = container.objectRecords();
    // Read before the view is added, so three existing records give "3"; without a record table
    // the identifier is "0".
    const std::string id = std::to_string(records ? records->count() : 0);
    // A new view belongs to the container at once, so that constraints can be installed on it.
    view->setContainer(std::static_pointer_cast<IBObjectContainer>(container.shared_from_this()));
    container.addObject(plat::Value(view), id, container.rootObject());
    callback(id);
}

void PutContainerToPasteboardAXIBCommand::run(IBObjectContainer& container) {
    plat::log("running " + className() + " with '" + pbname + "'");
    auto pasteboard = plat::Pasteboard::withName(pbname);
    pasteboard->clearContents();
    auto sourceID = container.sourceID().stringValue();
    // The identifier is dereferenced below to build the local type names, so a container must have
    // one by this point.
    if (!sourceID) ibProgrammingError("IBObjectContainer sourceID should not be nil");
    auto archive = MyKeyedArchiver::archivedDataWithRootObject(plat::Value(container.shared_from_this()));

    const auto& objectTypes = ibObjectPasteboardTypes();
    // With a source identifier of "A1", the first entry is "IBCocoaTouchObjectPBType.A1.local".
    const std::vector<std::string> localTypes = [&] {
        std::vector<std::string> types;
        for (const auto& type : objectTypes) types.push_back(type + "." + *sourceID + ".local");
        return types;
    }();
    const std::vector<std::string> runtimeTypes{"IBTargetRuntimeIdentifierPBType", "IBPasteboardType_TargetRuntimeIdentifier"};
    const std::vector<std::string> documentTypes{"IBUserHostableSupportedDocumentClassesPBType",
                                                 "IBPasteboardType_UserHostableSupportedDocumentClasses"};
    const std::vector<std::string> unionTypes{"IBUnionedPBTypesPBType", "IBPasteboardType_UnionedTypes"};
    // The declaration starts with the four object types, followed by the local, runtime, document
    // and union groups, 14 types altogether. A type added to one of the groups is declared here
    // without further change.
    std::vector<std::string> declared = objectTypes;
    for (const auto* group : {&localTypes, &runtimeTypes, &documentTypes, &unionTypes})
        declared.insert(declared.end(), group->begin(), group->end());
    pasteboard->declareTypes(declared);

    for (const auto& type : runtimeTypes) pasteboard->setString(targetRuntime, type);
    for (const auto& type : documentTypes)
        pasteboard->setPropertyList(plat::Value(plat::Array{"IBStoryboardDocument", "IBXIBDocument"}), type);
    plat::Array unioned(objectTypes.begin(), objectTypes.end());
    for (const auto& type : unionTypes) pasteboard->setPropertyList(plat::Value(unioned), type);
    // If archiving gave nothing, the object types stay declared but get no data, while the other
    // groups are still written.
    if (archive)
        for (const auto& type : objectTypes) pasteboard->setData(*archive, type);
    for (const auto& type : localTypes) pasteboard->setPropertyList(plat::Value(plat::Array{"1"}), type);
    if (callback) callback();
}

}  // namespace mirelo
