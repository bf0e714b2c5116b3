#pragma once
// The shape of a vector layer: the last path element of its SVG file, as a path with its raw
// stroke and fill attributes. The XML is read as events only: no DTD is loaded, no entity is
// declared or substituted, nothing is fetched from the network, and a file that declares an
// entity is not read any further.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Vectrine/Export.h"
#include "graphics/Path.h"

namespace Vectrine {

// The raw attribute texts of one path element; absent where the element lacks the attribute.
struct VECTRINE_EXPORT SVGAttributes {
    std::optional<std::string> dAttribute;
    std::optional<std::string> fillRuleAttribute;
    std::optional<std::string> strokeLinecapAttribute;
    std::optional<std::string> strokeLinejoinAttribute;
    std::optional<std::string> strokeMiterlimitAttribute;
    std::optional<std::string> strokeDashoffsetAttribute;
    std::optional<std::string> strokeDasharrayAttribute;

    // Entries of a dash array beyond this many are ignored.
    static constexpr std::size_t maxDashes = 4096;

    // Keywords compare exactly ("Round" gives the default). Numbers are read with strtod in the C
    // locale whatever the user's locale: leading space skipped, the longest numeric prefix taken
    // ("4px" is 4), 0 without one.
    plat::LineCap lineCapStyle() const;
    plat::LineJoin lineJoinStyle() const;
    double miterLimit() const;                // absent: 4
    std::vector<double> dashPattern() const;  // absent: empty; cut at "," only ("5 3" is 5)
    double lineDashPhase() const;             // absent: 0
    bool usesEvenOddFillRule() const;         // "evenodd" only

    friend bool operator==(const SVGAttributes&, const SVGAttributes&) = default;
};

class VECTRINE_EXPORT SVGItem {
public:
    SVGItem(SVGAttributes attributes, plat::Path path)
        : attributes_(std::move(attributes)), path_(std::move(path)) {}
    const SVGAttributes& attributes() const { return attributes_; }
    const plat::Path& path() const { return path_; }

private:
    SVGAttributes attributes_;
    plat::Path path_;
};

class VECTRINE_EXPORT SVGService {
public:
    virtual ~SVGService() = default;
    // The shape of the SVG file at a file-system path, or nothing when the file cannot be read, has
    // no path element with "d", or is refused (larger than maxFileBytes, more than
    // SVGPath::maxCommands commands, an entity declared, a miter limit, dash length or dash
    // phase that reads as no finite number).
    virtual std::optional<SVGItem> processFile(const std::string& path) = 0;
};

class SVGParser;

class VECTRINE_EXPORT SVGServiceImp : public SVGService {
public:
    static constexpr std::size_t maxFileBytes = 16u << 20;

    SVGServiceImp();
    ~SVGServiceImp() override;
    SVGServiceImp(const SVGServiceImp&) = delete;
    SVGServiceImp& operator=(const SVGServiceImp&) = delete;

    // One call at a time: the parser's result is shared by every call on this service.
    std::optional<SVGItem> processFile(const std::string& path) override;

private:
    std::unique_ptr<SVGParser> svgParser;
    std::mutex mutex_;
};

}  // namespace Vectrine
