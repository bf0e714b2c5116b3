#pragma once
// Fonts found through fontconfig and laid out by pango. A font by name exists only when
// fontconfig's best match really carries that PostScript or full name (no silent fallback); the
// system font is DejaVu Sans.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace plat {

class Font {
public:
    static std::optional<Font> named(const std::string& name, double pointSize);
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    static Font monospacedFont(double pointSize);
    // A font from a font file: nothing when there is no path, the file is no regular file of at
    // most kMaxFileBytes or holds no font. The file is read once, through the descriptor that was
    // checked; its faces become available to text layout in this process from a sealed copy of
    // those bytes, never by opening the path again.
    static std::optional<Font> fromFile(const std::optional<std::string>& path, double pointSize);
    static constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
    // Whether the bytes (at most kMaxFileBytes, none empty) open as a font face, as fromFile would
    // read them: a downloaded font is checked so before it is kept.
    static bool isFontData(const std::uint8_t* bytes, std::size_t size);
    static double systemFontSize() { return 13; }

    const std::string& familyName() const { return face_->family; }
    // The PostScript name.
    const std::string& fontName() const { return face_->postscriptName; }
    const std::string& displayName() const { return face_->fullName; }
    const std::string& filePath() const { return face_->file; }
    double pointSize() const { return size_; }
    bool isBold() const { return face_->weight >= 600; }
    bool isItalic() const { return face_->slant != 0; }
    Font withSize(double pointSize) const;

    double ascender() const;
    double descender() const;  // negative
    // Default line height: ascender − descender (+ line gap).
    double lineHeight() const;

    // A pango description of this face at its size (owned by the font).
    const PangoFontDescription* pangoDescription() const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.face_->postscriptName == b.face_->postscriptName && a.face_->file == b.face_->file && a.size_ == b.size_;
    }

    struct Face {
        std::string family, postscriptName, fullName, style, file;
        int weight = 400;  // CSS-like weight
        int slant = 0;     // 0 roman, else italic/oblique
        int width = 100;   // fontconfig width
    };

private:
    Font(std::shared_ptr<const Face> face, double size);
    std::shared_ptr<const Face> face_;
    double size_;
    std::shared_ptr<PangoFontDescription> desc_;
};

}  // namespace plat
