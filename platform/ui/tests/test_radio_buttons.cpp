// Radio buttons as the platform draws them: a circle at the left, filled with a dot while on, no
// bezel, the title to the right, the button as wide as its title as a check box is. Checked from
// the picture, the title read back by tesseract.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "ui/Controls.h"

using namespace plat;

namespace {

constexpr double kScale = 2;

struct Drawn {
    std::shared_ptr<Button> button;
    Image image;
    // The pixel at a point of the button, x from its left, y from its middle.
    RGBA8 at(double x, double dy = 0) const {
        const double y = button->frame().height() / 2 + dy;
        return image.pixel(int(std::floor(x * kScale)), int(std::floor(y * kScale)));
    }
};

// The button alone on white, at its fitting size.
Drawn draw(ButtonType type, const std::string& title, int state) {
    auto button = std::make_shared<Button>(Rect(0, 0, 10, 10), title);
    button->setButtonType(type);
    button->setState(state);
    button->setFrameSize(button->fittingSize());
    auto root = std::make_shared<View>(Rect(0, 0, button->frame().width(), button->frame().height()));
    root->setWantsLayer(true);
    root->layer()->backgroundColor = Color::white();
    root->addSubview(button);
    return {button, root->renderImage(kScale)};
}

bool white(RGBA8 p) { return p.r > 245 && p.g > 245 && p.b > 245; }
bool dark(RGBA8 p) { return p.r < 100 && p.g < 100 && p.b < 100; }

}  // namespace

TEST(RadioButtonPicture, ACircleWithADotWhenOnAndTheTitleToItsRight) {
    const double centre = 1 + Button::kCheckBoxSide / 2;
    auto on = draw(ButtonType::Radio, "Difference", ControlState::On);
    auto off = draw(ButtonType::Radio, "Difference", ControlState::Off);
    ASSERT_TRUE(on.image && off.image);

    // On: a white dot in the middle of a dark disc; off: an empty circle with a grey rim.
    EXPECT_TRUE(white(on.at(centre))) << "the dot";
    EXPECT_TRUE(dark(on.at(centre - 5))) << "the disc around the dot";
    EXPECT_TRUE(dark(on.at(centre + 5)));
    EXPECT_TRUE(white(off.at(centre)));
    EXPECT_TRUE(white(off.at(centre - 5)));
    EXPECT_FALSE(white(off.at(1.1))) << "the rim";
    // A circle, not a box: its bounding square's corners stay the background.
    for (const auto* d : {&on, &off}) {
        EXPECT_TRUE(white(d->at(1.8, -Button::kCheckBoxSide / 2 + 0.8)));
        EXPECT_TRUE(white(d->at(1.8, Button::kCheckBoxSide / 2 - 0.8)));
        // No bezel: the button's own edges are the background too.
        EXPECT_TRUE(white(d->at(d->button->frame().width() - 0.5, 0)));
        EXPECT_TRUE(white(d->at(d->button->frame().width() - 0.5, -d->button->frame().height() / 2 + 0.2)));
    }

    // Sized to its title as a check box is, and the title, read back, lies right of the circle.
    EXPECT_EQ(on.button->fittingSize(), draw(ButtonType::Switch, "Difference", ControlState::On).button->fittingSize());
    EXPECT_EQ(on.button->fittingSize().width,
              std::ceil(on.button->attributedTitle().size().width) + Button::kCheckBoxSide + 7);
    const std::string dir = fs::makeTemporaryDirectory("radio");
    const std::string file = dir + "/title.png";
    // The title's part of the picture alone: right of the circle.
    auto title = on.image.pngData();
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(title.data()), std::streamsize(title.size()));
    }
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+0", int((on.button->frame().width() - 17) * kScale),
                  int(on.button->frame().height() * kScale), int(17 * kScale));
    auto cut = runProcess("/usr/bin/convert", {file, "-crop", crop, "+repage", "-bordercolor", "white", "-border", "20",
                                               dir + "/cut.png"});
    ASSERT_TRUE(cut && cut->exitStatus == 0);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    auto read = runProcess("/usr/bin/tesseract", {dir + "/cut.png", "stdout", "--psm", "7"});
    ASSERT_TRUE(read && read->exitStatus == 0) << "tesseract did not run";
    EXPECT_NE(read->output.find("Difference"), std::string::npos) << read->output;
}
