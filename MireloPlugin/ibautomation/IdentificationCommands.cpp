#include "ibautomation/IdentificationCommands.h"

namespace mirelo {

void SetAccessibilityIdentifierAXIBCommand::run(IBObjectContainer&) {}
void SetAccessibilityIdentifierAXIBCommand::run(Marionet::XCIDEWindow&) {}
void SetAccessibilityIdentifierAXIBCommand::run(plat::XMLDocument&) {}

void SetExplicitLabelAXIBCommand::run(IBObjectContainer&) {}
void SetExplicitLabelAXIBCommand::run(Marionet::XCIDEWindow&) {}
void SetExplicitLabelAXIBCommand::run(plat::XMLDocument&) {}

void FindViewWithAccessibilityIdentifierAXIBCommand::run(IBObjectContainer&) {}
void FindViewWithAccessibilityIdentifierAXIBCommand::run(plat::XMLDocument&) {}

void FindViewWithExplicitLabelAXIBCommand::run(IBObjectContainer&) {}
void FindViewWithExplicitLabelAXIBCommand::run(Marionet::XCIDEWindow&) {}
void FindViewWithExplicitLabelAXIBCommand::run(plat::XMLDocument&) {}

}  // namespace mirelo
