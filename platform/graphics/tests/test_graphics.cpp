// The graphics stand-in: geometry rules, bitmaps in the named byte layouts, images read back by
// ImageMagick, effects (shadows, layers, stroke clips), fonts and text measurement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "graphics/AttributedString.h"
#include "graphics/BitmapContext.h"
#include "graphics/Font.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Image.h"

using namespace plat;

namespace {

// Asks ImageMagick for one pixel, with y counted from the top row, so the file is judged by an
// outside reader. If the program cannot be run, the returned words match no expected colour and
// the comparison fails.
std::string magickPixel(const std::string& file, int x, int y) {
    auto r = runProcess("/usr/bin/convert", {file, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
    return r ? r->output : "convert failed";
}

// Calls makeTemporaryDirectory each time, so keep the returned path rather than asking for the
// same name again.
std::string tempFile(const std::string& name) { return fs::makeTemporaryDirectory("graphics") + "/" + name; }

}  // namespace

TEST(Geometry, RectRules) {
    Rect a(0, 0, 10, 10), b(20, 20, 5, 5);
    // The two squares are 10 units apart, so they share nothing. The null rectangle adds nothing
    // to a union.
    EXPECT_TRUE(a.intersection(b).isNull());
    EXPECT_EQ(Rect::null().unionWith(b), b);
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 25, 25));
    // A negative size extends back from the origin: x runs from 10 - 4 = 6 and y from 10 - 6 = 4.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_TRUE(a.contains(Point{0, 0}));
    EXPECT_FALSE(a.contains(Point{10, 5}));  // max edge is outside
    // Insetting a width of 10 by 6 on both sides would leave -2, which gives null, whereas a width
    // of 0 below is merely empty.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    EXPECT_TRUE(Rect(1, 1, 0, 5).isEmpty());
    // Edges move outward to whole numbers: x 0.5 to 1.5 and y 0.2 to 1.2 both become 0 to 2.
    EXPECT_EQ(Rect(0.5, 0.2, 1, 1).integral(), Rect(0, 0, 2, 2));
    auto t = AffineTransform::translation(5, 0).concat(AffineTransform::scale(2, 2));  // translate, then scale
    // x is (1 + 5) * 2 = 12. In the opposite order it would be 1 * 2 + 5 = 7, so this pins which
    // transform concat applies first.
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 2}));
    EXPECT_EQ(t.inverted().apply(Point{12, 2}), (Point{1, 1}));
}

TEST(Bitmap, LayoutsAtTheEdges) {
    BitmapContext bc(2, 1);
    // Half alpha is stored as 128. Premultiplied layouts carry red as 128 too, while the straight
    // layout divides it back to 255.
    bc.context().setFillColor(Color::deviceRGB(1, 0, 0, 0.5));
    bc.context().fillRect(Rect(0, 0, 1, 1));  // left pixel
    struct Case { PixelLayout layout; std::vector<std::uint8_t> left; };
    const Case cases[] = {
        {PixelLayout::RGBAPremultiplied, {128, 0, 0, 128}},
        {PixelLayout::ARGBPremultiplied, {128, 128, 0, 0}},
        {PixelLayout::BGRAPremultiplied, {0, 0, 128, 128}},
        {PixelLayout::RGBAStraight, {255, 0, 0, 128}},
        {PixelLayout::RGBXNoneSkipLast, {128, 0, 0, 255}},
    };
    for (auto& c : cases) {
        Bytes b = bc.bytes(c.layout);
        // Two pixels of four bytes with no row padding; the size must hold before the first four
        // bytes are sliced off.
        ASSERT_EQ(b.size(), 8u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), c.left) << int(c.layout);
        auto back = BitmapContext::fromBytes(b, 2, 1, 8, c.layout);
        // The layout without alpha writes 255 for a half transparent pixel, so its bytes no longer
        // hold what was drawn and the round trip leaves it out.
        if (c.layout != PixelLayout::RGBXNoneSkipLast) {
            EXPECT_EQ(back->bytes(c.layout), b) << int(c.layout);
        }
    }
    EXPECT_FALSE(BitmapContext(0, 5).isValid());
}

TEST(Bitmap, OriginIsBottomLeftAndImagesDrawUpright) {
    // A 1 × 2 image: red top row, blue bottom row.
    BitmapContext src(1, 2);
    src.context().setFillColor(Color::red());
    src.context().fillRect(Rect(0, 1, 1, 1));  // y up: the top row
    src.context().setFillColor(Color::blue());
    src.context().fillRect(Rect(0, 0, 1, 1));
    Image img = src.makeImage();
    EXPECT_EQ(img.pixel(0, 0), (RGBA8{255, 0, 0, 255}));

    // The second pass mirrors y as 20 - y and tells the context so through setFlipped; the image
    // must come out the same way up in both.
    for (bool flipped : {false, true}) {
        BitmapContext dst(10, 20);
        auto& ctx = dst.context();
        if (flipped) {
            ctx.translate(0, 20);
            ctx.scaleBy(1, -1);
            ctx.setFlipped(true);
        }
        img.drawInRect(ctx, Rect(0, 0, 10, 20));
        Image out = dst.makeImage();
        // Rows count from the top here. Rows 2 and 17 lie well away from the colour boundary at
        // row 10, where scaling may blend the two.
        EXPECT_EQ(out.pixel(5, 2), (RGBA8{255, 0, 0, 255})) << flipped;
        EXPECT_EQ(out.pixel(5, 17), (RGBA8{0, 0, 255, 255})) << flipped;
    }
}

TEST(Image, PNGReadByImageMagick) {
    BitmapContext bc(40, 30);
    // 128 / 255 lands exactly on a byte value, so the comparisons below need no tolerance.
    bc.context().setFillColor(Color::rgb(0, 128 / 255.0, 1));
    bc.context().fillRect(Rect(0, 0, 20, 30));
    std::string file = tempFile("a.png");
    ASSERT_TRUE(bc.makeImage().writePNG(file));
    auto id = runProcess("/usr/bin/identify", {"-format", "%w %h", file});
    ASSERT_TRUE(id);
    EXPECT_EQ(id->output, "40 30");
    EXPECT_EQ(magickPixel(file, 5, 5), "srgba(0,128,255,1)");
    // The right half was not painted and must stay fully transparent in the file.
    EXPECT_EQ(magickPixel(file, 30, 5), "srgba(0,0,0,0)");

    Image back = Image::fromFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.pixel(5, 5), (RGBA8{0, 128, 255, 255}));
    EXPECT_FALSE(Image::fromPNG(Bytes{'n', 'o', 't'}));
    // A correct PNG signature with no valid chunk after it, so checking the signature alone would
    // not be enough to reject it.
    ASSERT_TRUE(fs::writeAtomically(file, std::string("\x89PNG\r\n\x1a\ngarbage")));
    EXPECT_FALSE(Image::fromFile(file));

    // The same picture followed by zeros up to one byte past the cap (sparse, so cheap to make):
    // refused without being read; a pipe is refused without waiting for a writer.
    std::string big = tempFile("big.png");
    ASSERT_TRUE(back.writePNG(big));
    // Loaded once at its normal length, so the failure after truncate lengthens the file comes
    // from the length and not from the picture.
    ASSERT_TRUE(Image::fromFile(big));
    ASSERT_EQ(::truncate(big.c_str(), off_t(Image::kMaxFileBytes) + 1), 0);
    EXPECT_FALSE(Image::fromFile(big));
    std::string pipe = tempFile("pipe.png");
    // Nothing opens the other end, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(Image::fromFile(pipe));
}

TEST(Image, SizesACairoImageCannotHaveGiveNoImage) {
    const double inf = INFINITY, nan = NAN;
    // Infinite and NaN sides, a finite one far beyond any integer type, and one pixel over the
    // limit.
    for (Size size : {Size{inf, 10}, Size{10, -inf}, Size{nan, 10}, Size{10, nan}, Size{1e300, 1},
                      Size{Image::kMaxPixelsPerSide + 1.0, 1}})
        EXPECT_FALSE(Image::blank(size)) << size.width << " x " << size.height;
    EXPECT_FALSE(Image::blank({10, 10}, nan));
    // 20000 points at scale 2 are 40000 pixels: the limit applies to pixels, not to points.
    EXPECT_FALSE(Image::blank({20000, 1}, 2));
    // What fits keeps its pixels; a side of no length still gets one.
    Image widest = Image::blank({Image::kMaxPixelsPerSide, 1});
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest.pixelWidth(), Image::kMaxPixelsPerSide);
    Image empty = Image::blank({0, -5});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.pixelWidth(), 1);
    EXPECT_EQ(empty.pixelHeight(), 1);
}

TEST(Effects, ShadowFallsAtItsOffsetInBaseSpace) {
    BitmapContext bc(40, 40);
    auto& ctx = bc.context();
    ctx.scaleBy(2, 2);  // the offset is not scaled by the transform
    ctx.setShadow({5, 5}, 0, Color::deviceRGB(0, 0, 1, 1));
    ctx.setFillColor(Color::red());
    ctx.fillRect(Rect(5, 5, 5, 5));  // device x 10..20, y (from top) 20..30
    Image img = bc.makeImage();
    EXPECT_EQ(img.pixel(12, 25), (RGBA8{255, 0, 0, 255}));  // the shape covers its shadow
    // The shape covers x 10 to 20 and rows 20 to 30, and its shadow x 15 to 25 and rows 15 to 25.
    // This pixel is in the shadow but outside the shape.
    EXPECT_EQ(img.pixel(22, 17), (RGBA8{0, 0, 255, 255}));  // shadow: 5 right, 5 up
    // Left of both the shape and the shadow, so nothing may be painted here.
    EXPECT_EQ(img.pixel(8, 25).a, 0);
}

TEST(Effects, TransparencyLayerCompositesOnceWithAlpha) {
    BitmapContext bc(10, 10);
    auto& ctx = bc.context();
    // Set before the layer begins, so it applies to the finished layer as a whole. Applied to each
    // fill instead, it would give 0.5 + 0.5 * 0.5 = 0.75, an alpha near 191 rather than 128.
    ctx.setAlpha(0.5);
    ctx.beginTransparencyLayer();
    ctx.setFillColor(Color::red());
    ctx.fillRect(Rect(0, 0, 10, 10));
    ctx.fillRect(Rect(0, 0, 10, 10));  // overlapping draws do not add up inside the layer
    ctx.endTransparencyLayer();
    EXPECT_NEAR(bc.makeImage().pixel(5, 5).a, 128, 1);
}

TEST(Effects, ClipToStrokedPathPaintsOnlyTheStroke) {
    BitmapContext bc(40, 40);
    auto& ctx = bc.context();
    ctx.saveGState();
    ctx.setLineWidth(4);
    ctx.addRect(Rect(10, 10, 20, 20));
    // With a width of 4 the outline becomes a band reaching 2 units to either side of the
    // rectangle's edge, so the left side covers x 8 to 12.
    ctx.replacePathWithStrokedPath();
    ctx.clip(FillRule::EvenOdd);
    // Both ends of the gradient are red, so a pixel's colour tells only whether the clip let it
    // through.
    ctx.drawLinearGradient(Gradient(Color::red(), Color::red()), {0, 0}, {40, 0}, 3);
    // Takes the clip away again with the saved state.
    ctx.restoreGState();
    Image img = bc.makeImage();
    EXPECT_EQ(img.pixel(10, 20), (RGBA8{255, 0, 0, 255}));  // on the left edge of the outline
    EXPECT_EQ(img.pixel(20, 20).a, 0);                      // inside
    EXPECT_EQ(img.pixel(2, 20).a, 0);                       // outside
}

TEST(Effects, RecorderSeesCallsAndPatternTilesFromTheOrigin) {
    auto rec = std::make_shared<GraphicsContext::Recorder>();
    BitmapContext tileBc(2, 2);
    tileBc.context().setFillColor(Color::lightGray());
    tileBc.context().fillRect(Rect(0, 0, 1, 1));  // bottom left
    BitmapContext bc(4, 4);
    // Attached to the target context only, so the drawing of the tile is not among the recorded
    // lines.
    bc.context().setRecorder(rec);
    bc.context().setFillColor(Color::pattern(tileBc.makeImage()));
    bc.context().fillRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(rec->lines(), (std::vector<std::string>{"setFillColor pattern", "fillRect 0 0 4 4"}));
    Image img = bc.makeImage();
    // Tiles repeat every 2 pixels from the bottom left, and rows count from the top. The painted
    // square therefore shows at (0, 3), and again at (2, 1), one tile right and one up.
    EXPECT_EQ(img.pixel(0, 3), (RGBA8{170, 170, 170, 255}));  // bottom-left square of the first tile
    EXPECT_EQ(img.pixel(2, 1), (RGBA8{170, 170, 170, 255}));
    // The tile's bottom right square was left unpainted, so it stays transparent in the fill.
    EXPECT_EQ(img.pixel(1, 3).a, 0);
}

TEST(PDF, OnePageDocumentOfTheMediaBox) {
    PDFContext pdf({200, 100});
    pdf.context().setFillColor(Color::red());
    pdf.context().fillRect(Rect(0, 0, 50, 50));
    // The document's bytes are taken from finish, after the drawing is done.
    Bytes data = pdf.finish();
    std::string file = tempFile("a.pdf");
    ASSERT_TRUE(fs::writeAtomically(file, data));
    auto info = runProcess("/usr/bin/pdfinfo", {file});
    ASSERT_TRUE(info);
    // The spaces are the column padding pdfinfo prints, so the text must match them exactly.
    EXPECT_NE(info->output.find("Page size:       200 x 100 pts"), std::string::npos) << info->output;
    // Cuts just after the label; stoi skips the padding before the number and stops at the end of
    // the line.
    auto pages = info->output.substr(info->output.find("Pages:") + 6);
    EXPECT_EQ(std::stoi(pages), 1);
}

TEST(Fonts, ByNameOnlyWhenTheMatchCarriesIt) {
    ASSERT_TRUE(Font::named("DejaVuSans", 12));          // PostScript name
    auto full = Font::named("DejaVu Sans Bold", 12);     // full name
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->isBold());
    // Font matching commonly falls back to a similar font. A name that is not installed, or that
    // differs in case as below, must give nothing rather than a substitute.
    EXPECT_FALSE(Font::named("Helvetica-NotInstalled", 12));
    EXPECT_FALSE(Font::named("dejavusans", 12));
    Font sys = Font::systemFont(13);
    EXPECT_EQ(sys.familyName(), "DejaVu Sans");
    EXPECT_EQ(sys.pointSize(), 13);
    // The descender counts as negative, so subtracting it adds the depth below the baseline.
    EXPECT_NEAR(sys.lineHeight(), sys.ascender() - sys.descender(), 2);
}

TEST(Fonts, FromFile) {
    // The extension says font but the content is text, so a font must not be accepted by its name.
    std::string text = tempFile("not-a-font.ttf");
    ASSERT_TRUE(fs::writeAtomically(text, std::string("hello, I am text\n")));
    EXPECT_FALSE(Font::fromFile(text, 13));
    EXPECT_FALSE(Font::fromFile(std::nullopt, 13));
    EXPECT_FALSE(Font::fromFile(std::string("/nonexistent/x.ttf"), 13));
    // Needs the DejaVu fonts installed at this path, as the checks by name need them known to the
    // system.
    auto f = Font::fromFile(std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 13);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->familyName(), "DejaVu Sans");
    EXPECT_EQ(f->pointSize(), 13);
}

TEST(Text, AttributesOverUTF16Ranges) {
    AttributedString s("a😀b", TextAttributes::withFont(Font::systemFont(12)));
    ASSERT_EQ(s.length(), 4u);  // the emoji is two UTF-16 units
    // Covers both halves of the emoji. The colour joins the font already there instead of
    // replacing it, as the checks below show.
    s.addAttributes(TextAttributes::withColor(Color::red()), {1, 2});
    Range r;
    // Asked in the middle of the run, it still reports the range of the whole run.
    auto a = s.attributesAt(2, &r);
    EXPECT_EQ(r, (Range{1, 2}));
    EXPECT_EQ(a.foregroundColor, Color::red());
    EXPECT_EQ(a.font, Font::systemFont(12));
    EXPECT_EQ(s.runs().size(), 3u);
    // Two units replace two, so later positions do not move, and the new text takes over the red
    // of what it replaced.
    s.replaceCharacters({1, 2}, "xy");
    EXPECT_EQ(s.string(), "axyb");
    EXPECT_EQ(s.substring({1, 2}).string(), "xy");
    EXPECT_EQ(s.attributesAt(1).foregroundColor, Color::red());
}

TEST(Text, RunsSetAtOnceMustCoverTheTextInOrder) {
    AttributedString s("abcd");
    const auto red = TextAttributes::withColor(Color::red());
    // Equal neighbours merge; gaps, overlaps and short or long covers change nothing.
    EXPECT_TRUE(s.setRuns({{{0, 1}, red}, {{1, 2}, red}, {{3, 0}, {}}, {{3, 1}, {}}}));
    // The two red runs join into units 0 to 2, and the run of length 0 leaves no trace.
    const std::vector<AttributedString::Run> expected = {{{0, 3}, red}, {{3, 1}, {}}};
    EXPECT_EQ(s.runs(), expected);
    // In turn: too short, overlapping at unit 1, a gap at unit 2, one unit too long, and no runs
    // at all for a text of four units.
    for (auto bad : std::vector<std::vector<AttributedString::Run>>{
             {{{0, 2}, {}}}, {{{0, 2}, {}}, {{1, 3}, {}}}, {{{0, 2}, {}}, {{3, 1}, {}}}, {{{0, 5}, {}}}, {}})
        EXPECT_FALSE(s.setRuns(bad));
    // The refused calls must leave the earlier runs whole, not partly replaced.
    EXPECT_EQ(s.runs(), expected);
}

TEST(Text, RunsOfEqualAttributesShareOneSet) {
    const auto red = TextAttributes::withColor(Color::red()), blue = TextAttributes::withColor(Color::blue());
    AttributedString s("abcdefg");
    // A set given twice is one: its runs merge where they meet and name the same attributes.
    EXPECT_TRUE(s.setRuns({red, blue, red, {}}, {{{0, 2}, 0}, {{2, 1}, 2}, {{3, 1}, 1}, {{4, 1}, 3}, {{5, 2}, 0}}));
    const std::vector<AttributedString::Run> expected = {{{0, 3}, red}, {{3, 1}, blue}, {{4, 1}, {}}, {{5, 2}, red}};
    EXPECT_EQ(s.runs(), expected);
    // Addresses are compared, not values: two equal copies would pass a comparison by value
    // without sharing anything.
    EXPECT_EQ(&s.runs()[0].attributes, &s.runs()[3].attributes);
    // An index outside the sets, or ranges that do not cover the text in order, change nothing.
    EXPECT_FALSE(s.setRuns({red}, {{{0, 7}, 1}}));
    // Unit 3 belongs to neither range.
    EXPECT_FALSE(s.setRuns({red}, {{{0, 3}, 0}, {{4, 3}, 0}}));
    EXPECT_EQ(s.runs(), expected);
    // Runs given whole, and texts joined, cut and edited, keep sharing.
    EXPECT_TRUE(s.setRuns({{{0, 1}, red}, {{1, 1}, blue}, {{2, 1}, red}, {{3, 4}, blue}}));
    EXPECT_EQ(&s.runs()[0].attributes, &s.runs()[2].attributes);
    EXPECT_EQ(&s.runs()[1].attributes, &s.runs()[3].attributes);
    AttributedString joined = s;
    joined.append(s);
    // Four runs each: the first text ends in blue and the second begins in red, so nothing merges
    // where they meet.
    ASSERT_EQ(joined.runs().size(), 8u);
    EXPECT_EQ(&joined.runs()[0].attributes, &joined.runs()[4].attributes);
    // Cuts into the blue run at the end as well. The expected text is built separately, as blue
    // with red at units 1, 6 and 8.
    EXPECT_EQ(joined.substring({1, 10}), [] {
        AttributedString cut("bcdefgabcd", TextAttributes::withColor(Color::blue()));
        cut.setAttributes(TextAttributes::withColor(Color::red()), {1, 1});
        cut.setAttributes(TextAttributes::withColor(Color::red()), {6, 1});
        cut.setAttributes(TextAttributes::withColor(Color::red()), {8, 1});
        return cut;
    }());
    // A change over the whole text must give runs that shared a set one changed set, not a copy
    // each.
    joined.addAttributes(TextAttributes::withFont(Font::systemFont(12)), {0, joined.length()});
    EXPECT_EQ(&joined.runs()[0].attributes, &joined.runs()[2].attributes);
    EXPECT_EQ(joined.runs()[1].attributes.font, Font::systemFont(12));
}

TEST(Text, ManyKindsOfRunsStillMergeAndCompareByValue) {
    // More kinds than a new set is compared with: an equal set may be held twice, and still reads as one.
    constexpr std::uint32_t kKinds = 100;
    // Both start as the same plain text; one gets its runs by index in a single call, the other
    // range by range.
    AttributedString indexed(std::string(kKinds + 2, 'x')), ranged = indexed;
    std::vector<TextAttributes> sets;
    std::vector<AttributedString::IndexedRun> runs;
    for (std::uint32_t i = 0; i < kKinds; ++i) {
        sets.push_back({});
        sets.back().kern = i;
        runs.push_back({{i, 1}, i});
        ranged.setAttributes(sets.back(), {i, 1});
    }
    // An equal copy of set 0 under index 100. The last two runs name indices 0 and 100, so they
    // can merge only if the sets are compared by value.
    sets.push_back(sets[0]);
    runs.push_back({{kKinds, 1}, 0});
    runs.push_back({{kKinds + 1, 1}, kKinds});
    ranged.setAttributes(sets[0], {kKinds, 2});
    ASSERT_TRUE(indexed.setRuns(sets, runs));
    // 102 units give 101 runs: 100 of one unit, then the merged one of two.
    ASSERT_EQ(indexed.runs().size(), kKinds + 1);
    EXPECT_EQ(indexed.runs().back().range, (Range{kKinds, 2}));
    EXPECT_EQ(indexed, ranged);
}

TEST(Text, WrappedHeightCountsLines) {
    Font f = Font::systemFont(12);
    AttributedString one("Word", TextAttributes::withFont(f));
    double line = textlayout::height(one, 0);
    EXPECT_NEAR(line, f.lineHeight(), 1);
    AttributedString three("alpha beta gamma delta epsilon zeta eta theta", TextAttributes::withFont(f));
    // Measured unwrapped, with one unit to spare so that rounding does not push the third word to
    // the next line.
    double w = textlayout::size(AttributedString("alpha beta gamma", TextAttributes::withFont(f)), 0).width + 1;
    EXPECT_NEAR(textlayout::height(three, w), 3 * line, 1);
    // An empty text without a font still takes the height of one line in the 12 point system font.
    EXPECT_NEAR(textlayout::height(AttributedString("", {}), 100), Font::systemFont(12).lineHeight(), 1);
}

TEST(Text, LineCountIsTheLinesHoldingCharactersAtTheWidth) {
    const Font f = Font::systemFont(12);
    auto text = [&](const char* s) { return AttributedString(s, TextAttributes::withFont(f)); };
    const double threeWords = textlayout::size(text("alpha beta gamma"), 0).width + 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double width;
        std::size_t lines;
    };
    // Zero, negative, NaN, infinite and huge widths all mean no wrapping. A closing newline opens
    // no further line, but the blank line between a and b counts. The empty text has 0 lines,
    // although its height is that of one.
    for (const Case& c : std::vector<Case>{{"", 100, 0},
                                           {"Word", 0, 1},
                                           {"alpha beta gamma delta epsilon zeta eta theta", threeWords, 3},
                                           {"alpha beta gamma delta epsilon zeta eta theta", -5, 1},
                                           {"alpha beta gamma delta epsilon zeta eta theta", nan, 1},
                                           {"alpha beta gamma delta epsilon zeta eta theta", inf, 1},
                                           {"alpha beta gamma delta epsilon zeta eta theta", 1e300, 1},
                                           {"one line\n", 500, 1},
                                           {"a\n\nb", 500, 3}})
        EXPECT_EQ(textlayout::lineCount(text(c.text), c.width), c.lines) << c.text << " at " << c.width;
    // A word wider than the width is broken rather than left on one line.
    EXPECT_GE(textlayout::lineCount(text("Unbreakableword"), 10), 2u);
}

TEST(Text, DrawsUprightInUnflippedContext) {
    BitmapContext bc(60, 30);
    AttributedString s("T", TextAttributes::withFont(Font::systemFont(24), Color::black()));
    s.drawAtPoint(bc.context(), {5, 2});
    Image img = bc.makeImage();
    // The bar of the T is near the top of the glyph box, whose bottom sits at y = 2 (row 28).
    int topInk = -1;
    // Finds the first row from the top with a pixel more than half opaque, which skips faint
    // smoothed edges.
    for (int y = 0; y < 30 && topInk < 0; ++y)
        for (int x = 0; x < 60; ++x)
            if (img.pixel(x, y).a > 128) { topInk = y; break; }
    ASSERT_GE(topInk, 0);
    int bar = 0, stemRow = 0;
    // Counts the inked pixels of two rows in one pass: the row just below the first ink, and row
    // 24, a little above the bottom of the box. Upright, the first crosses the wide bar and the
    // second the narrow stem; upside down it would be the reverse.
    for (int x = 0; x < 60; ++x) bar += img.pixel(x, topInk + 1).a > 128, stemRow += img.pixel(x, 24).a > 128;
    EXPECT_GT(bar, stemRow);
}

// A text put into a rectangle with no room left (an inset that went negative gives the null
// rectangle) draws nothing and leaves the context drawing what follows.
TEST(Text, IntoTheNullRectangleDrawsNothingAndSpoilsNoLaterDrawing) {
    BitmapContext bc(20, 20);
    auto& ctx = bc.context();
    AttributedString s("iOS@1x", TextAttributes::withFont(Font::systemFont(10), Color::black()));
    // A width of 2 inset by 2 on both sides would be -2.
    const Rect none = Rect(0, 0, 2, 20).insetBy(2, 1);
    ASSERT_TRUE(none.isNull());
    s.drawInRect(ctx, none);
    ctx.setFillColor(Color::red());
    // An error in a cairo context is sticky and silences later drawing, so this fill shows whether
    // the text call left one behind.
    ctx.fillRect(Rect(0, 0, 20, 20));
    const RGBA8 red{255, 0, 0, 255};
    EXPECT_EQ(bc.makeImage().pixel(10, 10), red);
}
