// Draws the application's images into the bundle's Resources folder at build time: simple glyphs
// of our own, one PNG per image name, so no picture file is kept in the source tree.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

namespace {

// One picture to draw: a square of size by size pixels in a single colour, with channels from 0 to
// 1. The name is a borrowed pointer and must stay valid until the file has been written.
struct Glyph {
    const char* name;
    int size;
    double r, g, b;
    enum Shape { Logo, Menu, Circle, Square, Triangle, Bar, Ring, AlignLeft, AlignCenter, AlignRight, AlignJustify,
                 Magnifier, Picture, Swatches, Letter, Stack, Import } shape;
};

// Every coordinate is a fraction of s, so one shape serves 16 and 128 pixels alike; y grows
// downwards. The colour set before the switch holds for both fill and stroke. cairo_fill and
// cairo_stroke also clear the path, so whatever follows them starts afresh. Pixels that no shape
// covers stay transparent.
void draw(cairo_t* cr, const Glyph& glyph) {
    double s = glyph.size;
    cairo_set_source_rgb(cr, glyph.r, glyph.g, glyph.b);
    switch (glyph.shape) {
    case Glyph::Logo:
        cairo_arc(cr, s / 2, s / 2, s * 0.45, 0, 2 * M_PI);
        cairo_fill(cr);
        // White only after the disc is filled, or the disc itself would turn white. The three
        // points make a peak that opens downwards.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, s * 0.3, s * 0.7);
        cairo_line_to(cr, s * 0.5, s * 0.28);
        cairo_line_to(cr, s * 0.7, s * 0.7);
        cairo_set_line_width(cr, s * 0.09);
        cairo_stroke(cr);
        break;
    case Glyph::Menu:
        // Three bars: the account menu.
        for (int line = 0; line < 3; ++line) cairo_rectangle(cr, s * 0.15, s * (0.22 + 0.25 * line), s * 0.7, s * 0.1);
        // One fill paints all three bars gathered in the path. At 16 pixels their tops lie at
        // 3.52, 7.52 and 11.52, each bar 1.6 high.
        cairo_fill(cr);
        break;
    case Glyph::Circle: cairo_arc(cr, s / 2, s / 2, s * 0.4, 0, 2 * M_PI); cairo_fill(cr); break;
    case Glyph::Ring:
        cairo_arc(cr, s / 2, s / 2, s * 0.35, 0, 2 * M_PI);
        // A stroke lies half on each side of its path: the ring runs from 0.29 to 0.41 of the
        // size, so its outer edge nearly matches the Circle's radius of 0.4.
        cairo_set_line_width(cr, s * 0.12);
        cairo_stroke(cr);
        break;
    case Glyph::Magnifier:
        // A search button's magnifier: the lens at the top left, the handle to the bottom right.
        cairo_arc(cr, s * 0.42, s * 0.42, s * 0.28, 0, 2 * M_PI);
        cairo_set_line_width(cr, s * 0.11);
        cairo_stroke(cr);
        // The lens crosses its diagonal at 0.42 + 0.28 * 0.707, about 0.62, so the handle starts
        // right on its line.
        cairo_move_to(cr, s * 0.62, s * 0.62);
        cairo_line_to(cr, s * 0.88, s * 0.88);
        cairo_set_line_width(cr, s * 0.14);
        // The round cap adds half the line width, 0.07, beyond the end point at 0.88, which still
        // keeps the handle inside the picture.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        break;
    case Glyph::Square: cairo_rectangle(cr, s * 0.15, s * 0.15, s * 0.7, s * 0.7); cairo_fill(cr); break;
    case Glyph::Picture:
        // An image: a frame with a hill and the sun in it (the Assets tab).
        cairo_set_line_width(cr, s * 0.09);
        cairo_rectangle(cr, s * 0.12, s * 0.18, s * 0.76, s * 0.64);
        cairo_stroke(cr);
        // The hill's base corners at 0.16, 0.84 and 0.78 reach the inner edge of the frame's
        // stroke (0.82 - 0.045 = 0.775 at the bottom), so no gap shows between them.
        cairo_move_to(cr, s * 0.16, s * 0.78);
        cairo_line_to(cr, s * 0.42, s * 0.45);
        cairo_line_to(cr, s * 0.84, s * 0.78);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_arc(cr, s * 0.66, s * 0.38, s * 0.08, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Glyph::Swatches:
        // Four colour chips, two by two (the Colors tab).
        for (int i = 0; i < 4; ++i) cairo_rectangle(cr, s * (0.12 + 0.42 * (i % 2)), s * (0.12 + 0.42 * (i / 2)), s * 0.34, s * 0.34);
        // i % 2 is the column and i / 2 the row: chip 3 starts at 0.54 both ways and ends at 0.88,
        // leaving the same 0.12 margin as on the left. The gap between chips is 0.08.
        cairo_fill(cr);
        break;
    case Glyph::Letter:
        // A capital A (the Fonts tab).
        cairo_set_line_width(cr, s * 0.12);
        cairo_move_to(cr, s * 0.18, s * 0.88);
        cairo_line_to(cr, s * 0.5, s * 0.1);
        cairo_line_to(cr, s * 0.82, s * 0.88);
        // A second move_to begins a separate line without joining it to the legs. At height 0.6
        // the legs are at about 0.3 and 0.7, where the crossbar ends.
        cairo_move_to(cr, s * 0.3, s * 0.6);
        cairo_line_to(cr, s * 0.7, s * 0.6);
        cairo_stroke(cr);
        break;
    case Glyph::Stack:
        // Three sheets one over the other (the Layers tab).
        cairo_set_line_width(cr, s * 0.09);
        for (int i = 0; i < 3; ++i) {
            // The sheets span 0.1 to 0.4, 0.35 to 0.65 and 0.6 to 0.9 of the height, so each
            // overlaps the next by 0.05.
            const double y = s * (0.2 + 0.25 * i);
            cairo_move_to(cr, s * 0.5, y - s * 0.1);
            cairo_line_to(cr, s * 0.88, y + s * 0.05);
            cairo_line_to(cr, s * 0.5, y + s * 0.2);
            cairo_line_to(cr, s * 0.12, y + s * 0.05);
            cairo_close_path(cr);
            cairo_stroke(cr);
        }
        break;
    case Glyph::Import:
        // An arrow down into a tray (the library's import button).
        cairo_set_line_width(cr, s * 0.1);
        cairo_move_to(cr, s * 0.5, s * 0.1);
        cairo_line_to(cr, s * 0.5, s * 0.62);
        cairo_move_to(cr, s * 0.28, s * 0.42);
        cairo_line_to(cr, s * 0.5, s * 0.64);
        cairo_line_to(cr, s * 0.72, s * 0.42);
        // The tray is left open at the top, so this path must not be closed.
        cairo_move_to(cr, s * 0.12, s * 0.6);
        cairo_line_to(cr, s * 0.12, s * 0.88);
        cairo_line_to(cr, s * 0.88, s * 0.88);
        cairo_line_to(cr, s * 0.88, s * 0.6);
        cairo_stroke(cr);
        break;
    case Glyph::Triangle:
        cairo_move_to(cr, s * 0.15, s * 0.8);
        cairo_line_to(cr, s * 0.5, s * 0.2);
        cairo_line_to(cr, s * 0.85, s * 0.8);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Glyph::Bar: cairo_rectangle(cr, s * 0.15, s * 0.42, s * 0.7, s * 0.16); cairo_fill(cr); break;
    case Glyph::AlignLeft:
    case Glyph::AlignCenter:
    case Glyph::AlignRight:
    case Glyph::AlignJustify:
        // Four text lines, the second and fourth shorter unless justified.
        for (int line = 0; line < 4; ++line) {
            const double full = s * 0.8, shortWidth = s * 0.5;
            const double width = glyph.shape == Glyph::AlignJustify || line % 2 == 0 ? full : shortWidth;
            double x = s * 0.1;
            // The shift is zero for a full line. A short one starts at 0.1 + 0.3 / 2 = 0.25 when
            // centred and at 0.4 when right-aligned, where it ends at 0.9 like the full lines.
            if (glyph.shape == Glyph::AlignCenter) x += (full - width) / 2;
            if (glyph.shape == Glyph::AlignRight) x += full - width;
            cairo_rectangle(cr, x, s * (0.15 + 0.2 * line), width, s * 0.1);
        }
        cairo_fill(cr);
        break;
    }
}

}  // namespace

// Exit codes: 2 for a wrong call, 1 when at least one picture could not be written, 0 otherwise.
// The folder must exist already, as nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images <Resources folder>\n");
        return 2;
    }
    const double grey = 0.45, blue[3] = {0.16, 0.47, 0.96};
    std::vector<Glyph> glyphs = {
        {"big_logo", 128, 0.36, 0.29, 0.86, Glyph::Logo},
        {"tool_icon_regular", 20, grey, grey, grey, Glyph::Logo},
        {"tool_icon_active", 20, blue[0], blue[1], blue[2], Glyph::Logo},
        {"placeholder", 64, 0.85, 0.85, 0.85, Glyph::Square},
        {"account_menu", 16, grey, grey, grey, Glyph::Menu},
    };
    const char* pairs[][2] = {{"eye", "eye_hidden"}, {"folder", "folder_open"}, {"info", "info_blue"},
                              {"chat_grey", "chat_blue"}, {"assets", "assets_blue"}, {"colors", "colors_blue"},
                              {"fonts", "fonts_blue"}, {"layers", "layers_blue"},
                              // The library panel's visibility switch.
                              {"layer-invisible", "layer-visible"}};
    // The first name of each pair becomes a grey ring, the second a blue disc.
    for (auto& p : pairs) {
        glyphs.push_back({p[0], 16, grey, grey, grey, Glyph::Ring});
        glyphs.push_back({p[1], 16, blue[0], blue[1], blue[2], Glyph::Circle});
    }
    // The library panel's tabs, each its own picture, grey and (chosen) blue; its import button.
    const std::pair<const char*, Glyph::Shape> tabs[] = {
        {"tab-assets", Glyph::Picture}, {"tab-colors", Glyph::Swatches}, {"tab-fonts", Glyph::Letter},
        {"tab-layers", Glyph::Stack}};
    static std::vector<std::string> tabNames;
    // All names are built before the first c_str() is taken below. A push_back that makes the
    // vector grow moves its strings and would leave pointers taken earlier dangling, so the two
    // loops must not be merged.
    for (const auto& [name, shape] : tabs) tabNames.push_back(std::string(name) + "-active");
    // The count must match the entries in tabs.
    for (std::size_t i = 0; i < 4; ++i) {
        glyphs.push_back({tabs[i].first, 16, grey, grey, grey, tabs[i].second});
        glyphs.push_back({tabNames[i].c_str(), 16, blue[0], blue[1], blue[2], tabs[i].second});
    }
    glyphs.push_back({"library-import", 16, grey, grey, grey, Glyph::Import});
    glyphs.push_back({"search-icon", 16, grey, grey, grey, Glyph::Magnifier});
    glyphs.push_back({"search-icon-active", 16, blue[0], blue[1], blue[2], Glyph::Magnifier});
    glyphs.push_back({"layer-shape", 16, grey, grey, grey, Glyph::Square});
    glyphs.push_back({"left", 16, grey, grey, grey, Glyph::AlignLeft});
    glyphs.push_back({"center", 16, grey, grey, grey, Glyph::AlignCenter});
    glyphs.push_back({"right", 16, grey, grey, grey, Glyph::AlignRight});
    glyphs.push_back({"justify", 16, grey, grey, grey, Glyph::AlignJustify});
    for (const char* name : {"width_constraint", "height_constraint", "centerx_constraint", "centery_constraint",
                             "top_constraint", "bottom_constraint", "leading_constraint", "trailing_constraint"})
        glyphs.push_back({name, 16, grey, grey, grey, Glyph::Triangle});

    int failures = 0;
    for (const auto& glyph : glyphs) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, glyph.size, glyph.size);
        cairo_t* cr = cairo_create(surface);
        draw(cr, glyph);
        // The context goes first, while the surface lives on through the reference held here until
        // its picture is written.
        cairo_destroy(cr);
        std::string path = std::string(argv[1]) + "/" + glyph.name + ".png";
        // cairo hands back an error object, not null, when a surface cannot be created, and
        // writing it returns that error, so this check covers creation too.
        if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
            // The loop goes on, so one run names every file that could not be written.
            ++failures;
        }
        cairo_surface_destroy(surface);
    }
    return failures ? 1 : 0;
}
