// Built with the public headers only: reads a shape file that is not there and path data.
#include <Vectrine/Vectrine.h>

#include <cstdio>

int main() {
    Vectrine::SVGServiceImp service;
    if (service.processFile("/nonexistent/shape.svg")) return 1;
    auto path = Vectrine::SVGPath("M0 0 L10 0 L10 10 Z").buildPath();
    if (!path) return 1;
    std::printf("%zu elements\n", path->elements().size());
    return path->elements().size() == 4 ? 0 : 1;
}
