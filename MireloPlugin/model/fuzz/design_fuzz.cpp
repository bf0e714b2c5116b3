// Design data files from anywhere: decoding and the queries over the decoded tree never crash, and
// the simdjson decoder gives every field and log line the decoder over Boost.JSON values gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/Log.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "model/LayerDecoding.h"
#include "model/LayerDump.h"
#include "utilities/Serializable.h"

using namespace mirelo;

namespace {

void visit(const LayerPtr& layer, int budget) {
    if (!layer || budget <= 0) return;
    (void)layer->multiplier();
    (void)layer->platformInfo();
    (void)layer->variableName();
    (void)layer->sizeInPoints();
    (void)layer->projectedDisplayBounds(2, 1, 1);
    if (auto b = layer->actualBounds()) (void)b->description();
    for (const auto& child : layer->layers) visit(child, budget - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Raw archives reach the keyed-archive reader without the base64 detour.
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        (void)unarchiveBezierPath(std::vector<std::uint8_t>(data, data + size));

    std::string referenceDump, referenceLog;
    {
        plat::LogCapture log;
        referenceDump = dumpDesign(loadDesignFromBytesReference(bytes, "/nonexistent/fuzz/bundle"));
        referenceLog = log.text();
    }
    plat::LogCapture log;
    LoadedDesign design = loadDesignFromBytes(bytes, "/nonexistent/fuzz/bundle");
    if (dumpDesign(design) != referenceDump || log.text() != referenceLog) {
        std::fprintf(stderr, "the simdjson decoder and the reference decoder disagree\n");
        std::abort();
    }
    if (!design.root) return 0;
    const LayerPtr& root = design.root;
    visit(root, 64);
    auto found = Layer::search("asset", {root}, "a");
    (void)Layer::outlineChildren("asset", &found, root, false, false);
    (void)Layer::outlineChildren("layer", nullptr, root, false, true);
    (void)Layer::assetLayers("asset", root);
    (void)jsonString(*root);
    return 0;
}
