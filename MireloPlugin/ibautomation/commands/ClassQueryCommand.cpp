/*
 * Finds the class name of a view from its archived object, from its XML element name, or from the
 * title of its outline row. The archive route asks the object itself, the XML route translates the
 * element name through a fixed table, and the outline route passes on the text on screen. The
 * name, or nothing when it is unknown, goes to the callback; an exception on the way skips the
 * callback. The table is the one piece of shared state and does not change once built.
 */
#include "ibautomation/commands/ClassQueryCommand.h"

#include <unordered_map>

#include "Marionet/BasicControls.h"
#include "Marionet/XCEditorGroup.h"
#include "Marionet/XCIDEWindow.h"
#include "foundation/Log.h"
#include "foundation/XMLDocument.h"
#include "ibarchive/ObjectContainer.h"
#include "ibautomation/OutlineRows.h"

namespace mirelo {

// Matches the whole name, with case: "MTKView" is listed, "mtkView" is not. Several names share a
// class, for example mapView and glkView both give IBUIView, so the mapping cannot be turned round
// to get an element name.
std::optional<std::string> ibClassNameForElementName(const std::string& elementName) {
    // Built on the first call and kept; C++ makes this initialization safe when threads arrive
    // together. An element name added here becomes known to the XML route with no other change.
    static const std::unordered_map<std::string, std::string> classes{
        {"label", "IBUILabel"},
        {"sceneKitView", "IBUIView"},
        {"glkView", "IBUIView"},
        {"MTKView", "IBUIView"},
        {"mapView", "IBUIView"},
        {"view", "IBUIView"},
        {"button", "IBUIButton"},
        {"imageView", "IBUIImageView"},
        {"textField", "IBUITextField"},
        {"segmentedControl", "IBUISegmentedControl"},
        {"pickerView", "IBUIPickerView"},
        {"textView", "IBUITextView"},
        {"collectionReusableView", "IBUICollectionReusableView"},
        {"collectionView", "IBUICollectionView"},
        {"collectionViewCell", "IBUICollectionViewCell"},
        {"tableViewCell", "IBUITableViewCell"},
        {"tableView", "IBUITableView"},
        {"stackView", "IBUIStackView"},
        {"stepper", "IBUIStepper"},
        {"pageControl", "IBUIPageControl"},
        {"progressView", "IBUIProgressView"},
        {"activityIndicatorView", "IBUIActivityIndicatorView"},
        {"switch", "IBUISwitch"},
        {"slider", "IBUISlider"},
        {"datePicker", "IBUIDatePicker"},
        {"scrollView", "IBUIScrollView"},
        {"visualEffectView", "IBUIVisualEffectView"},
        {"webView", "IBUIWebView"},
        {"panGestureRecognizer", "IBUIPanGestureRecognizer"},
        {"screenEdgePanGestureRecognizer", "IBUIScreenEdgePanGestureRecognizer"},
        {"pinchGestureRecognizer", "IBUIPinchGestureRecognizer"},
        {"tapGestureRecognizer", "IBUITapGestureRecognizer"},
        {"gestureRecognizer", "IBUIGestureRecognizer"},
        {"longPressGestureRecognizer", "IBUILongPressGestureRecognizer"},
        {"tableViewController", "IBUITableViewController"},
        {"collectionViewController", "IBUICollectionViewController"},
        {"tabBarController", "IBUITabBarController"},
        {"splitViewController", "IBUISplitViewController"},
        {"pageViewController", "IBUIPageViewController"},
        {"navigationController", "IBUINavigationController"},
        {"avPlayerViewController", "IBUIViewController"},
        {"glkViewController", "IBUIViewController"},
        {"viewController", "IBUIViewController"},
        {"window", "IBUIWindow"},
        {"customObject", "IBUICustomObject"},
        {"navigationBar", "IBUINavigationBar"},
        {"navigationItem", "IBUINavigationItem"},
        {"toolbar", "IBUIToolbar"},
        {"tabBar", "IBUITabBar"},
        {"tabBarItem", "IBUITabBarItem"},
        {"searchBar", "IBUISearchBar"},
        {"searchDisplayController", "IBUISearchDisplayController"},
        {"barButtonItem", "IBUIBarButtonItem"},
    };
    auto found = classes.find(elementName);
    if (found == classes.end()) return std::nullopt;
    return found->second;
}

void GetClassAXIBCommand::run(IBObjectContainer& container) {
    const std::string id = viewID();
    plat::log("running " + className() + " with object '" + id + "'");
    auto object = container.objectForObjectID(id).object();
    if (!object) {
        plat::log("couldn't find object '" + id + "'");
        // An unknown ID is answered as well, so a caller waiting for the callback is not left
        // hanging.
        callback(std::nullopt);
        return;
    }
    // The name comes from the object, not from the table, so this route can also name classes the
    // table does not list.
    const std::string name = object->className();
    plat::log("result: " + name);
    callback(name);
}

void GetClassAXIBCommand::run(plat::XMLDocument& xml) {
    plat::log("running readXML " + className() + " with object '" + viewID() + "'");
    auto element = viewElement(xml);
    if (!element) {
        callback(std::nullopt);
        return;
    }
    const std::string elementName = element->name();
    if (auto name = ibClassNameForElementName(elementName)) {
        plat::log("result: " + *name);
        callback(*name);
    } else {
        // The element name is logged because the callback cannot tell a missing view from an
        // unlisted element: both arrive as nothing.
        plat::log("Class name for node name '" + elementName + "' not set");
        callback(std::nullopt);
    }
}

void GetClassAXIBCommand::run(Marionet::XCIDEWindow& window) {
    auto row = outlineRowOfView(viewID(), window);
    // The title is passed on as the outline shows it, without the table, so callers should not
    // count on an IBUI name here.
    const std::string title = row->textField()->title();
    // An empty title becomes nothing, the same answer the other routes give for an unknown class.
    if (title.empty()) callback(std::nullopt);
    else callback(title);
}

}  // namespace mirelo
