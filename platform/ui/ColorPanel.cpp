#include "ui/ColorPanel.h"

#include <mutex>

#include "foundation/Notification.h"
#include "ui/Controls.h"

namespace plat {

namespace {
std::mutex gColorPanelMutex;
// Never destroyed, as the platform's shared panel lives as long as the process: at exit it would
// leave the screen after the window server's statics have gone.
std::shared_ptr<ColorPanel>& gColorPanel = *new std::shared_ptr<ColorPanel>();

constexpr double kSwatch = 40, kGap = 10;
constexpr int kColumns = 4;

// The panel's colours as a grid of swatches under the colour picked last; a click on a swatch
// picks it.
class SwatchesView : public View {
public:
    explicit SwatchesView(Rect frame) : View(frame) {}
    bool isFlipped() const override { return true; }
    static Rect swatchRect(std::size_t i) {
        return Rect(kGap + double(i % kColumns) * (kSwatch + kGap), 60 + double(i / kColumns) * (kSwatch + kGap), kSwatch,
                    kSwatch);
    }
    void draw(GraphicsContext& ctx, const Rect&) override {
        auto panel = std::dynamic_pointer_cast<ColorPanel>(window());
        ctx.setFillColor(panel ? panel->color() : Color::white());
        ctx.fillRect(Rect(kGap, kGap, bounds().width() - 2 * kGap, 40));
        ctx.setStrokeColor(Color::calibratedWhite(0.6));
        ctx.setLineWidth(1);
        ctx.strokeRect(Rect(kGap + 0.5, kGap + 0.5, bounds().width() - 2 * kGap - 1, 39));
        const auto& colors = ColorPanel::swatches();
        for (std::size_t i = 0; i < colors.size(); ++i) {
            ctx.setFillColor(colors[i]);
            ctx.fillRect(swatchRect(i));
            ctx.strokeRect(swatchRect(i).insetBy(0.5, 0.5));
        }
    }
    void mouseUp(const Event& e) override {
        const Point p = convertPointFromWindow(e.locationInWindow());
        const auto& colors = ColorPanel::swatches();
        for (std::size_t i = 0; i < colors.size(); ++i)
            if (swatchRect(i).contains(p))
                if (auto panel = std::dynamic_pointer_cast<ColorPanel>(window())) return panel->performChooseColor(colors[i]);
    }
};
}  // namespace

ColorPanel::ColorPanel() : Panel(Rect(0, 0, 220, 300), WindowStyle::Titled | WindowStyle::Closable | WindowStyle::UtilityWindow) {
    setTitle("Colors");
    // The shared colour panel serves the modal window that opened it (a colour well of an
    // application-modal window), as the platform's does.
    setWorksWhenModal(true);
}

const std::vector<Color>& ColorPanel::swatches() {
    static const std::vector<Color> colors{
        Color::white(), Color::calibratedWhite(0.75), Color::calibratedWhite(0.4), Color::black(),
        Color::sRGB(1, 0, 0), Color::sRGB(1, 0.5, 0), Color::sRGB(1, 1, 0), Color::sRGB(0, 0.8, 0),
        Color::sRGB(0, 0.8, 0.8), Color::sRGB(0, 0, 1), Color::sRGB(0.5, 0, 0.8), Color::sRGB(1, 0, 1),
        Color::sRGB(0.18, 0.545, 0.341), Color::sRGB(0.6, 0.4, 0.2), Color::sRGB(1, 0.75, 0.8), Color::sRGB(0.5, 0.5, 0),
    };
    return colors;
}

void ColorPanel::close() {
    well_.reset();
    Panel::close();
}

std::shared_ptr<ColorPanel> ColorPanel::shared() {
    std::lock_guard lock(gColorPanelMutex);
    if (!gColorPanel) {
        gColorPanel = std::shared_ptr<ColorPanel>(new ColorPanel());
        // Its swatches, once the panel is shared (a window hands itself to its content view).
        gColorPanel->setContentView(std::make_shared<SwatchesView>(Rect(0, 0, 220, 300 - kTitleBarHeight)));
    }
    return gColorPanel;
}

bool ColorPanel::sharedExists() {
    std::lock_guard lock(gColorPanelMutex);
    return gColorPanel != nullptr;
}

void ColorPanel::setColor(Color c) {
    color_ = c;
    NotificationCenter::defaultCenter().post(kColorPanelColorDidChangeNotification, shared_from_this());
}

void ColorPanel::performChooseColor(const Color& c) {
    setColor(c);
    if (auto well = activeWell()) well->performChooseColor(c);
    if (action_) action_(shared_from_this());
}

}  // namespace plat
