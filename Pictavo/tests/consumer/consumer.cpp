// Built with the public headers only: draws one filled rectangle into a PDF.
#include <Pictavo/Pictavo.h>

#include <cstdio>
#include <cstring>

#include "TestStyle.h"

int main() {
    auto style = std::make_shared<pictavotest::TestStyle>();
    style->fills_ = {pictavotest::solid(plat::Color::red())};
    Pictavo::DrawServiceImp service;
    auto pdf = service.draw({Pictavo::DrawItem(plat::Path::rect({0, 0, 20, 10}), style)}, std::nullopt,
                            plat::Color::white(), false);
    if (!pdf || pdf->size() < 5 || std::memcmp(pdf->data(), "%PDF-", 5) != 0) return 1;
    std::printf("%zu bytes\n", pdf->size());
    return 0;
}
