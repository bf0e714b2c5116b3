#!/usr/bin/env python3
# Lays the trial run's small iOS project in a folder (scripts/run: HOME/Demo): Demo.xcodeproj with
# the target "Demo", Demo/Assets.xcassets holding the image set "Logo", Demo/Info.plist,
# Demo/Main.xib and Demo/Main.storyboard with a few views. Only missing files are written, each
# beside its place and renamed into it: a file already there (one the user changed included) is
# left as it is.
#   make_demo_project.py <folder>
import os
import plistlib
import struct
import sys
import tempfile
import zlib


def png(width, height, rgba):
    """A PNG of one colour."""
    row = b"\x00" + bytes(rgba) * width
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def xcodeproj():
    """One target "Demo" whose resources are the catalog, the XIB and the storyboard."""
    ids = {}

    def key(name):
        if name not in ids:
            ids[name] = "D3E0%020X" % (len(ids) + 1)
        return ids[name]

    files = [("Assets.xcassets", "folder.assetcatalog"), ("Main.xib", "file.xib"),
             ("Main.storyboard", "file.storyboard"), ("Info.plist", "text.plist.xml")]
    sections = {}

    def add(isa, text):
        sections.setdefault(isa, []).append(text)

    for name, kind in files:
        add("PBXFileReference", "\t\t%s /* %s */ = {isa = PBXFileReference; lastKnownFileType = %s; path = %s; "
            "sourceTree = \"<group>\"; };\n" % (key("ref " + name), name, kind, '"%s"' % name))
    add("PBXFileReference", "\t\t%s /* Demo.app */ = {isa = PBXFileReference; explicitFileType = wrapper.application; "
        "includeInIndex = 0; path = Demo.app; sourceTree = BUILT_PRODUCTS_DIR; };\n" % key("ref Demo.app"))
    for name, _ in files[:3]:
        add("PBXBuildFile", "\t\t%s /* %s in Resources */ = {isa = PBXBuildFile; fileRef = %s /* %s */; };\n"
            % (key("build " + name), name, key("ref " + name), name))
    children = "".join("\t\t\t\t%s /* %s */,\n" % (key("ref " + n), n) for n, _ in files)
    add("PBXGroup", "\t\t%s = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n\t\t\t\t%s /* Demo */,\n"
        "\t\t\t\t%s /* Products */,\n\t\t\t);\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n"
        % (key("main group"), key("group Demo"), key("group Products")))
    add("PBXGroup", "\t\t%s /* Demo */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n%s\t\t\t);\n"
        "\t\t\tpath = Demo;\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n" % (key("group Demo"), children))
    add("PBXGroup", "\t\t%s /* Products */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n\t\t\t\t%s /* Demo.app */,\n"
        "\t\t\t);\n\t\t\tname = Products;\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n"
        % (key("group Products"), key("ref Demo.app")))
    resources = "".join("\t\t\t\t%s /* %s in Resources */,\n" % (key("build " + n), n) for n, _ in files[:3])
    add("PBXResourcesBuildPhase", "\t\t%s /* Resources */ = {\n\t\t\tisa = PBXResourcesBuildPhase;\n"
        "\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n%s\t\t\t);\n"
        "\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n" % (key("resources"), resources))
    add("PBXSourcesBuildPhase", "\t\t%s /* Sources */ = {\n\t\t\tisa = PBXSourcesBuildPhase;\n"
        "\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n\t\t\t);\n"
        "\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n" % key("sources"))
    add("PBXNativeTarget", "\t\t%s /* Demo */ = {\n\t\t\tisa = PBXNativeTarget;\n\t\t\tbuildConfigurationList = %s;\n"
        "\t\t\tbuildPhases = (\n\t\t\t\t%s /* Sources */,\n\t\t\t\t%s /* Resources */,\n\t\t\t);\n"
        "\t\t\tbuildRules = (\n\t\t\t);\n\t\t\tdependencies = (\n\t\t\t);\n\t\t\tname = Demo;\n"
        "\t\t\tproductName = Demo;\n\t\t\tproductReference = %s /* Demo.app */;\n"
        "\t\t\tproductType = \"com.apple.product-type.application\";\n\t\t};\n"
        % (key("target"), key("target configurations"), key("sources"), key("resources"), key("ref Demo.app")))
    for owner, settings in (("project", "\t\t\t\tSDKROOT = iphoneos;\n"),
                            ("target", "\t\t\t\tINFOPLIST_FILE = Demo/Info.plist;\n"
                                       "\t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = local.orvelt.Demo;\n"
                                       "\t\t\t\tPRODUCT_NAME = \"$(TARGET_NAME)\";\n")):
        names = ("Debug", "Release")
        for name in names:
            add("XCBuildConfiguration", "\t\t%s /* %s */ = {\n\t\t\tisa = XCBuildConfiguration;\n"
                "\t\t\tbuildSettings = {\n%s\t\t\t};\n\t\t\tname = %s;\n\t\t};\n"
                % (key(owner + " " + name), name, settings, name))
        listed = "".join("\t\t\t\t%s /* %s */,\n" % (key(owner + " " + n), n) for n in names)
        add("XCConfigurationList", "\t\t%s = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n"
            "%s\t\t\t);\n\t\t\tdefaultConfigurationIsVisible = 0;\n\t\t\tdefaultConfigurationName = Release;\n\t\t};\n"
            % (key(owner + " configurations"), listed))
    add("PBXProject", "\t\t%s /* Project object */ = {\n\t\t\tisa = PBXProject;\n\t\t\tbuildConfigurationList = %s;\n"
        "\t\t\tcompatibilityVersion = \"Xcode 12.0\";\n\t\t\tdevelopmentRegion = en;\n\t\t\thasScannedForEncodings = 0;\n"
        "\t\t\tknownRegions = (\n\t\t\t\ten,\n\t\t\t\tBase,\n\t\t\t);\n\t\t\tmainGroup = %s;\n"
        "\t\t\tproductRefGroup = %s /* Products */;\n\t\t\tprojectDirPath = \"\";\n\t\t\tprojectRoot = \"\";\n"
        "\t\t\ttargets = (\n\t\t\t\t%s /* Demo */,\n\t\t\t);\n\t\t};\n"
        % (key("project"), key("project configurations"), key("main group"), key("group Products"), key("target")))
    objects = "".join("\n/* Begin %s section */\n%s/* End %s section */\n" % (isa, "".join(body), isa)
                      for isa, body in sorted(sections.items()))
    return ("// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = 54;\n\tobjects = {\n"
            + objects + "\t};\n\trootObject = %s /* Project object */;\n}\n" % key("project"))


# The views of the XIB and of the storyboard's one scene: (element, id, label, frame, extra XML).
VIEWS = [
    ("label", "Ttl-dm-001", "Title", (24, 60, 240, 36),
     '<fontDescription key="fontDescription" type="boldSystem" pointSize="28"/>', ' text="Welcome"'),
    ("imageView", "Img-dm-002", "Logo", (24, 116, 60, 60), "", ' image="Logo"'),
    ("view", "Crd-dm-003", "Card", (24, 196, 327, 140),
     '<color key="backgroundColor" white="0.93" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>', ""),
    ("label", "Sub-dm-004", "Subtitle", (24, 356, 327, 24),
     '<fontDescription key="fontDescription" type="system" pointSize="17"/>', ' text="Design handoff, at hand"'),
    ("button", "Btn-dm-005", "Sign in", (24, 400, 140, 44), '<state key="normal" title="Sign in"/>', ""),
]


def subviews(indent):
    out = []
    for element, ident, label, (x, y, w, h), extra, attributes in VIEWS:
        out.append('%s<%s opaque="NO" contentMode="scaleToFill" userLabel="%s" id="%s"%s>' % (indent, element, label, ident, attributes))
        out.append('%s    <rect key="frame" x="%d" y="%d" width="%d" height="%d"/>' % (indent, x, y, w, h))
        if extra:
            out.append(indent + "    " + extra)
        out.append("%s</%s>" % (indent, element))
    return "\n".join(out)


def xib():
    return """<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.XIB" version="3.0" toolsVersion="17701" targetRuntime="iOS.CocoaTouch" propertyAccessControl="none" useAutolayout="YES" colorMatched="YES">
    <objects>
        <placeholder placeholderIdentifier="IBFilesOwner" id="-1" userLabel="File's Owner"/>
        <placeholder placeholderIdentifier="IBFirstResponder" id="-2" customClass="UIResponder"/>
        <view contentMode="scaleToFill" userLabel="Screen" id="Scr-dm-000">
            <rect key="frame" x="0.0" y="0.0" width="375" height="667"/>
            <subviews>
%s
            </subviews>
            <color key="backgroundColor" white="1" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>
        </view>
    </objects>
    <resources>
        <image name="Logo" width="40" height="40"/>
    </resources>
</document>
""" % subviews(" " * 16)


def storyboard():
    return """<?xml version="1.0" encoding="UTF-8"?>
<document type="com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB" version="3.0" toolsVersion="17701" targetRuntime="iOS.CocoaTouch" propertyAccessControl="none" useAutolayout="YES" colorMatched="YES" initialViewController="VC0-dm-000">
    <scenes>
        <scene sceneID="Scn-dm-000">
            <objects>
                <viewController id="VC0-dm-000" userLabel="Welcome" sceneMemberID="viewController">
                    <view key="view" contentMode="scaleToFill" userLabel="Screen" id="SbV-dm-000">
                        <rect key="frame" x="0.0" y="0.0" width="375" height="667"/>
                        <subviews>
%s
                        </subviews>
                        <color key="backgroundColor" white="1" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>
                    </view>
                </viewController>
                <placeholder placeholderIdentifier="IBFirstResponder" id="FR0-dm-000" userLabel="First Responder" sceneMemberID="firstResponder"/>
            </objects>
        </scene>
    </scenes>
    <resources>
        <image name="Logo" width="40" height="40"/>
    </resources>
</document>
""" % subviews(" " * 28)


def files():
    catalog = "Demo/Assets.xcassets"
    info = {"CFBundleDevelopmentRegion": "en", "CFBundleExecutable": "$(EXECUTABLE_NAME)",
            "CFBundleIdentifier": "$(PRODUCT_BUNDLE_IDENTIFIER)", "CFBundleName": "Demo",
            "CFBundlePackageType": "APPL", "CFBundleShortVersionString": "1.0", "CFBundleVersion": "1",
            "UILaunchStoryboardName": "Main"}
    return {
        "Demo.xcodeproj/project.pbxproj": xcodeproj().encode(),
        catalog + "/Contents.json": b'{\n  "info" : {\n    "author" : "xcode",\n    "version" : 1\n  }\n}\n',
        catalog + "/Logo.imageset/Contents.json":
            b'{\n  "images" : [\n    {\n      "filename" : "Logo.png",\n      "idiom" : "universal",\n'
            b'      "scale" : "1x"\n    },\n    {\n      "idiom" : "universal",\n      "scale" : "2x"\n    },\n'
            b'    {\n      "idiom" : "universal",\n      "scale" : "3x"\n    }\n  ],\n'
            b'  "info" : {\n    "author" : "xcode",\n    "version" : 1\n  }\n}\n',
        catalog + "/Logo.imageset/Logo.png": png(40, 40, (255, 140, 0, 255)),
        "Demo/Info.plist": plistlib.dumps(info),
        "Demo/Main.xib": xib().encode(),
        "Demo/Main.storyboard": storyboard().encode(),
    }


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_demo_project.py <folder>\n")
        return 2
    root = sys.argv[1]
    for relative, data in files().items():
        path = os.path.join(root, relative)
        if os.path.lexists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        handle, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".demo-")
        try:
            with os.fdopen(handle, "wb") as out:
                out.write(data)
                out.flush()
                os.fsync(out.fileno())
            os.chmod(temporary, 0o644)
            # Never over a file that appeared meanwhile.
            os.link(temporary, path)
        except FileExistsError:
            pass
        finally:
            os.unlink(temporary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
