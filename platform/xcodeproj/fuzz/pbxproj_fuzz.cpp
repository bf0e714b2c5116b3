// Whatever the reader opens it writes back byte for byte, and walking the opened project's
// objects never fails; everything else is refused with PbxError.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xcodeproj/XcodeProject.h"

using namespace plat::xcode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<PbxDocument> doc;
    try {
        doc = PbxDocument::parse(bytes);
    } catch (const PbxError&) {
        return 0;
    }
    if (doc->serialize() != bytes) std::abort();
    // Reading every object as a plain value visits every node once.
    for (std::size_t i = 0; i < doc->count(doc->objects()); ++i) (void)valueOfNode(*doc, doc->item(doc->objects(), i));
    // An edit keeps the file readable and changes only what it adds.
    NodeId project = doc->object(doc->rootObjectKey());
    NodeId targets = doc->lookup(project, "targets");
    std::string key = doc->newKey();
    doc->addObject(key, {{"isa", "PBXFileReference"}, {"path", "a */ b.ttf"}, {"sourceTree", "<group>"}}, "a */ b.ttf");
    if (targets != kNoNode && doc->kind(targets) == PbxDocument::Kind::Array) doc->appendToArray(targets, key, "x");
    std::string edited = doc->serialize();
    try {
        auto again = PbxDocument::parse(edited);
        if (again->object(key) == kNoNode) std::abort();
    } catch (const PbxError&) {
        std::abort();
    }
    return 0;
}
