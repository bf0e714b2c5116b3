#pragma once
// A colour as the toolkit keeps it: components in a named colour space, drawn as they are (no
// conversion between spaces), or a pattern that tiles an image.
#include <memory>
#include <optional>
#include <string>

namespace plat {

class Image;

enum class ColorSpace { GenericRGB, DeviceRGB, CalibratedRGB, SRGB, GenericGray, DeviceGray, CalibratedGray, Pattern,
                        DeviceCMYK, GenericCMYK, AdobeRGB1998, GenericGamma22Gray };

class Color {
public:
    // Opaque black in calibrated RGB.
    Color() = default;

    // colorWithRed:green:blue:alpha: gives calibrated RGB.
    static Color rgb(double r, double g, double b, double a = 1.0) { return Color(ColorSpace::CalibratedRGB, r, g, b, a); }
    static Color calibratedRGB(double r, double g, double b, double a = 1.0) { return rgb(r, g, b, a); }
    static Color deviceRGB(double r, double g, double b, double a = 1.0) { return Color(ColorSpace::DeviceRGB, r, g, b, a); }
    static Color genericRGB(double r, double g, double b, double a = 1.0) { return Color(ColorSpace::GenericRGB, r, g, b, a); }
    static Color sRGB(double r, double g, double b, double a = 1.0) { return Color(ColorSpace::SRGB, r, g, b, a); }
    static Color calibratedWhite(double w, double a = 1.0) { return Color(ColorSpace::CalibratedGray, w, w, w, a); }
    static Color deviceWhite(double w, double a = 1.0) { return Color(ColorSpace::DeviceGray, w, w, w, a); }
    static Color genericGray(double w, double a = 1.0) { return Color(ColorSpace::GenericGray, w, w, w, a); }
    static Color genericGamma22Gray(double w, double a = 1.0) { return Color(ColorSpace::GenericGamma22Gray, w, w, w, a); }
    static Color adobeRGB1998(double r, double g, double b, double a = 1.0) { return Color(ColorSpace::AdobeRGB1998, r, g, b, a); }
    static Color deviceCMYK(double c, double m, double y, double k, double a = 1.0) { return cmyk(ColorSpace::DeviceCMYK, c, m, y, k, a); }
    static Color genericCMYK(double c, double m, double y, double k, double a = 1.0) { return cmyk(ColorSpace::GenericCMYK, c, m, y, k, a); }
    static Color pattern(const Image& image);

    // Named colours (calibrated; greys in calibrated white).
    static Color black() { return calibratedWhite(0); }
    static Color white() { return calibratedWhite(1); }
    static Color clear() { return calibratedWhite(0, 0); }
    static Color darkGray() { return calibratedWhite(1.0 / 3); }
    static Color gray() { return calibratedWhite(0.5); }
    static Color lightGray() { return calibratedWhite(2.0 / 3); }
    static Color red() { return rgb(1, 0, 0); }
    static Color green() { return rgb(0, 1, 0); }
    static Color blue() { return rgb(0, 0, 1); }
    static Color yellow() { return rgb(1, 1, 0); }
    static Color cyan() { return rgb(0, 1, 1); }
    static Color magenta() { return rgb(1, 0, 1); }
    static Color orange() { return rgb(1, 0.5, 0); }
    static Color purple() { return rgb(0.5, 0, 0.5); }
    static Color brown() { return rgb(0.6, 0.4, 0.2); }
    // System colours of the plain fixed look.
    static Color windowBackground() { return calibratedWhite(0.93); }
    static Color controlBackground() { return white(); }
    static Color text() { return black(); }
    // Text of disabled controls: black at a quarter.
    static Color disabledControlText() { return calibratedWhite(0, 0.25); }
    static Color secondaryLabel() { return calibratedWhite(0, 0.5); }
    static Color selectedContentBackground() { return rgb(0.02, 0.39, 0.86); }
    static Color separator() { return calibratedWhite(0, 0.1); }

    ColorSpace space() const { return space_; }
    bool isPattern() const { return space_ == ColorSpace::Pattern; }
    bool isGray() const {
        return space_ == ColorSpace::GenericGray || space_ == ColorSpace::DeviceGray ||
               space_ == ColorSpace::CalibratedGray || space_ == ColorSpace::GenericGamma22Gray;
    }
    bool isCMYK() const { return space_ == ColorSpace::DeviceCMYK || space_ == ColorSpace::GenericCMYK; }
    // A CMYK colour answers its red, green and blue by the naive conversion (1 − c)(1 − k), so
    // that drawing it gives roughly the colour printed.
    double redComponent() const { return isCMYK() ? (1 - r_) * (1 - k_) : r_; }
    double greenComponent() const { return isCMYK() ? (1 - g_) * (1 - k_) : g_; }
    double blueComponent() const { return isCMYK() ? (1 - b_) * (1 - k_) : b_; }
    double whiteComponent() const { return r_; }
    // The CMYK components; 0 for colours of other spaces.
    double cyanComponent() const { return isCMYK() ? r_ : 0; }
    double magentaComponent() const { return isCMYK() ? g_ : 0; }
    double yellowComponent() const { return isCMYK() ? b_ : 0; }
    double blackComponent() const { return isCMYK() ? k_ : 0; }
    double alphaComponent() const { return a_; }
    // The tile of a pattern colour; null otherwise.
    const std::shared_ptr<const Image>& patternImage() const { return pattern_; }

    Color withAlpha(double a) const;
    // The same components tagged with another space (drawing never converts, so neither does this).
    Color inSpace(ColorSpace space) const;
    std::string description() const;

    friend bool operator==(const Color& a, const Color& b);

private:
    Color(ColorSpace s, double r, double g, double b, double a) : space_(s), r_(r), g_(g), b_(b), a_(a) {}
    static Color cmyk(ColorSpace s, double c, double m, double y, double k, double a) {
        Color color(s, c, m, y, a);
        color.k_ = k;
        return color;
    }
    ColorSpace space_ = ColorSpace::CalibratedGray;
    // CMYK keeps cyan, magenta and yellow in r_, g_, b_.
    double r_ = 0, g_ = 0, b_ = 0, a_ = 1, k_ = 0;
    std::shared_ptr<const Image> pattern_;
};

}  // namespace plat
