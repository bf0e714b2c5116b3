/*
 * Reads a Bezier path out of a keyed archive. unarchiveBezierPath makes sure the classes are
 * registered and hands the bytes to the unarchiver, which calls back into decodePath for the path
 * object and decodeData for archived data. decodePath passes the element bytes to pathFromElements
 * and stores the result in an ArchivedBezierPath. Malformed elements give an empty result, not a
 * partial path.
 */
#include "model/ArchivedPath.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "runtime/KeyedArchive.h"

namespace mirelo {

namespace rt = plat::runtime;

namespace {

// A path archive holds a handful of objects; larger input is not a path of a design.
constexpr std::size_t kMaxArchiveBytes = 64u << 20;

// Path elements as the archive stores them: a kind byte (0 move, 1 line, 2 curve, 3 close)
// followed by its points, each two little-endian doubles.
std::optional<plat::Path> pathFromElements(std::string_view bytes) {
    plat::Path path;
    std::size_t at = 0;
    auto readPoint = [&](plat::Point& p) {
        // `at` never passes the end, so the subtraction cannot wrap round. A point needs 16 bytes,
        // two doubles of 8.
        if (bytes.size() - at < 16) return false;
        double xy[2];
        for (double& d : xy) {
            std::uint64_t bits = 0;
            // Starts from the highest byte, so the value comes out the same whatever the host's
            // byte order.
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(bytes[at + i]);
            std::memcpy(&d, &bits, sizeof d);
            at += 8;
        }
        p = {xy[0], xy[1]};
        return true;
    };
    while (at < bytes.size()) {
        auto kind = static_cast<std::uint8_t>(bytes[at++]);
        plat::Point a, b, c;
        switch (kind) {
            case 0:
                if (!readPoint(a)) return std::nullopt;
                path.moveTo(a);
                break;
            case 1:
                if (!readPoint(a)) return std::nullopt;
                path.lineTo(a);
                break;
            case 2:
                if (!readPoint(a) || !readPoint(b) || !readPoint(c)) return std::nullopt;
                path.curveTo(a, b, c);
                break;
            // A close carries no points, so the next byte is already another kind.
            case 3:
                path.closeSubpath();
                break;
            default:
                return std::nullopt;
        }
    }
    return path;
}

// Data archived as an object keeps its bytes under "NS.bytes" (or "NS.data").
plat::Value decodeData(const plat::ObjectPtr&, rt::NSKeyedUnarchiver1& coder) {
    // The first key that holds data wins; with neither, the result is an empty value.
    for (const char* key : {"NS.bytes", "NS.data"}) {
        plat::Value bytes = coder._decodePropertyListForKey(key);
        if (bytes.data()) return bytes;
    }
    return plat::Value();
}

plat::Value decodePath(const plat::ObjectPtr& self, rt::NSKeyedUnarchiver1& coder) {
    plat::Value elements = coder.decodeObjectForKey("NSPathElements");
    auto* bytes = elements.data();
    if (!bytes) return plat::Value();
    auto path = pathFromElements(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!path) return plat::Value();
    // The cast holds because the factory registered for "NSBezierPath" creates an
    // ArchivedBezierPath.
    auto archived = std::static_pointer_cast<ArchivedBezierPath>(self);
    archived->path = std::move(*path);
    return plat::Value(archived);
}

}  // namespace

void registerArchivedPathClasses() {
    static std::once_flag once;
    // Callers on other threads wait here until the registration is complete, so none starts
    // decoding with half the classes known.
    std::call_once(once, [] {
        rt::registerArchivableClass(rt::decodableClass("NSBezierPath", {"NSObject"},
                                                       [] { return std::make_shared<ArchivedBezierPath>(); }, decodePath));
        rt::registerArchivableClass(rt::decodableClass("NSData", {"NSObject"}, nullptr, decodeData));
        rt::registerArchivableClass(rt::decodableClass("NSMutableData", {"NSData", "NSObject"}, nullptr, decodeData));
    });
}

std::optional<plat::Path> unarchiveBezierPath(const std::vector<std::uint8_t>& archive) {
    // Checked before any decoding, so oversized input costs no parsing.
    if (archive.empty() || archive.size() > kMaxArchiveBytes) return std::nullopt;
    registerArchivedPathClasses();
    plat::Value root;
    try {
        root = rt::NSKeyedUnarchiver1::unarchiveObjectWithData(archive);
    } catch (const rt::RuntimeException&) {
        return std::nullopt;  // a malformed archive is no path
    }
    // Null when the root object is of another class or decodePath gave an empty value.
    auto path = root.objectAs<ArchivedBezierPath>();
    if (!path) return std::nullopt;
    return path->path;
}

}  // namespace mirelo
