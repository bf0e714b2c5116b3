/*
 * Adds three methods to the project summary's class at run time: a getter and a setter for the
 * palette, and an action that opens a new one. All three meet in one associated object on the
 * summary, which retains the palette after the action has returned. The action builds the palette
 * from the summary's projectColors value, shows it and then stores it in place of any earlier one.
 */
#include "browser/ProjectSummaryPalette.h"

#include "foundation/Log.h"
#include "runtime/Runtime.h"

namespace mirelo {

namespace {

// The association key, one per process, as the property's own.
const char kPaletteKey = 0;

// The setter stores whatever it is given, so the cast here makes the getter answer with an empty
// value for anything but a palette.
plat::Value storedPalette(const plat::Object& summary) {
    auto stored = plat::runtime::associatedObject(summary, &kPaletteKey);
    return std::dynamic_pointer_cast<BrowserColorPalette>(stored.object()) ? stored : plat::Value();
}

}  // namespace

void installProjectSummaryPalette(ColorPaletteMaker makePalette) {
    namespace rt = plat::runtime;
    rt::addMethod(kProjectSummaryClass, kColorExtensionViewController,
                  [](plat::Object& self, const rt::Arguments&) { return storedPalette(self); });
    rt::addMethod(kProjectSummaryClass, kSetColorExtensionViewController,
                  [](plat::Object& self, const rt::Arguments& arguments) {
                      plat::Value value = arguments.empty() ? plat::Value() : arguments[0];
                      rt::setAssociatedObject(self, &kPaletteKey, value, rt::AssociationPolicy::Retain);
                      return plat::Value();
                  });
    rt::addMethod(kProjectSummaryClass, kActionImportColors,
                  [makePalette](plat::Object& self, const rt::Arguments&) {
                      auto palette = makePalette ? makePalette("ColorExtensionViewController", self.valueForKey("projectColors"))
                                                 : nullptr;
                      // A missing maker and a maker that returns null both end here, before the
                      // store, so a palette kept earlier stays.
                      if (!palette) {
                          plat::log("ProjectSummaryViewController ERROR: can't initialize ColorExtensionViewController");
                          return plat::Value();
                      }
                      palette->showWindow();
                      rt::setAssociatedObject(self, &kPaletteKey, plat::Value(plat::ObjectPtr(palette)),
                                              rt::AssociationPolicy::Retain);
                      return plat::Value();
                  });
}

}  // namespace mirelo
