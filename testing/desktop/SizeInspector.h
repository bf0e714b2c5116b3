#pragma once
// The Size inspector tab of a release's inspector, for a document open in Interface Builder
// (InterfaceBuilderDocument), which attaches it. Pressing the tab "Size Inspector" shows, first
// among the inspector's sections, the section for the object selected in the outline: a view's
// "View" section with the text fields "X", "Y", "Width" and "Height" showing its frame, or a
// layout constraint's "<Attribute> Constraint" section (title ending with " Constraint") with the
// field "Constant". Pressing another tab removes it (the Attributes tab's own press, which this
// leaves alone, lays its tab out without it). A value written to a field sets
// the frame's attribute (or the constraint's "constant") in the document, which becomes unsaved;
// the text is read with "," or "." as the decimal separator, grouping left out.
// The journal adds "type <field> <text as written>".
#include <memory>
#include <string>
#include <vector>

#include "testing/desktop/InterfaceBuilderFixtures.h"
#include "testing/desktop/XcodeReleaseFixtures.h"

namespace orvtest::desktop {

class SizeInspector : public std::enable_shared_from_this<SizeInspector> {
public:
    static std::shared_ptr<SizeInspector> attach(XcodeReleaseFixture& xcode,
                                                 const std::shared_ptr<InterfaceBuilderDocument>& document);

    bool shown() const { return shown_; }
    // The sections and fields as now shown; null while the tab is not.
    NodePtr viewSection, constraintSection;
    NodePtr x, y, width, height, constant;

private:
    void show();
    void hide();
    NodePtr field(const NodePtr& section, const std::string& name, const std::string& text);
    void write(const std::string& id, const std::string& name, const std::string& text);

    // The release's window, shared with whoever else holds it.
    XcodeReleaseFixture xcode_;
    std::weak_ptr<InterfaceBuilderDocument> document_;
    bool shown_ = false;
};

}  // namespace orvtest::desktop
