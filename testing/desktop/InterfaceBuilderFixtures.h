#pragma once
// A real storyboard or XIB file open in a release's Interface Builder. The window's AXDocument is
// the file's URL; the document outline lists the file's objects (each element with an "id": its
// "userLabel", else its element name, with the objects below it, all rows open); writing a row's name sets the
// object's "userLabel"; the Identity inspector's "Accessibility" section has the text field
// "Accessibility Identifier", which sets the identifier of the object selected in the outline.
// The Size inspector tab shows the selected object's frame or constraint constant (SizeInspector).
// Every such edit leaves the document unsaved: File › "Save" and File › "Revert…" are enabled only
// then, and Save writes the document to the file. The canvas has both scroll bars.
// The journal adds "press Save", "press Revert…", "rename <id> <name>" and
// "accessibility identifier <id> <identifier>".
#include <memory>
#include <string>

#include "foundation/XMLDocument.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace orvtest::desktop {

class SizeInspector;

class InterfaceBuilderDocument : public std::enable_shared_from_this<InterfaceBuilderDocument> {
public:
    // Reads the file; throws plat::XMLError when it cannot be parsed.
    static std::shared_ptr<InterfaceBuilderDocument> open(XcodeReleaseFixture& xcode, const std::string& path);

    const std::string& path() const { return path_; }
    const std::string& url() const { return url_; }
    // The document as Interface Builder holds it now, unsaved edits included.
    std::shared_ptr<plat::XMLDocument> document() const { return document_; }
    bool unsaved() const { return unsaved_; }
    int saves() const { return saves_; }
    // An edit made in Interface Builder by hand: the document becomes unsaved.
    void touch();
    // Interface Builder opens the file again: the document and its outline as the file now holds
    // them. Throws plat::XMLError when it cannot be parsed.
    void reload();

    NodePtr saveItem, revertItem, accessibilitySection, accessibilityIdentifierField, horizontalScrollBar,
        verticalScrollBar;
    // The inspector's Size tab for the document's objects.
    std::shared_ptr<SizeInspector> sizeInspector;

private:
    void setUnsaved(bool unsaved);
    XcodeReleaseFixture::OutlineRowSpec rowsBelow(const plat::XMLNode& element) const;
    void showRows();
    // The release's window, shared with whoever else holds it.
    XcodeReleaseFixture xcode_;

    std::string path_, url_;
    std::shared_ptr<plat::XMLDocument> document_;
    bool unsaved_ = false;
    int saves_ = 0;
};

}  // namespace orvtest::desktop
