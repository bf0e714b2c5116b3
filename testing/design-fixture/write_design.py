#!/usr/bin/env python3
"""Writes a small downloaded design into a design cache folder.

A 200 x 200 "@1x" "ios" design of source "photoshop" with two opaque asset squares, red
(left 20, top 20, right 80, bottom 80) and blue (120, 20, 180, 80); the rest is transparent.

usage: write_design.py <cache folder> <design id> [--updated-at TEXT] [--bundle ID] [--raw TEXT]
       [--layout JSON] [--preview] [--text] [--shape] [--styled] [--group] [--web]
The design goes to <cache folder>/<design id>/bundle/ (data.json and ios/<name>.png); --raw writes
that text as data.json instead of the design; --preview adds the whole design as document.png, the
two squares on white; --text adds the text layer "Welcome" (left 20, top 110, right 180, bottom 140),
one run of Helvetica 24 in dark grey, not drawn in the preview; --shape adds the rectangle shape
layer "Badge" (left 20, top 150, right 180, bottom 190) filled with one colour, sea green (46, 139,
87), drawn in the preview; --styled (not with --shape) adds the shape layer "card" (20, 150, 180,
175: a rounded rectangle, a white and a gradient fill, a border, a drop and an inner shadow,
resizing and pinning) and the text layer "Two runs" (20, 180, 180, 198) in two styles, neither
drawn in the preview; --group adds the group "Header" (20, 150, 180, 190) holding the shape layer
"Ribbon" (20, 150, 180, 170), not drawn in the preview; --web makes it a web design.
"""
import argparse
import json
import os
import struct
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


def text_layer(layer_id, text, left, top, right, bottom):
    edges = {"left": left, "top": top, "right": right, "bottom": bottom}
    style = {"fontName": "Helvetica", "fontPostScriptName": "Helvetica", "size": {"innerValue": 24},
             "color": {"red": 34, "green": 34, "blue": 34, "alpha": 1}}
    return {"id": layer_id, "name": text, "type": "textLayer", "visible": True, "bounds": edges, "boundsActual": edges,
            "text": {"textKey": text, "textStyleRange": [{"from": 0, "to": len(text), "textStyle": style}],
                     "paragraphStyleRange": [{"from": 0, "to": len(text), "paragraphStyle": {"align": "left"}}]}}


SEA_GREEN = (46, 139, 87)


def shape_layer(layer_id, name, left, top, right, bottom):
    edges = {"left": left, "top": top, "right": right, "bottom": bottom}
    red, green, blue = SEA_GREEN
    return {"id": layer_id, "name": name, "type": "shapeLayer", "visible": True, "bounds": edges,
            "boundsActual": edges, "shape": {"type": "rectangle"},
            "fills": {"items": [{"type": "color", "color": {"red": red, "green": green, "blue": blue, "alpha": 1}}]}}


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


def design(design_id, bundle, updated_at, layout, with_text=False, with_shape=False, styled=False, web=False,
           group=False):
    root = {
        "id": 1,
        "name": "Fixture",
        "type": "web" if web else "ios",
        "source": "photoshop",
        "baseline": "@1x",
        "bounds": {"left": 0, "top": 0, "right": 200, "bottom": 200},
        "layers": [square(2, "red", 20, 20, 80, 80), square(3, "blue", 120, 20, 180, 80)],
    }
    if with_text:
        root["layers"].append(text_layer(4, "Welcome", 20, 110, 180, 140))
    if with_shape:
        root["layers"].append(shape_layer(5, "Badge", 20, 150, 180, 190))
    if styled:
        root["layers"].extend(styled_layers())
    if group:
        root["layers"].append(group_layer())
    if layout is not None:
        root["layout"] = layout
    record = {"id": design_id, "bundle": bundle, "name": "Fixture", "version": 1, "data": root}
    if updated_at is not None:
        record["updatedAt"] = updated_at
    return {"data": record}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cache")
    parser.add_argument("id")
    parser.add_argument("--updated-at")
    parser.add_argument("--bundle")
    parser.add_argument("--raw")
    parser.add_argument("--layout")
    parser.add_argument("--preview", action="store_true")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--shape", action="store_true")
    parser.add_argument("--styled", action="store_true")
    parser.add_argument("--web", action="store_true")
    parser.add_argument("--group", action="store_true")
    args = parser.parse_args()
    folder = os.path.join(args.cache, args.id, "bundle")
    os.makedirs(os.path.join(folder, "ios"), exist_ok=True)
    with open(os.path.join(folder, "ios", "red.png"), "wb") as out:
        out.write(png(60, 60, (255, 0, 0, 255)))
    with open(os.path.join(folder, "ios", "blue.png"), "wb") as out:
        out.write(png(60, 60, (0, 0, 255, 255)))
    if args.preview:
        white, red, blue = b"\xff\xff\xff\xff", b"\xff\x00\x00\xff", b"\x00\x00\xff\xff"
        band = b"\x00" + white * 20 + red * 60 + white * 40 + blue * 60 + white * 20
        plain = b"\x00" + white * 200
        badge = b"\x00" + white * 20 + (bytes(SEA_GREEN) + b"\xff") * 160 + white * 20
        rows = [band if 20 <= y < 80 else badge if args.shape and 150 <= y < 190 else plain for y in range(200)]
        with open(os.path.join(folder, "document.png"), "wb") as out:
            out.write(png_rows(200, 200, rows))
    layout = json.loads(args.layout) if args.layout else None
    text = args.raw if args.raw is not None else json.dumps(
        design(args.id, args.bundle or args.id, args.updated_at, layout, args.text, args.shape, args.styled,
               args.web, args.group))
    with open(os.path.join(folder, "data.json"), "w") as out:
        out.write(text)


if __name__ == "__main__":
    main()
