#!/usr/bin/env python3
"""Writes a small downloaded design into a design cache folder.

A 200 x 200 "@1x" "ios" design of source "photoshop" with two opaque asset squares, red
(left 20, top 20, right 80, bottom 80) and blue (120, 20, 180, 80); the rest is transparent.

usage: write_design.py <cache folder> <design id> [--updated-at TEXT] [--bundle ID] [--raw TEXT]
       [--layout JSON] [--preview] [--layered] [--text] [--shape] [--styled] [--group] [--divider] [--web]
The design goes to <cache folder>/<design id>/bundle/ (data.json and ios/<name>.png); --raw writes
that text as data.json instead of the design; --text adds the text layer "Welcome" (left 20, top
110, right 180, bottom 140), one run of DejaVu Sans 24 in dark grey (34, 34, 34), and lists that
font as the design's, used by the layer; --shape adds the vector shape layer "Badge" (left 20, top
150, right 180, bottom 190), a rectangle with corners of 8 filled with one colour, sea green (46,
139, 87), its path in shapes/5.svg; --styled (not with --shape) adds the shape layer "card" (20,
150, 180, 175: a rounded rectangle, a white and a gradient fill, a border, a drop and an inner
shadow, resizing and pinning) and the text layer "Two runs" (20, 180, 180, 198) in two styles;
--group adds the group "Header" (20, 150, 180, 190) holding the shape layer "Ribbon" (20, 150, 180,
170); --divider adds the group "Divider" (20, 90, 180, 100) holding the shape layer "Rule" (the same
place: a rectangle filled dark grey, 34, 34, 34, with a red border of 1 inside, its path in
shapes/9.svg), between the squares and the text; --web makes it a web design.
--preview makes it a design as the service renders one: of source "figma-native", whose layers
share one flattened picture of the whole design, document.png (the squares, with --text the text
drawn in DejaVu Sans by ImageMagick, with --shape the badge, with --divider the rule, on white), which the service also
serves as the design's preview; and its "colors" list the design's colours by name. Without
--preview no picture holds the text, the shapes or the group, and nothing draws them.
--layered gives the text, the badge and the rule pictures of their own (<id>.png, drawn by ImageMagick as in
document.png, on transparent), adds the layers the squares were cut from (pixel layers "red" and
"blue", ids 6 and 7, role "assetSource", with pictures of their own: the layers' mode draws them,
as it leaves the assets out) and keeps the source "photoshop" with --preview too: every layer is
then drawn from its own picture, so a layer hidden in the outline leaves the canvas, while the
preview and the colours stay as --preview makes them.
"""
import argparse
import json
import os
import struct
import subprocess
import zlib


def png(width, height, rgba):
    return png_rows(width, height, [b"\x00" + bytes(rgba) * width] * height)


def png_rows(width, height, rows):
    rows = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def square(layer_id, name, left, top, right, bottom):
    edges = {"left": left, "top": top, "right": right, "bottom": bottom}
    return {"id": layer_id, "name": name, "type": "asset", "visible": True, "bounds": edges, "boundsActual": edges}


FONT = {"name": "DejaVu Sans", "style": "Book", "postScriptName": "DejaVuSans",
        "file": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}
DARK_GREY = (34, 34, 34)


def text_layer(layer_id, text, left, top, right, bottom):
    edges = {"left": left, "top": top, "right": right, "bottom": bottom}
    red, green, blue = DARK_GREY
    style = {"fontName": FONT["name"], "fontFamily": FONT["name"], "fontStyleName": FONT["style"],
             "fontPostScriptName": FONT["postScriptName"], "size": {"innerValue": 24},
             "color": {"red": red, "green": green, "blue": blue, "alpha": 1}}
    return {"id": layer_id, "name": text, "type": "textLayer", "visible": True, "bounds": edges, "boundsActual": edges,
            "text": {"textKey": text, "textStyleRange": [{"from": 0, "to": len(text), "textStyle": style}],
                     "paragraphStyleRange": [{"from": 0, "to": len(text), "paragraphStyle": {"align": "left"}}]}}


def font_item(used_by):
    return {"name": FONT["name"], "style": FONT["style"], "usages": [str(layer) for layer in used_by],
            "info": {"name": FONT["name"], "family": FONT["name"], "style": FONT["style"],
                     "postScriptName": FONT["postScriptName"]}}


SEA_GREEN = (46, 139, 87)


BADGE_RADIUS = 8


def shape_layer(layer_id, name, left, top, right, bottom, rounds=0):
    edges = {"left": left, "top": top, "right": right, "bottom": bottom}
    red, green, blue = SEA_GREEN
    shape = {"type": "rectangle"}
    if rounds:
        shape["rounds"] = [rounds] * 4
    return {"id": layer_id, "name": name, "type": "shapeLayer", "visible": True, "bounds": edges,
            "boundsActual": edges, "shape": shape,
            "fills": {"items": [{"class": "solidColor", "type": "color",
                                 "color": {"red": red, "green": green, "blue": blue, "alpha": 1}}]}}


def rounded_rect_svg(width, height, radius):
    """The outline of a rectangle with round corners as an SVG path of lines and cubic curves."""
    k = radius * 0.5523  # the control distance of a quarter circle drawn as one cubic curve
    w, h, r = width, height, radius
    d = (f"M{r} 0 H{w - r} C{w - r + k} 0 {w} {r - k} {w} {r} V{h - r} C{w} {h - r + k} {w - r + k} {h} {w - r} {h} "
         f"H{r} C{r - k} {h} 0 {h - r + k} 0 {h - r} V{r} C0 {r - k} {r - k} 0 {r} 0 Z")
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'<path d="{d}" fill="#{"%02X%02X%02X" % SEA_GREEN}"/></svg>\n')


def rgba(red, green, blue, alpha=1):
    return {"red": red, "green": green, "blue": blue, "alpha": alpha}


def styled_layers():
    edges = {"left": 20, "top": 150, "right": 180, "bottom": 175}
    stops = [{"location": 0, "color": rgba(255, 128, 0)}, {"location": 4096, "color": rgba(0, 128, 255)}]
    shadow = {"opacity": {"value": 50}, "blur": 4, "blurRadius": 4, "spreadRadius": 1, "distance": 2,
              "offset": {"x": 0, "y": 2}, "localLightingAngle": {"value": 90}, "color": rgba(0, 0, 0)}
    card = {"id": 15, "name": "card", "type": "shapeLayer", "visible": True, "bounds": edges, "boundsActual": edges,
            "resizingType": 2, "blendOptions": {"mode": "normal", "opacity": {"value": 90}},
            "shape": {"type": "rectangle", "rounds": [4, 4, 4, 4], "rotation": 0},
            "fills": {"items": [{"class": "solidColor", "color": rgba(255, 255, 255)},
                                {"class": "gradient", "type": "gradient",
                                 "gradient": {"type": "linear", "colors": stops, "from": {"x": 0, "y": 0},
                                              "to": {"x": 0, "y": 25}}}]},
            "layerEffects": {"borders": {"items": [{"position": "inside", "thickness": 2,
                                                    "fill": {"class": "solidColor", "color": rgba(0, 128, 0)}}]},
                             "dropShadows": {"items": [shadow]}, "innerShadows": {"items": [shadow]}},
            "userInfo": {"sketch-constraints": {"constraints": {"useTopPinning": 1, "topPinning": "150",
                                                                "useLeftPinning": 1, "leftPinning": "20"}}}}
    text = text_layer(16, "Two runs", 20, 180, 180, 198)
    first = text["text"]["textStyleRange"][0]
    first["to"] = 3
    second = {"from": 4, "to": 8, "textStyle": dict(first["textStyle"], color=rgba(200, 0, 0), size={"innerValue": 14})}
    text["text"]["textStyleRange"].append(second)
    return [card, text]


def group_layer():
    edges = {"left": 20, "top": 150, "right": 180, "bottom": 190}
    return {"id": 20, "name": "Header", "type": "groupLayer", "visible": True, "bounds": edges,
            "boundsActual": edges, "layers": [shape_layer(21, "Ribbon", 20, 150, 180, 170)]}


def divider_layer():
    edges = {"left": 20, "top": 90, "right": 180, "bottom": 100}
    red, green, blue = DARK_GREY
    rule = {"id": 9, "name": "Rule", "type": "shapeLayer", "visible": True, "bounds": edges, "boundsActual": edges,
            "shape": {"type": "rectangle"},
            "fills": {"items": [{"class": "solidColor", "type": "color", "color": rgba(red, green, blue)}]},
            "layerEffects": {"borders": {"items": [{"position": "inside", "thickness": 1,
                                                    "fill": {"class": "solidColor", "color": rgba(255, 0, 0)}}]}}}
    return {"id": 8, "name": "Divider", "type": "groupLayer", "visible": True, "bounds": edges, "boundsActual": edges,
            "layers": [rule]}


def colour_entry(name, colour):
    red, green, blue = colour
    return {"name": name, "hex": "%02X%02X%02X" % colour, "color": rgba(red, green, blue)}


def design(design_id, bundle, updated_at, layout, with_text=False, with_shape=False, styled=False, web=False,
           group=False, rendered=False, layered=False, divider=False):
    root = {
        "id": 1,
        "name": "Fixture",
        "type": "web" if web else "ios",
        "source": "figma-native" if rendered and not layered else "photoshop",
        "baseline": "@1x",
        "bounds": {"left": 0, "top": 0, "right": 200, "bottom": 200},
        "layers": [square(2, "red", 20, 20, 80, 80), square(3, "blue", 120, 20, 180, 80)],
    }
    if rendered:
        root["colors"] = [colour_entry("Red", (255, 0, 0)), colour_entry("Blue", (0, 0, 255))]
    if with_text:
        root["layers"].append(text_layer(4, "Welcome", 20, 110, 180, 140))
        root["fonts"] = [font_item([4])]
        if rendered:
            root["colors"].append(colour_entry("Dark jungle green", DARK_GREY))
    if with_shape:
        root["layers"].append(shape_layer(5, "Badge", 20, 150, 180, 190, BADGE_RADIUS))
        if rendered:
            root["colors"].append(colour_entry("Sea green", SEA_GREEN))
    if layered:
        sources = [dict(square(6, "red", 20, 20, 80, 80), type="layer", role="assetSource"),
                   dict(square(7, "blue", 120, 20, 180, 80), type="layer", role="assetSource")]
        root["layers"] = sources + root["layers"]
    if styled:
        root["layers"].extend(styled_layers())
    if group:
        root["layers"].append(group_layer())
    if divider:
        root["layers"].append(divider_layer())
    if layout is not None:
        root["layout"] = layout
    record = {"id": design_id, "bundle": bundle, "name": "Fixture", "version": 1, "data": root}
    if updated_at is not None:
        record["updatedAt"] = updated_at
    return {"data": record}


def draw_document(path, with_text, with_shape, with_divider=False):
    """The whole design flattened onto white, as the service renders it, by ImageMagick."""
    hexed = lambda colour: "#%02x%02x%02x" % colour
    args = ["/usr/bin/convert", "-size", "200x200", "xc:white",
            "-fill", "#ff0000", "-draw", "rectangle 20,20 79,79",
            "-fill", "#0000ff", "-draw", "rectangle 120,20 179,79"]
    if with_divider:
        args += ["-fill", "#ff0000", "-draw", "rectangle 20,90 179,99",
                 "-fill", hexed(DARK_GREY), "-draw", "rectangle 21,91 178,98"]
    if with_shape:
        args += ["-fill", hexed(SEA_GREEN), "-draw", f"roundrectangle 20,150 179,189 {BADGE_RADIUS},{BADGE_RADIUS}"]
    if with_text:
        args += ["-font", FONT["file"], "-pointsize", "24", "-fill", hexed(DARK_GREY), "-gravity", "NorthWest",
                 "-annotate", "+20+110", "Welcome"]
    # No time chunks: the same design gives the same file.
    subprocess.run(args + ["-alpha", "on", "-define", "png:exclude-chunks=date,time", "PNG32:" + path], check=True)


def draw_layers(folder, with_text, with_shape, with_divider=False):
    """The text, the badge and the rule each in a picture of its own, as large as the layer, on transparent, by
    ImageMagick as in document.png."""
    hexed = lambda colour: "#%02x%02x%02x" % colour
    pictures = []
    if with_text:
        pictures.append(("4.png", ["-size", "160x30", "xc:none", "-font", FONT["file"], "-pointsize", "24",
                                   "-fill", hexed(DARK_GREY), "-gravity", "NorthWest", "-annotate", "+0+0", "Welcome"]))
    if with_shape:
        pictures.append(("5.png", ["-size", "160x40", "xc:none", "-fill", hexed(SEA_GREEN), "-draw",
                                   f"roundrectangle 0,0 159,39 {BADGE_RADIUS},{BADGE_RADIUS}"]))
    if with_divider:
        pictures.append(("9.png", ["-size", "160x10", "xc:#ff0000", "-fill", hexed(DARK_GREY), "-draw",
                                   "rectangle 1,1 158,8"]))
    for name, args in pictures:
        subprocess.run(["/usr/bin/convert"] + args + ["-define", "png:exclude-chunks=date,time",
                                                      "PNG32:" + os.path.join(folder, name)], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cache")
    parser.add_argument("id")
    parser.add_argument("--updated-at")
    parser.add_argument("--bundle")
    parser.add_argument("--raw")
    parser.add_argument("--layout")
    parser.add_argument("--preview", action="store_true")
    parser.add_argument("--layered", action="store_true")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--shape", action="store_true")
    parser.add_argument("--styled", action="store_true")
    parser.add_argument("--web", action="store_true")
    parser.add_argument("--group", action="store_true")
    parser.add_argument("--divider", action="store_true")
    args = parser.parse_args()
    folder = os.path.join(args.cache, args.id, "bundle")
    os.makedirs(os.path.join(folder, "ios"), exist_ok=True)
    with open(os.path.join(folder, "ios", "red.png"), "wb") as out:
        out.write(png(60, 60, (255, 0, 0, 255)))
    with open(os.path.join(folder, "ios", "blue.png"), "wb") as out:
        out.write(png(60, 60, (0, 0, 255, 255)))
    if args.shape:
        os.makedirs(os.path.join(folder, "shapes"), exist_ok=True)
        with open(os.path.join(folder, "shapes", "5.svg"), "w") as out:
            out.write(rounded_rect_svg(160, 40, BADGE_RADIUS))
    if args.divider:
        os.makedirs(os.path.join(folder, "shapes"), exist_ok=True)
        with open(os.path.join(folder, "shapes", "9.svg"), "w") as out:
            out.write('<svg xmlns="http://www.w3.org/2000/svg" width="160" height="10" viewBox="0 0 160 10">'
                      '<path d="M0 0 H160 V10 H0 Z" fill="#222222" stroke="#FF0000" stroke-width="1"/></svg>\n')
    if args.preview:
        draw_document(os.path.join(folder, "document.png"), args.text, args.shape, args.divider)
    if args.layered:
        draw_layers(folder, args.text, args.shape, args.divider)
        # The squares' own layers, which their assets were cut from.
        for name, colour in (("6.png", (255, 0, 0, 255)), ("7.png", (0, 0, 255, 255))):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(png(60, 60, colour))
    layout = json.loads(args.layout) if args.layout else None
    text = args.raw if args.raw is not None else json.dumps(
        design(args.id, args.bundle or args.id, args.updated_at, layout, args.text, args.shape, args.styled,
               args.web, args.group, args.preview, args.layered, args.divider))
    with open(os.path.join(folder, "data.json"), "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()
