#!/usr/bin/env python3
"""An independent colouring of code by the highlighters' rule tables, with Python's own regular
expressions, to hold the application's highlighters against.

Reads a JSON list of {"language": "swift" | "swift3" | "objC" | "css", "names": [...], "code": "..."}
from the file named by the first argument and prints a JSON list of texts, one letter per
character of each code: T type, N number, K keyword, P plain, C comment, S string, "-" none.
"""
import json
import re
import sys

I = re.IGNORECASE

SWIFT2 = [
    ("T", I, ["UIBezierPath", "CGPointMake", "CGRectMake", "CGSizeMake", "CGColor", "UIColor", "UIImageView",
              "XCPlaygroundPage", "CGBlendMode", "CGLineJoin", "CGLineCap", "CGGradientDrawingOptions", "fatalError"]),
    ("T", I, ["CGColorCreateCopyWithAlpha", "CGColorGetAlpha", "CGContextBeginPath",
              "UIGraphicsBeginImageContextWithOptions", "UIGraphicsGetCurrentContext",
              "UIGraphicsGetImageFromCurrentImageContext", "UIGraphicsEndImageContext", "CGContextAddPath",
              "CGGradientCreateWithColors", "CGContextSetAlpha", "CGContextSetMiterLimit", "CGContextTranslateCTM",
              "CGContextScaleCTM", "CGContextRotateCTM", "CGContextSetBlendMode", "CGContextBeginTransparencyLayer",
              "CGContextEndTransparencyLayer", "CGContextStrokePath", "CGContextEOFillPath",
              "CGContextSetShadowWithColor", "CGContextSetLineWidth", "CGContextSetLineCap", "CGContextSetLineJoin",
              "CGContextEOClip", "CGContextClip", "CGContextSetStrokeColorWithColor", "CGContextSetFillColorWithColor",
              "CGContextDrawLinearGradient", "CGContextDrawRadialGradient", "CGContextSaveGState",
              "CGContextRestoreGState", ".usesEvenOddFillRule", ".lineCapStyle", ".lineJoinStyle", ".miterLimit",
              ".moveToPoint", ".addLineToPoint", ".addCurveToPoint", ".closePath", ".Butt", ".Miter", ".Round",
              ".Square", ".Bevel", ".Round", ".backgroundColor"]),
    ("N", I, "[0-9]"),
    ("K", I, ["import", "let", "nil", "extension", "class", "func", "return", "var", "else", "guard", "true",
              "false"]),
]

SWIFT3 = [
    ("T", I, ["UIKit", "PlaygroundSupport", "UIImageView", "PlaygroundPage", "UIColor", "CGSize", "CFArray",
              "CGPoint", "CGGradient", "UIBezierPath", "fatalError"]),
    ("T", I, ["UIGraphicsBeginImageContextWithOptions", "UIGraphicsGetCurrentContext",
              "UIGraphicsGetImageFromCurrentImageContext", "UIGraphicsEndImageContext", ".cgPath", ".evenOdd",
              ".copy", ".lineCapStyle", ".lineJoinStyle", ".miterLimit", ".rotate", ".move", ".addLine",
              ".addCurve", ".close", ".usesEvenOddFillRule", ".lineCapStyle", ".lineJoinStyle", ".saveGState",
              ".restoreGState", ".addPath", ".clip", ".setAlpha", ".beginTransparencyLayer", ".setShadow",
              ".setBlendMode", ".setFillColor", ".fillPath", ".endTransparencyLayer", ".setLineWidth",
              ".setStrokeColor", ".strokePath", ".drawLinearGradient", ".drawsBeforeStartLocation",
              ".drawsAfterEndLocation", ".drawRadialGradient", ".setLineCap", ".setLineJoin", ".setMiterLimit",
              ".setLineDash", ".replacePathWithStrokedPath", ".butt", ".miter", ".cgColor", ".round", ".square",
              ".bevel", ".round", ".backgroundColor"]),
    ("N", I, "[0-9]"),
    ("K", I, ["import", "let", "nil", "extension", "class", "func", "return", "var", "else", "if", "guard",
              "false", "true"]),
]

OBJC = [
    ("T", I, ["UIBezierPath", "CGPointMake", "CGRectMake", "CGSizeMake", "CGColor", "UIColor", "UIImageView",
              "XCPlaygroundPage", "CGBlendMode", "CGLineJoin", "CGLineCap", "CGGradientDrawingOptions", "CGPath"]),
    ("T", I, ["CGColorCreateCopyWithAlpha", "CGColorGetAlpha", "CGContextBeginPath",
              "UIGraphicsBeginImageContextWithOptions", "UIGraphicsGetCurrentContext",
              "UIGraphicsGetImageFromCurrentImageContext", "UIGraphicsEndImageContext", "CGContextAddPath",
              "CGGradientCreateWithColors", "CGContextSetAlpha", "CGContextSetMiterLimit", "CGContextTranslateCTM",
              "CGContextScaleCTM", "CGContextRotateCTM", "CGContextSetBlendMode", "CGContextBeginTransparencyLayer",
              "CGContextEndTransparencyLayer", "CGContextStrokePath", "CGContextEOFillPath",
              "CGContextSetShadowWithColor", "CGContextSetLineWidth", "CGContextSetLineCap", "CGContextSetLineJoin",
              "CGContextEOClip", "CGContextClip", "CGContextSetStrokeColorWithColor", "CGContextSetFillColorWithColor",
              "CGContextDrawLinearGradient", "CGContextDrawRadialGradient", "CGContextSaveGState",
              "CGContextRestoreGState", ".usesEvenOddFillRule", ".lineCapStyle", ".lineJoinStyle", ".miterLimit",
              "moveToPoint", "addLineToPoint", "addCurveToPoint", "closePath", "kCGLineCapButt", "kCGLineCapRound",
              "kCGLineCapSquare", "kCGLineJoinBevel", "kCGLineJoinMiter", "kCGLineJoinRound"]),
    ("N", I, "[0-9]"),
    ("K", I, ["@implementation", "@end", "return", "self", "void", "FALSE", "TRUE"]),
]

COMMENTS = ["// Fills", "// Borders", "// Shadows", "// Inner Shadows", "// Setup", "// Drawing code",
            "// Transforms"]
ERROR_MESSAGE = '"Current graphics context is not available"'

CSS_PROPERTIES = (
    "ascent azimuth background-attachment background-color background-image background-position background-repeat "
    "background baseline bbox border-collapse border-color border-spacing border-style border-top border-right "
    "border-bottom border-left border-top-color border-right-color border-bottom-color border-left-color "
    "border-top-style border-right-style border-bottom-style border-left-style border-top-width border-right-width "
    "border-bottom-width border-left-width border-width border bottom cap-height caption-side centerline clear clip "
    "color content counter-increment counter-reset cue-after cue-before cue cursor definition-src descent direction "
    "display elevation empty-cells float font-size-adjust font-family font-size font-stretch font-style font-variant "
    "font-weight font height left letter-spacing line-height list-style-image list-style-position list-style-type "
    "list-style margin-top margin-right margin-bottom margin-left margin marker-offset marks mathline max-height "
    "max-width min-height min-width orphans outline-color outline-style outline-width outline overflow padding-top "
    "padding-right padding-bottom padding-left padding page page-break-after page-break-before page-break-inside "
    "pause pause-after pause-before pitch pitch-range play-during position quotes right richness size slope src "
    "speak-header speak-numeral speak-punctuation speak speech-rate stemh stemv stress table-layout text-align top "
    "text-decoration text-indent text-shadow text-transform unicode-bidi unicode-range units-per-em vertical-align "
    "visibility voice-family volume white-space widows width widths word-spacing x-height z-index border-radius "
    "box-shadow")
CSS_VALUES = (
    "above absolute all always aqua armenian attr aural auto avoid baseline behind below bidi-override black blink "
    "block blue bold bolder both bottom braille capitalize caption center center-left center-right circle "
    "close-quote code collapse compact condensed continuous counter counters crop cross crosshair cursive dashed "
    "decimal decimal-leading-zero default digits disc dotted double embed embossed e-resize expanded "
    "extra-condensed extra-expanded fantasy far-left far-right fast faster fixed format fuchsia gray green groove "
    "handheld hebrew help hidden hide high higher icon inline-table inline inset inside invert italic justify "
    "landscape large larger left-side left leftwards level lighter lime line-through list-item local loud "
    "lower-alpha lowercase lower-greek lower-latin lower-roman lower low ltr marker maroon medium message-box middle "
    "mix move narrower navy ne-resize no-close-quote none no-open-quote no-repeat normal nowrap n-resize nw-resize "
    "oblique olive once open-quote outset outside overline pointer portrait pre print projection purple red "
    "relative repeat repeat-x repeat-y rgb ridge right right-side rightwards rtl run-in screen scroll "
    "semi-condensed semi-expanded separate se-resize show silent silver slower slow small small-caps small-caption "
    "smaller soft solid speech spell-out square s-resize static status-bar sub super sw-resize table-caption "
    "table-cell table-column table-column-group table-footer-group table-header-group table-row table-row-group "
    "teal text-bottom text-top thick thin top transparent tty tv ultra-condensed ultra-expanded underline "
    "upper-alpha uppercase upper-latin upper-roman url visible wait white wider w-resize x-fast x-high x-large "
    "x-loud x-low x-slow x-small x-soft xx-large xx-small yellow linear-gradient radial-gradient")
CSS_FLAGS = re.IGNORECASE | re.DOTALL
CSS = [
    ("S", CSS_FLAGS, r'"(?:[^"\\\n]|\\.)*"'),
    ("S", CSS_FLAGS, r"'(?:[^'\\" + "\n" + r"]|\\.)*'"),
    ("N", CSS_FLAGS, r"(-?\d+)(\.\d+)?(px|em|pt|\:|\%|)"),
    ("T", CSS_FLAGS, r"!important"),
    ("K", CSS_FLAGS, r"\b([a-z_]|)" + CSS_PROPERTIES.replace(" ", r"(?=:)\b|\b([a-z_\*]|\*|)") + r"(?=:)\b"),
    ("P", CSS_FLAGS, r"\b" + CSS_VALUES.replace(" ", r"(?!-)(?!:)\b|\b()") + r"(?!-)(?!:)\b"),
    ("S", CSS_FLAGS, r"#[a-fA-F0-9]{3,6}"),
    ("C", CSS_FLAGS, r"\/\*.*?\*\/"),
]


def drawing_rules(leading, names, error_rule):
    rules = list(leading)
    # Names are matched as written: escaped, under the free-spacing option the names rule has.
    rules.append(("P", re.VERBOSE, "".join(re.escape(name) + "|" for name in names)))
    rules.append(("C", I, COMMENTS))
    if error_rule:
        rules.append(("S", I, re.escape(ERROR_MESSAGE)))
    return rules


def colour(code, rules):
    letters = ["-"] * len(code)
    for letter, flags, pattern in rules:
        if isinstance(pattern, list):
            # A word list stands as written: "." is any character.
            pattern = "|".join(pattern)
        if not pattern:
            continue
        for match in re.compile(pattern, flags).finditer(code):
            for i in range(match.start(), match.end()):
                letters[i] = letter
    return "".join(letters)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    out = []
    for case in cases:
        language, names, code = case["language"], case.get("names", []), case["code"]
        if language == "css":
            rules = CSS
        else:
            leading = {"swift": SWIFT2, "swift3": SWIFT3, "objC": OBJC}[language]
            rules = drawing_rules(leading, names, language != "objC")
        out.append(colour(code, rules))
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
