// Built with the public headers only: presses a button of an application that is not there.
#include <Marionet/Marionet.h>

#include <cstdio>

int main() {
    auto button = std::make_shared<Marionet::AXButton>(
        []() -> Marionet::Element { throw Marionet::AXElementError::notFound("consumer button"); });
    try {
        button->press();
    } catch (const Marionet::AXElementError& e) {
        std::printf("%s %s\n", button->className().c_str(), e.error().description.c_str());
        return 0;
    }
    return 1;
}
