/*
 * Writes a decoded layer tree as lines of "path=value", so that two trees can be compared as plain
 * text. One Dump object serves a whole dump: tree walks the layers with its own stack, layer
 * writes the lines of one of them, and the record writers below it share a map from addresses to
 * the paths where they were first met. A record met again becomes a reference to that path, so the
 * order of the calls is part of the output. The trees must stay alive and unchanged while they are
 * dumped, since the walk and the map hold bare addresses.
 */
#include "model/LayerDump.h"

#include <charconv>
#include <cstdio>
#include <type_traits>
#include <map>
#include <vector>

namespace mirelo {

namespace {

class Dump {
public:
    // The text so far. The two dump functions at the end of the file move it out once the walk is
    // over.
    std::string out;

    // Writes `value` as given. Text that may hold a line break has to go through quoted first, or
    // one field would spread over several lines.
    void line(const std::string& path, const std::string& value) {
        out += path;
        out += '=';
        out += value;
        out += '\n';
    }
    // to_chars without a precision gives the fewest digits that read back as the same double: 0.1
    // stays "0.1", and -0.0 gives "-0", which differs from "0". The longest such text is 24
    // characters, well within the buffer. No terminating zero is written, so result.ptr marks the
    // end.
    static std::string number(double value) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
    // Keeps a text on one line and reversible: a line break becomes \x0a, while a backslash typed
    // in the text is doubled, so the two can't be confused. The surrounding quotes tell an empty
    // text ("") from an absent one (-).
    static std::string quoted(const std::string& text) {
        std::string s = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') s += '\\';
            // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 letters,
            // would be negative there and be escaped as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
                s += buffer;
            } else {
                s += c;
            }
        }
        return s + "\"";
    }
    template <class T>
    void opt(const std::string& path, const T& value) {
        // Tests presence, not the value: an optional holding false gives "false" and one holding 0
        // gives "0"; "-" is left for an empty one.
        if (!value) return line(path, "-");
        line(path, scalar(*value));
    }
    // The overloads that opt and texts choose from by the field's type. A plain int fits several
    // of them equally well and does not compile, and a bare char pointer would pick the bool one,
    // so pass the exact types.
    static std::string scalar(const std::string& s) { return quoted(s); }
    static std::string scalar(double d) { return number(d); }
    static std::string scalar(std::int64_t i) { return std::to_string(i); }
    static std::string scalar(std::uint32_t i) { return std::to_string(i); }
    static std::string scalar(bool b) { return b ? "true" : "false"; }
    static std::string scalar(const plat::Point& p) { return number(p.x) + "," + number(p.y); }
    template <class E>
        requires std::is_enum_v<E>
    static std::string scalar(E e) {
        // Enumerators are written as their numbers, so a new one needs no change here, but
        // renumbering an enum changes the text.
        return std::to_string(static_cast<long long>(e));
    }
    template <class V>
    void texts(const std::string& path, const std::optional<std::vector<V>>& list) {
        if (!list) return line(path, "-");
        // The count sets an empty list (".count=0") apart from an absent one ("-").
        line(path + ".count", std::to_string(list->size()));
        for (std::size_t i = 0; i < list->size(); ++i) line(path + "[" + std::to_string(i) + "]", scalar((*list)[i]));
    }

    // Records shared between fields or layers are named by where they were first met.
    template <class T>
    bool seen(const std::string& path, const std::shared_ptr<T>& p) {
        // Null returns true as well, its line already written, so a caller that gets false may
        // dereference the pointer and has the fields still to write.
        if (!p) {
            line(path, "null");
            return true;
        }
        // emplace leaves an existing entry alone, so later meetings name the first path. If layers
        // 0 and 2 share a fill colour, the second gives "layer 2.fills[0].color=same as layer
        // 0.fills[0].color", and its components are not repeated.
        auto [it, fresh] = first_.emplace(p.get(), path);
        if (!fresh) {
            line(path, "same as " + it->second);
            return true;
        }
        return false;
    }

    // Red, green, blue and alpha go on one line, in that order, separated by spaces.
    void colour(const std::string& path, const RGBAColorModelPtr& c) {
        if (seen(path, c)) return;
        line(path, number(c->red) + " " + number(c->green) + " " + number(c->blue) + " " + number(c->alpha));
    }
    void bounds(const std::string& path, const BoundsPtr& b) {
        if (seen(path, b)) return;
        opt(path + ".top", b->top);
        opt(path + ".left", b->left);
        opt(path + ".bottom", b->bottom);
        opt(path + ".right", b->right);
    }
    void gradient(const std::string& path, const std::shared_ptr<Gradient>& g) {
        if (seen(path, g)) return;
        line(path + ".dimension", number(g->interfaceIconFrameDimmed));
        // No count is written here: each stop leaves at least one line, be it null, a reference or
        // its fields, so the indexes show the length of the list. A null stop is skipped without
        // shifting those after it.
        for (std::size_t i = 0; i < g->colors.size(); ++i) {
            std::string p = path + ".colors[" + std::to_string(i) + "]";
            if (seen(p, g->colors[i])) continue;
            line(p + ".location", number(g->colors[i]->location));
            line(p + ".percentage", std::to_string(g->colors[i]->locationPercentage));
            colour(p + ".color", g->colors[i]->color);
        }
        opt(path + ".from", g->pointFrom);
        opt(path + ".to", g->pointTo);
        line(path + ".type", scalar(g->type));
        opt(path + ".radius", g->radius);
        line(path + ".angle", number(g->angle));
    }
    // Colour and gradient are both written whatever the fill's type says, so a value left in the
    // one not in use shows up as a difference too.
    void fill(const std::string& path, const std::shared_ptr<Fills>& f) {
        if (seen(path, f)) return;
        opt(path + ".type", f->type);
        opt(path + ".class", f->fillClass);
        colour(path + ".color", f->color);
        opt(path + ".colorHex", f->colorHex);
        gradient(path + ".gradient", f->gradient);
    }
    // A record with neither borders nor shadows leaves no line, which still differs from a missing
    // record, written as "null".
    void effects(const std::string& path, const std::shared_ptr<LayerEffects>& e) {
        if (seen(path, e)) return;
        for (std::size_t i = 0; i < e->borders.size(); ++i) {
            std::string p = path + ".borders[" + std::to_string(i) + "]";
            const auto& b = e->borders[i];
            if (seen(p, b)) continue;
            opt(p + ".position", b->position);
            opt(p + ".thickness", b->thickness);
            fill(p + ".fills", b->fills);
        }
        for (std::size_t i = 0; i < e->shadows.size(); ++i) {
            std::string p = path + ".shadows[" + std::to_string(i) + "]";
            const auto& s = e->shadows[i];
            if (seen(p, s)) continue;
            opt(p + ".type", s->type);
            // The first pair spells out its type and the bare braces after it take the same one,
            // so the fields of such a loop must share one type; a field of another type needs an
            // opt call of its own.
            for (auto [name, field] : {std::pair{"opacity", &s->opacity}, {"distance", &s->distance},
                                       {"size", &s->size}, {"spread", &s->spread}, {"angle", &s->angle},
                                       {"offsetX", &s->offsetX}, {"offsetY", &s->offsetY},
                                       {"spreadRadius", &s->spreadRadius}, {"blurRadius", &s->blurRadius}})
                opt(p + "." + name, *field);
            colour(p + ".color", s->color);
        }
    }
    void textModel(const std::string& path, const MireloTextModelPtr& t) {
        if (seen(path, t)) return;
        line(path + ".textKey", quoted(t->textKey));
        opt(path + ".textStyleName", t->textStyleName);
        // An absent list gives "-", while an empty one leaves no line at all. The loop condition
        // tests the list again before asking its size, so an absent one is not dereferenced.
        if (!t->textStyleItems) line(path + ".textStyleItems", "-");
        for (std::size_t i = 0; t->textStyleItems && i < t->textStyleItems->size(); ++i) {
            std::string p = path + ".textStyleItems[" + std::to_string(i) + "]";
            const auto& s = (*t->textStyleItems)[i];
            if (seen(p, s)) continue;
            // "own" means that the item's weak link leads back to this very model. "other" covers
            // a link to another model as well as one that is unset or expired.
            line(p + ".parent", s->parent.lock() == t ? "own" : "other");
            line(p + ".textKey", quoted(s->textKey));
            // Start and length, not a sum: "3+5" is a range that starts at 3 and is 5 long.
            line(p + ".range", std::to_string(s->range.location) + "+" + std::to_string(s->range.length));
            colour(p + ".color", s->color);
            opt(p + ".sizeInDp", s->sizeInDp);
            opt(p + ".fontName", s->fontName);
            opt(p + ".fontFamily", s->fontFamily);
            opt(p + ".fontStyleName", s->fontStyleName);
            opt(p + ".fontWeight", s->fontWeight);
            opt(p + ".postScriptName", s->postScriptName);
            opt(p + ".letterSpacing", s->letterSpacing);
            opt(p + ".lineSpacing", s->lineSpacing);
        }
        if (!t->paragraphStyleItems) line(path + ".paragraphStyleItems", "-");
        for (std::size_t i = 0; t->paragraphStyleItems && i < t->paragraphStyleItems->size(); ++i) {
            std::string p = path + ".paragraphStyleItems[" + std::to_string(i) + "]";
            const auto& s = (*t->paragraphStyleItems)[i];
            if (seen(p, s)) continue;
            line(p + ".parent", s->parent.lock() == t ? "own" : "other");
            line(p + ".textKey", quoted(s->textKey));
            line(p + ".range", std::to_string(s->range.location) + "+" + std::to_string(s->range.length));
            line(p + ".alignment", scalar(s->alignment));
            // The implied values have lines of their own beside the plain ones, so a value that
            // moved from one field to its counterpart is seen.
            for (auto [name, field] :
                 {std::pair{"firstLineIndent", &s->firstLineIndent}, {"startIndent", &s->startIndent},
                  {"endIndent", &s->endIndent}, {"spaceBefore", &s->spaceBefore}, {"spaceAfter", &s->spaceAfter},
                  {"impliedFirstLineIndent", &s->impliedFirstLineIndent},
                  {"impliedStartIndent", &s->impliedStartIndent}, {"impliedEndIndent", &s->impliedEndIndent},
                  {"impliedSpaceBefore", &s->impliedSpaceBefore}, {"impliedSpaceAfter", &s->impliedSpaceAfter}})
                opt(p + "." + name, *field);
        }
    }
    void font(const std::string& path, const FontItemPtr& f) {
        if (seen(path, f)) return;
        opt(path + ".title", f->title);
        // Both lists are written by size alone, children first: "2/0" is two children and no
        // childrenLayers. Their contents are not walked.
        line(path + ".children", std::to_string(f->children.size()) + "/" + std::to_string(f->childrenLayers.size()));
        opt(path + ".originalName", f->originalName);
        opt(path + ".originalStyle", f->originalStyle);
        opt(path + ".infoName", f->infoName);
        opt(path + ".family", f->family);
        opt(path + ".postScriptName", f->postScriptName);
        line(path + ".isBrandbook", scalar(f->isBrandbook));
        opt(path + ".fontStyle", f->fontStyle);
        opt(path + ".fontPath", f->fontPath);
        opt(path + ".checksum", f->checksum);
        opt(path + ".path", f->path);
        texts(path + ".usages", f->usages);
        texts(path + ".notifications", f->notifications);
        opt(path + ".error", f->error);
        opt(path + ".fontName", f->fontName);
        line(path + ".isChecked", std::to_string(f->isChecked));
        line(path + ".fontStatus", scalar(f->fontStatus));
        line(path + ".isEnabled", scalar(f->isEnabled));
        opt(path + ".filePath", f->filePath);
    }

    // Writes the lines of this one layer and only the number of its children, which tree visits
    // later. `parentPath` is the parent's path in the walk, empty for the root.
    void layer(const std::string& p, const Layer& l, const std::string& parentPath) {
        opt(p + ".marker", l.marker);
        opt(p + ".identifier", l.identifier);
        line(p + ".layers.count", std::to_string(l.layers.size()));
        // One letter per flag, upper case when set: a visible artboard with nothing else set reads
        // "PsimVfx". The position of each letter is fixed, so a new flag belongs at the end.
        line(p + ".flags", std::string(l.isPsArtboard ? "P" : "p") + (l.isSmartObject ? "S" : "s") +
                               (l.isInstalled ? "I" : "i") + (l.isModified ? "M" : "m") + (l.visible ? "V" : "v") +
                               (l.searchMatch ? "F" : "f") + (l.mixedAssetType ? "X" : "x"));
        opt(p + ".selected", l.selected);
        opt(p + ".resizingType", l.resizingType);
        line(p + ".psShapeModels", l.psShapeModels() ? std::to_string(l.psShapeModels()->size()) : "-");
        if (!l.bezierPath()) {
            line(p + ".bezierPath", "-");
        } else {
            const auto& elements = l.bezierPath()->elements();
            line(p + ".bezierPath.count", std::to_string(elements.size()));
            // One line per path element, its type first and then its points: points (1, 2) and (3,
            // 4) read "1,2 3,4" after the type.
            for (std::size_t i = 0; i < elements.size(); ++i) {
                std::string points = scalar(elements[i].type);
                for (const auto& point : elements[i].points) points += " " + scalar(point);
                line(p + ".bezierPath[" + std::to_string(i) + "]", points);
            }
        }
        // For a null or already written group, seen has left the one line needed, and the block
        // that dereferences it is skipped. The other records of the layer follow the same pattern.
        if (!seen(p + ".shapeGroup", l.shapeGroup())) {
            line(p + ".shapeGroup.isClosed", scalar(l.shapeGroup()->isClosed));
            if (!l.shapeGroup()->points) line(p + ".shapeGroup.points", "-");
            for (std::size_t i = 0; l.shapeGroup()->points && i < l.shapeGroup()->points->size(); ++i) {
                std::string q = p + ".shapeGroup.points[" + std::to_string(i) + "]";
                const auto& point = (*l.shapeGroup()->points)[i];
                if (seen(q, point)) continue;
                opt(q + ".point", point->point);
                opt(q + ".curveTo", point->curveToPoint);
                opt(q + ".curveFrom", point->curveFromPoint);
                opt(q + ".curveMode", point->curveMode);
                // From comes before to here, the reverse of the two curve lines above.
                line(q + ".has", scalar(point->hasCurveFrom) + "," + scalar(point->hasCurveTo));
            }
        }
        opt(p + ".originalName", l.originalName);
        if (!seen(p + ".blendOptions", l.blendOptions())) {
            opt(p + ".blendOptions.mode", l.blendOptions()->mode);
            opt(p + ".blendOptions.value", l.blendOptions()->value);
        }
        if (!seen(p + ".constraints", l.constraints())) {
            const auto& c = *l.constraints();
            // Twelve digits in the order of the list below: with only pinRelativeTo and disabled
            // set, "100000000001". Reordering the list changes what each digit stands for.
            std::string flags;
            for (bool b : {c.pinRelativeTo, c.centerRelativeTo, c.sizeRelativeTo, c.useTopPinning, c.useLeftPinning,
                           c.useRightPinning, c.useBottomPinning, c.centerHorizontally, c.centerVertically,
                           c.useFixedWidth, c.useFixedHeight, c.disabled})
                flags += b ? '1' : '0';
            line(p + ".constraints.flags", flags);
            opt(p + ".constraints.fixedWidth", c.fixedWidth);
            opt(p + ".constraints.fixedHeight", c.fixedHeight);
            opt(p + ".constraints.topPinning", c.topPinning);
            opt(p + ".constraints.leftPinning", c.leftPinning);
            opt(p + ".constraints.rightPinning", c.rightPinning);
            opt(p + ".constraints.bottomPinning", c.bottomPinning);
        }
        if (!seen(p + ".shape", l.shape())) {
            opt(p + ".shape.type", l.shape()->type);
            opt(p + ".shape.rotation", l.shape()->rotation);
            // The rounds are checked apart from the shape, as two distinct shapes may point to the
            // same rounds.
            if (!seen(p + ".shape.rectRounds", l.shape()->rectRounds)) {
                const auto& r = *l.shape()->rectRounds;
                // The order goes row by row, top left, top right, bottom left, bottom right, not
                // around the rectangle.
                line(p + ".shape.rectRounds", number(r.topLeft) + " " + number(r.topRight) + " " +
                                                  number(r.bottomLeft) + " " + number(r.bottomRight));
            }
            if (!seen(p + ".shape.ovalRounds", l.shape()->ovalRounds))
                line(p + ".shape.ovalRounds", number(l.shape()->ovalRounds->horizontal) + " " +
                                                  number(l.shape()->ovalRounds->vertical));
        }
        opt(p + ".protocolVersion", l.protocolVersion());
        opt(p + ".name", l.name);
        opt(p + ".id", l.id());
        opt(p + ".index", l.index());
        opt(p + ".role", l.role().optional());
        opt(p + ".source", l.source.optional());
        line(p + ".wordDistance", std::to_string(l.wordDistance));
        bounds(p + ".boundsActual", l.boundsActual());
        opt(p + ".type", l.type.optional());
        opt(p + ".baseline", l.baseline);
        // "none" is a link that is unset or whose layer is gone. "outside" is a living ancestor of
        // the layer the walk began at, which has no place name in this text.
        auto parent = l.ancestor.lock();
        line(p + ".ancestor", !parent ? "none" : parentPath.empty() ? "outside" : parentPath);
        bounds(p + ".bounds", l.bounds);
        bounds(p + ".selectionBounds", l.selectionBounds());
        // Only whether each image is there, upper case for present; the pixels are not compared.
        line(p + ".images", std::string(l.image() ? "I" : "i") + (l.imageLayer() ? "L" : "l"));
        opt(p + ".imagePath", l.imagePath.optional());
        opt(p + ".imageWidth", l.imageWidth());
        opt(p + ".imageHeight", l.imageHeight());
        for (std::size_t i = 0; i < l.fills().size(); ++i)
            fill(p + ".fills[" + std::to_string(i) + "]", l.fills()[i]);
        effects(p + ".layerEffects", l.layerEffects());
        if (!seen(p + ".text", l.text()))
            line(p + ".text.textKey", l.text()->textKey ? quoted(*l.text()->textKey) : "-");
        textModel(p + ".textModel", l.textModel());
        line(p + ".colors", std::to_string(l.colors().size()));
        for (std::size_t i = 0; i < l.colors().size(); ++i) {
            std::string q = p + ".colors[" + std::to_string(i) + "]";
            const auto& c = l.colors()[i];
            if (seen(q, c)) continue;
            line(q + ".isBrandbook", scalar(c->isBrandbook));
            opt(q + ".hex", c->hex);
            opt(q + ".name", c->name);
            opt(q + ".colorWithName", c->colorWithName);
            colour(q + ".rgbColor", c->rgbColor);
            opt(q + ".isSystemChessColor", c->isSystemChessColor);
            texts(q + ".usages", c->usages);
        }
        line(p + ".fonts", std::to_string(l.fonts().size()));
        for (std::size_t i = 0; i < l.fonts().size(); ++i)
            font(p + ".fonts[" + std::to_string(i) + "]", l.fonts()[i]);
        line(p + ".multiplier", number(l.multiplier()));
    }

    // Layers are named by their place in a depth-first walk ("layer 3"), so that lines stay short
    // however deep the tree goes.
    void tree(const LayerPtr& root) {
        if (!root) return line("root", "null");
        // A layer waiting for its turn. The parent's path is kept as a copy, because the parent's
        // own entry has left the stack by the time the child is written.
        struct Pending {
            const Layer* layer;
            std::string parentPath;
        };
        // The empty parent path marks the root for layer.
        std::vector<Pending> pending{{root.get(), ""}};
        std::size_t number = 0;
        while (!pending.empty()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            // The number is given when a layer is taken off the stack, not when it is put on,
            // which makes it follow the depth-first order. The local `number` hides the method of
            // that name in this function.
            std::string path = "layer " + std::to_string(number++);
            // Layers do not pass through seen: one reachable by two ways is written twice, under
            // two numbers.
            layer(path, *next.layer, next.parentPath);
            const auto& children = next.layer->layers;
            // Pushed last to first, so that the first child comes off the stack first. With
            // children A and B of the root and C below A, the root is 0, A is 1, C is 2 and B is
            // 3. Testing before the decrement keeps the unsigned index from wrapping on an empty
            // list.
            for (std::size_t i = children.size(); i-- > 0;) {
                if (!children[i]) {
                    // A null child is noted right after its parent's lines and takes no number, so
                    // the numbering of the other layers does not depend on it.
                    line(path + ".layers[" + std::to_string(i) + "]", "null");
                    continue;
                }
                pending.push_back({children[i].get(), path});
            }
        }
    }

private:
    // Address of each record met, with the path where it was first written. It lives as long as
    // the Dump, so sharing between distant layers is found. The addresses stay out of the text,
    // which would otherwise differ from run to run.
    std::map<const void*, std::string> first_;
};

}  // namespace

std::string dumpLayerTree(const LayerPtr& root) {
    Dump dump;
    dump.tree(root);
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // text would be copied.
    return std::move(dump.out);
}

std::string dumpDesign(const LoadedDesign& design) {
    Dump d;
    // A missing record takes one line, and the layers are still written.
    if (!design.record) {
        d.line("record", "-");
    } else {
        const DesignRecord& r = *design.record;
        for (auto [name, field] : {std::pair{"id", &r.id}, {"name", &r.name}, {"bundle", &r.bundle},
                                   {"token", &r.token}, {"fileName", &r.fileName}, {"fileHash", &r.fileHash},
                                   {"version", &r.version}, {"date", &r.date}, {"originalDate", &r.originalDate},
                                   {"blobUrlPrefix", &r.blobUrlPrefix}, {"status", &r.status}})
            d.opt(std::string("record.") + name, *field);
        d.opt("record.type", r.type);
        if (!r.layoutGrid) {
            d.line("record.layoutGrid", "-");
        } else {
            const MireloLayoutGrid& g = *r.layoutGrid;
            // Two loops, since each holds fields of a single type; numberOfColumns is written
            // apart from both.
            for (auto [name, field] : {std::pair{"isEnabled", &g.isEnabled}, {"drawVertical", &g.drawVertical},
                                       {"guttersOutside", &g.guttersOutside}, {"drawHorizontal", &g.drawHorizontal},
                                       {"drawHorizontalLines", &g.drawHorizontalLines}})
                d.opt(std::string("record.layoutGrid.") + name, *field);
            for (auto [name, field] :
                 {std::pair{"totalWidth", &g.totalWidth}, {"horizontalOffset", &g.horizontalOffset},
                  {"gutterWidth", &g.gutterWidth}, {"columnWidth", &g.columnWidth},
                  {"gutterHeight", &g.gutterHeight}, {"rowHeightMultiplication", &g.rowHeightMultiplication}})
                d.opt(std::string("record.layoutGrid.") + name, *field);
            d.opt("record.layoutGrid.numberOfColumns", g.numberOfColumns);
            d.line("record.layoutGrid.rulerData",
                   Dump::number(g.rulerData.horizontal) + " " + Dump::number(g.rulerData.vertical));
        }
    }
    // The same Dump goes on from the record to the layers, so all lines end up in one text. A null
    // root gives "root=null".
    d.tree(design.root);
    return std::move(d.out);
}

}  // namespace mirelo
