#pragma once
// Writes design data files of a given number of layers, always the same for the same count. The
// realistic one has pages, artboards, groups, shapes, texts and assets with bounds, fills,
// gradients, borders, shadows, blend options, shape points, pinning constraints and text runs.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvbench {

// Where a generated file's root layer object lies: inside the design record ({"data": {record...,
// "data": {root}}}, as the service sends a design) or bare, the root layer object the whole file.
enum class RootShape { inRecord, bare };

// How a generated realistic file writes its measures (edges, points, colour channels, sizes): short
// (integers and at most two decimals), or as the service writes the doubles it computes, each in its
// shortest round-trip form, which gives about half of a file's numbers 16 or 17 significant digits
// (a colour channel of 213 is 0.8352941176470589, an edge a third of a point off is 120.33333333333333).
enum class NumberForm { shortest, roundTrip };

inline bool writeText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

class DesignDataGenerator {
public:
    explicit DesignDataGenerator(int layers, RootShape shape = RootShape::inRecord,
                                 NumberForm numbers = NumberForm::shortest)
        : remaining_(layers), shape_(shape), roundTrip_(numbers == NumberForm::roundTrip) {}

    std::string json() {
        out_.clear();
        if (shape_ == RootShape::inRecord)
            out_ += R"({"code":"ok","status":200,"data":{"id":"5c1f00aa","name":"Generated","type":"ios",)"
                    R"("token":"t0k3n","fileName":"generated.sketch","fileHash":"f00d","version":7,)"
                    R"("updatedAt":"2019-05-20T10:11:12.345Z","createdAt":"2019-05-01T00:00:00.000Z",)"
                    R"("blobUrlPrefix":"https://example.invalid/blob","status":"ready","data":)";
        out_ += R"({"type":"ios","source":"sketch","baseline":"@2x","id":"root","name":"Generated",)"
                R"("layout":{"isEnabled":true,"numberOfColumns":12,"gutterWidth":20,"columnWidth":60,)"
                R"("horizontalRulerData":{"base":0},"verticalRulerData":{"base":0}},"colors":[)";
        for (int i = 0; i < 40; ++i) {
            if (i) out_ += ',';
            out_ += R"({"name":"Colour )" + std::to_string(i) + R"(","hex":"#)" + hex() + R"(","color":)" +
                    colour() + "}";
        }
        out_ += R"(],"fonts":[)";
        for (int i = 0; i < 12; ++i) {
            if (i) out_ += ',';
            out_ += R"({"name":"Font )" + std::to_string(i) + R"(","style":"Regular","usages":[")" +
                    std::to_string(i) + R"("],"info":{"postScriptName":"Font)" + std::to_string(i) +
                    R"(-Regular","family":"Font","name":"Font","style":"Regular"}})";
        }
        out_ += R"(],"layers":[)";
        // Pages of artboards; each artboard holds groups of leaves until the count is used up.
        bool firstPage = true;
        while (remaining_ > 0) {
            if (!firstPage) out_ += ',';
            firstPage = false;
            open("page", "Page");
            bool firstBoard = true;
            for (int board = 0; board < 10 && remaining_ > 0; ++board) {
                if (!firstBoard) out_ += ',';
                firstBoard = false;
                open("artboard", "Screen");
                bool firstGroup = true;
                for (int group = 0; group < 8 && remaining_ > 0; ++group) {
                    if (!firstGroup) out_ += ',';
                    firstGroup = false;
                    open("layerSection", "Group");
                    for (int leaf = 0; leaf < 12 && remaining_ > 0; ++leaf) {
                        if (leaf) out_ += ',';
                        this->leaf();
                    }
                    close();
                }
                close();
            }
            close();
        }
        out_ += shape_ == RootShape::inRecord ? "]}}}" : "]}";
        return out_;
    }

    bool write(const std::string& path) { return writeText(path, json()); }

private:
    std::uint32_t next() {  // xorshift: the same numbers on every platform
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    static std::string real(double value) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    // A point's coordinate; written round trip, a fraction of sevenths.
    std::string number() {
        if (roundTrip_) return real(below(2000) + (1 + below(6)) / 7.0);
        return std::to_string(below(2000)) + "." + std::to_string(below(100));
    }
    // An edge, a blur or an offset of `whole` points; written round trip, a third of a point off.
    std::string measure(int whole) {
        if (roundTrip_) return real(whole + (1 + below(2)) / 3.0);
        return std::to_string(whole);
    }
    // A colour channel of 0 to 255: a fraction of 255 written round trip.
    std::string channel(int value) { return roundTrip_ ? real(value / 255.0) : std::to_string(value); }
    std::string hex() {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%06x", next() & 0xffffff);
        return buffer;
    }
    std::string colour() {
        // Drawn last to first, as the files of short numbers always were.
        const int alpha = below(10);
        std::string blue = channel(below(256)), green = channel(below(256)), red = channel(below(256));
        return R"({"red":)" + red + R"(,"green":)" + green + R"(,"blue":)" + blue + R"(,"alpha":0.)" +
               std::to_string(alpha) + "}";
    }
    std::string rect() {
        const int left = below(400), top = below(800);
        // The bottom drawn before the right, as the files of short numbers always were.
        const int bottom = top + 1 + below(300), right = left + 1 + below(300);
        std::string l = measure(left), t = measure(top), r = measure(right), b = measure(bottom);
        return R"({"left":)" + l + R"(,"top":)" + t + R"(,"right":)" + r + R"(,"bottom":)" + b + "}";
    }
    std::string fill() {
        if (below(4) == 0)
            return R"({"type":"gradient","gradient":{"type":"linear","from":{"x":0,"y":0},"to":{"x":0,"y":100},)"
                   R"("colors":[{"location":0,"color":)" +
                   colour() + R"(},{"location":4096,"color":)" + colour() + "}]}}";
        return R"({"class":"fill","type":"color","color":)" + colour() + "}";
    }

    void common(const char* type, const char* name) {
        ++id_;
        --remaining_;
        out_ += R"({"id":)" + std::to_string(id_) + R"(,"index":)" + std::to_string(id_ % 97) +
                R"(,"type":")" + type + R"(","name":")" + name + " " + std::to_string(id_) +
                R"(","visible":true,"bounds":)" + rect() + R"(,"boundsActual":)" + rect();
    }
    void open(const char* type, const char* name) {
        common(type, name);
        out_ += R"(,"layers":[)";
    }
    void close() { out_ += "]}"; }

    void leaf() {
        int kind = below(10);
        const char* type = kind < 4 ? "shapeLayer" : kind < 8 ? "textLayer" : "asset";
        common(type, kind < 4 ? "Shape" : kind < 8 ? "Label" : "Icon");
        out_ += R"(,"resizingType":)" + std::to_string(below(4)) +
                R"(,"blendOptions":{"mode":"normal","opacity":{"value":)" + std::to_string(below(101)) + "}}";
        out_ += R"(,"fills":{"items":[)" + fill() + (below(2) ? "," + fill() : std::string()) + "]}";
        out_ += R"(,"layerEffects":{"borders":{"items":[{"position":"inside","thickness":1,"fill":)" +
                fill() + R"(}]},"dropShadows":{"items":[{"opacity":{"value":0.5},"blur":)" + measure(4) +
                R"(,"spread":0,"offset":{"x":0,"y":)" + measure(2) + R"(},"color":)" + colour() + "}]}}";
        out_ += R"(,"userInfo":{"sketch-constraints":{"constraints":{"useTopPinning":1,"useLeftPinning":1,)"
                R"("topPinning":")" +
                std::to_string(below(100)) + R"(","leftPinning":")" + std::to_string(below(100)) +
                R"(","fixedWidth":")" + std::to_string(below(400)) + R"(","useFixedWidth":1}}})";
        if (kind < 4) {
            out_ +=
                R"(,"shape":{"type":"rectangle","rounds":[4,4,4,4],"rotation":0,"path":{"isClosed":1,"points":[)";
            for (int p = 0; p < 4; ++p) {
                if (p) out_ += ',';
                out_ += R"({"point":{"x":)" + number() + R"(,"y":)" + number() +
                        R"(},"curveMode":1,"hasCurveTo":0,"hasCurveFrom":0})";
            }
            out_ += "]}}";
        } else if (kind < 8) {
            out_ +=
                R"(,"text":{"textKey":"Label text number )" + std::to_string(id_) +
                R"(","textStyleRange":[{"from":0,"to":5,"textStyle":{"fontName":"Font1-Regular","fontPostScriptName":"Font1-Regular",)"
                R"("size":{"innerValue":)" +
                std::to_string(10 + below(20)) + R"(},"color":)" + colour() +
                R"(,"letterSpacing":{"innerValue":0.5},"lineSpacing":{"innerValue":20}}}],"paragraphStyleRange":[{"from":0,"to":5,)"
                R"("paragraphStyle":{"align":"left"}}]})";
        } else {
            out_ += R"(,"role":"asset","baseline":"@2x")";
        }
        out_ += "}";
    }

    std::string out_;
    int remaining_;
    RootShape shape_;
    bool roundTrip_;
    int id_ = 0;
    std::uint32_t state_ = 2463534242u;
};

}  // namespace orvbench

namespace orvbench {

// Writes a design data file of many small layers: names, ids and bounds only, in groups of 100
// below artboards of 20 groups, always the same for the same count.
class SmallLayerGenerator {
public:
    explicit SmallLayerGenerator(int layers, RootShape shape = RootShape::inRecord)
        : remaining_(layers), shape_(shape) {}

    std::string json() {
        out_ = shape_ == RootShape::inRecord ? R"({"data":{"id":"5c1f00ab","name":"Small layers","version":1,"data":)" : "";
        out_ += R"({"id":"root","name":"Small layers","layers":[)";
        for (bool firstBoard = true; remaining_ > 0; firstBoard = false) {
            if (!firstBoard) out_ += ',';
            open();
            for (int group = 0; group < 20 && remaining_ > 0; ++group) {
                if (group) out_ += ',';
                open();
                for (int leaf = 0; leaf < 100 && remaining_ > 0; ++leaf) {
                    if (leaf) out_ += ',';
                    layer();
                    out_ += '}';
                }
                out_ += "]}";
            }
            out_ += "]}";
        }
        out_ += shape_ == RootShape::inRecord ? "]}}}" : "]}";
        return out_;
    }

    bool write(const std::string& path) { return writeText(path, json()); }

private:
    void layer() {
        ++id_;
        --remaining_;
        int left = static_cast<int>(id_ * 7 % 400), top = static_cast<int>(id_ * 13 % 800);
        out_ += R"({"id":)" + std::to_string(id_) + R"(,"name":"Layer )" + std::to_string(id_) +
                R"(","bounds":{"left":)" + std::to_string(left) + R"(,"top":)" + std::to_string(top) +
                R"(,"right":)" + std::to_string(left + 1 + id_ % 300) + R"(,"bottom":)" +
                std::to_string(top + 1 + id_ % 200) + "}";
    }
    void open() {
        layer();
        out_ += R"(,"layers":[)";
    }

    std::string out_;
    int remaining_;
    RootShape shape_;
    long id_ = 0;
};

}  // namespace orvbench

namespace orvbench {

// Writes a design data file of minimal layers: a type, an id and a name each (about 50 bytes), in
// groups of 100 below a root, always the same for the same count.
class MinimalLayerGenerator {
public:
    explicit MinimalLayerGenerator(int layers, RootShape shape = RootShape::inRecord)
        : remaining_(layers), shape_(shape) {}

    std::string json() {
        out_ = shape_ == RootShape::inRecord ? R"({"data":{"id":"5c1f00ac","name":"Minimal layers","version":1,"data":)" : "";
        out_ += R"({"id":"root","name":"Minimal layers","layers":[)";
        for (bool firstGroup = true; remaining_ > 0; firstGroup = false) {
            if (!firstGroup) out_ += ',';
            layer("layerSection", "Group");
            out_ += R"(,"layers":[)";
            for (int leaf = 0; leaf < 99 && remaining_ > 0; ++leaf) {
                if (leaf) out_ += ',';
                layer("shapeLayer", "Layer");
                out_ += '}';
            }
            out_ += "]}";
        }
        out_ += shape_ == RootShape::inRecord ? "]}}}" : "]}";
        return out_;
    }

    bool write(const std::string& path) { return writeText(path, json()); }

private:
    void layer(const char* type, const char* name) {
        ++id_;
        --remaining_;
        out_ += R"({"type":")" + std::string(type) + R"(","id":)" + std::to_string(id_) + R"(,"name":")" + name + " " +
                std::to_string(id_) + '"';
    }

    std::string out_;
    int remaining_;
    RootShape shape_;
    long id_ = 0;
};

}  // namespace orvbench
