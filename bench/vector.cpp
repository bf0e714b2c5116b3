// Vector shapes. Path data: SVGPath plus buildPath over a generated text of 1,000,000 commands,
// against a plain tokeniser that cuts at letters, spaces and commas and reads each number with
// strtod in the C locale. Rendering: draw of 2,000 styled items (solid fill and border) into a PDF,
// against a bare cairo PDF surface filling and stroking the same paths; with shadows printed too.
#include <Pictavo/Pictavo.h>
#include <Vectrine/Vectrine.h>
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <locale.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/RatioReporter.h"

namespace {

// Times two separate jobs, turning path text into a path and drawing styled shapes into a PDF,
// each against a plain reference on the same input. The path text and the item lists are static
// and built at their first use from the two counts here, so main has to read its own flags before
// anything asks for them. The small style classes return fixed values to the drawing service,
// chosen so that the cairo loop can paint the same red fill and blue border. Both drawing
// benchmarks run through drawItems and differ in the shadow alone.
int gCommands = 1'000'000;
int gItems = 2'000;

// Every one of the 18 letters with its full groups, separators mixed (space, comma, none before a
// minus) and signs mixed.
const std::string& pathText() {
    // Built once from a fixed seed, so the tokeniser and the parser read the same bytes. A later
    // change of gCommands would have no effect on it.
    static const std::string text = [] {
        const std::string letters = "MmLlHhVvCcSsQqTtZz";
        // How many numbers follow each letter, in the order of the letters above: 2 for M, 1 for
        // H, 6 for C, 0 for Z. The two lists have to stay in step.
        const int counts[] = {2, 2, 2, 2, 1, 1, 1, 1, 6, 6, 4, 4, 4, 4, 2, 2, 0, 0};
        std::mt19937 random(1214);
        std::uniform_int_distribution<int> pick(0, 1 << 20);
        std::string out;
        out.reserve(std::size_t(gCommands) * 24);
        for (int i = 0; i < gCommands; ++i) {
            // Path data has to begin with a move, so the first command is fixed to M and the rest
            // are drawn at random.
            std::size_t letter = i == 0 ? 0 : std::size_t(pick(random)) % letters.size();
            out += letters[letter];
            for (int n = 0; n < counts[letter]; ++n) {
                // Values run from -10000 to 9999. They are written as they are or divided by 100
                // with two decimals, so -1234 becomes either -1234 or -12.34.
                int value = pick(random) % 20000 - 10000;
                char number[32];
                if (pick(random) % 2)
                    std::snprintf(number, sizeof number, "%d", value);
                else
                    std::snprintf(number, sizeof number, "%.2f", value / 100.0);
                // Between two numbers 0 gives a space, 1 a comma, and 2 nothing if the next number
                // starts with a minus, otherwise a space. So 12 and -5 may be joined as 12-5,
                // which still reads as two numbers because the minus can only begin a new one.
                int separator = pick(random) % 3;
                if (n > 0 || separator == 1)
                    out += separator == 2 && number[0] == '-' ? "" : separator == 1 ? "," : " ";
                out += number;
            }
            if (pick(random) % 2) out += ' ';
        }
        return out;
    }();
    return text;
}

void BM_PlainTokeniser(benchmark::State& state) {
    const std::string& text = pathText();
    // Under a locale with a decimal comma plain strtod would stop at the point in 12.34. The
    // explicit C locale keeps the result independent of the process settings, and it is created
    // only once.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    for (auto _ : state) {
        double sum = 0;
        const char* p = text.c_str();
        const char* end = p + text.size();
        while (p < end) {
            char ch = *p;
            if (ch == ' ' || ch == ',' || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
                ++p;
                continue;
            }
            char* next = nullptr;
            sum += strtod_l(p, &next, c);
            // strtod_l leaves next at p when it finds no number. Moving on by one character then
            // keeps the loop from standing still.
            p = next > p ? next : p + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_PlainTokeniser)->Unit(benchmark::kMillisecond);

void BM_SVGPathBuild(benchmark::State& state) {
    const std::string& text = pathText();
    for (auto _ : state) {
        // Parsing and building are both inside the loop, so each iteration pays for the whole way
        // from text to path elements.
        Vectrine::SVGPath parsed(text);
        auto path = parsed.buildPath();
        benchmark::DoNotOptimize(path->elements().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_SVGPathBuild)->Unit(benchmark::kMillisecond);

// Styled items: small closed shapes of lines and curves spread over a 1000 × 1000 page.
class Options : public Pictavo::StyleBorderOptions {
public:
    double lineWidth() const override { return 1; }
    void setLineWidth(double) override {}
    // Miter joins, butt caps and a miter limit of 10 are also cairo's defaults, which is why the
    // reference loop sets none of them.
    plat::LineJoin lineJoinStyle() const override { return plat::LineJoin::Miter; }
    void setLineJoinStyle(plat::LineJoin) override {}
    plat::LineCap lineCapStyle() const override { return plat::LineCap::Butt; }
    void setLineCapStyle(plat::LineCap) override {}
    double miterLimit() const override { return 10; }
    void setMiterLimit(double) override {}
    double lineDashPhase() const override { return 0; }
    void setLineDashPhase(double) override {}
    std::vector<double> dashPattern() const override { return {}; }
    void setDashPattern(std::vector<double>) override {}
    bool isDashed() const override { return false; }
    void setIsDashed(bool) override {}
    bool usesEvenOddFillRule() const override { return false; }
    void setUsesEvenOddFillRule(bool) override {}
};

class Fill : public Pictavo::StyleFill {
public:
    explicit Fill(plat::Color c) : color_(c) {}
    Pictavo::StyleFillType fillType() const override { return Pictavo::StyleFillType::solid; }
    void setFillType(Pictavo::StyleFillType) override {}
    plat::Color color() const override { return color_; }
    // Unlike the other setters of these style classes, this one stores its value.
    void setColor(plat::Color c) override { color_ = c; }
    std::shared_ptr<Pictavo::StyleGradient> gradient() const override { return nullptr; }
    void setGradient(std::shared_ptr<Pictavo::StyleGradient>) override {}
    plat::Color color_;
};

class Border : public Pictavo::StyleBorder {
public:
    // The same width as the cairo loop's line. Centred on the path, it covers 1 unit on either
    // side, as a cairo stroke does.
    double thickness() const override { return 2; }
    void setThickness(double) override {}
    Pictavo::StyleBorderPosition position() const override { return Pictavo::StyleBorderPosition::center; }
    void setPosition(Pictavo::StyleBorderPosition) override {}
    std::shared_ptr<Pictavo::StyleFill> fill() const override {
        // A new fill object is made on each call, so a caller that asks repeatedly pays for an
        // allocation each time.
        return std::make_shared<Fill>(plat::Color::blue());
    }
    void setFill(std::shared_ptr<Pictavo::StyleFill>) override {}
};

class Shadow : public Pictavo::StyleShadow {
public:
    plat::Color color() const override { return plat::Color::black().withAlpha(0.5); }
    void setColor(plat::Color) override {}
    double spread() const override { return 0; }
    void setSpread(double) override {}
    double blurRadius() const override { return 4; }
    void setBlurRadius(double) override {}
    double offsetX() const override { return 2; }
    void setOffsetX(double) override {}
    double offsetY() const override { return 3; }
    void setOffsetY(double) override {}
};

class Style : public Pictavo::Style {
public:
    explicit Style(bool withShadow) {
        // Without a shadow the list stays empty; that is the only difference between the plain and
        // the shadowed style.
        if (withShadow) shadows_ = {std::make_shared<Shadow>()};
    }
    std::vector<std::shared_ptr<Pictavo::StyleShadow>> shadows() const override { return shadows_; }
    void setShadows(std::vector<std::shared_ptr<Pictavo::StyleShadow>>) override {}
    std::vector<std::shared_ptr<Pictavo::StyleShadow>> innerShadows() const override { return {}; }
    void setInnerShadows(std::vector<std::shared_ptr<Pictavo::StyleShadow>>) override {}
    std::vector<std::shared_ptr<Pictavo::StyleFill>> fills() const override { return {fill_}; }
    void setFills(std::vector<std::shared_ptr<Pictavo::StyleFill>>) override {}
    std::vector<std::shared_ptr<Pictavo::StyleBorder>> borders() const override { return {border_}; }
    void setBorders(std::vector<std::shared_ptr<Pictavo::StyleBorder>>) override {}
    std::shared_ptr<Pictavo::StyleBorderOptions> borderOptions() const override { return options_; }
    void setBorderOptions(std::shared_ptr<Pictavo::StyleBorderOptions>) override {}

private:
    std::vector<std::shared_ptr<Pictavo::StyleShadow>> shadows_;
    std::shared_ptr<Pictavo::StyleFill> fill_ = std::make_shared<Fill>(plat::Color::red());
    std::shared_ptr<Pictavo::StyleBorder> border_ = std::make_shared<Border>();
    std::shared_ptr<Pictavo::StyleBorderOptions> options_ = std::make_shared<Options>();
};

std::vector<Pictavo::DrawItem> makeItems(bool withShadow) {
    // The seed is fixed inside the function, so the plain and the shadowed list hold the same
    // shapes and their timings differ by the shadows alone.
    std::mt19937 random(2000);
    std::uniform_real_distribution<double> at(0, 980), size(5, 20);
    // One style object is shared by all items of a list, so the items differ only in their paths.
    auto style = std::make_shared<Style>(withShadow);
    std::vector<Pictavo::DrawItem> items;
    for (int i = 0; i < gItems; ++i) {
        // Positions stay below 980 and sizes below 20, so the right and bottom edges remain within
        // the 1000 × 1000 page.
        double x = at(random), y = at(random), w = size(random), h = size(random);
        plat::Path p;
        p.moveTo({x, y});
        p.lineTo({x + w, y});
        // With x 100, y 200, w 16 and h 8 the outline goes from (100, 200) to (116, 200), curves
        // by way of (116, 204) and (108, 208) to (100, 208), and returns through the control point
        // (96, 204) to its start.
        p.curveTo({x + w, y + h / 2}, {x + w / 2, y + h}, {x, y + h});
        p.quadCurveTo({x - w / 4, y + h / 2}, {x, y});
        p.closeSubpath();
        items.emplace_back(std::move(p), style);
    }
    return items;
}

const std::vector<Pictavo::DrawItem>& items(bool withShadow) {
    // The first call builds both lists, whichever is asked for. The benchmarks call this before
    // their timed loops, so the building is not measured.
    static const std::vector<Pictavo::DrawItem> plain = makeItems(false), shadowed = makeItems(true);
    return withShadow ? shadowed : plain;
}

void BM_CairoPdfFillStroke(benchmark::State& state) {
    const auto& drawn = items(false);
    for (auto _ : state) {
        std::size_t bytes = 0;
        // The stream callback only adds up the sizes of the chunks, so the PDF is fully produced
        // but neither stored nor written to disk.
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
            [](void* closure, const unsigned char*, unsigned int n) {
                *static_cast<std::size_t*>(closure) += n;
                return CAIRO_STATUS_SUCCESS;
            },
            &bytes, 1000, 1000);
        cairo_t* cr = cairo_create(surface);
        for (const auto& item : drawn) {
            for (const auto& e : item.path().elements()) {
                // Control points come first and the end point last: a move or line uses one point,
                // a quadratic curve two, a cubic curve three, and a close none.
                const auto& p = e.points;
                switch (e.type) {
                    case plat::PathElement::Type::MoveToPoint:
                        cairo_move_to(cr, p[0].x, p[0].y);
                        break;
                    case plat::PathElement::Type::AddLineToPoint:
                        cairo_line_to(cr, p[0].x, p[0].y);
                        break;
                    case plat::PathElement::Type::AddQuadCurveToPoint:
                        cairo_curve_to(cr, p[0].x, p[0].y, p[0].x, p[0].y, p[1].x, p[1].y);
                        break;
                    case plat::PathElement::Type::AddCurveToPoint:
                        cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                        break;
                    case plat::PathElement::Type::CloseSubpath:
                        cairo_close_path(cr);
                        break;
                }
            }
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_source_rgb(cr, 1, 0, 0);
            // Keeps the path for the border. The stroke below then clears it, so the next item
            // starts with an empty path.
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 2);
            cairo_set_source_rgb(cr, 0, 0, 1);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        // Finishing writes out the rest of the document through the callback, so it has to come
        // before bytes is read and while bytes still exists.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_CairoPdfFillStroke)->Unit(benchmark::kMillisecond);

void drawItems(benchmark::State& state, bool withShadow) {
    const auto& drawn = items(withShadow);
    // One service is used for all iterations, so its construction is not timed.
    Pictavo::DrawServiceImp service;
    for (auto _ : state) {
        auto pdf = service.draw(drawn, std::nullopt, plat::Color::white(), withShadow);
        benchmark::DoNotOptimize(pdf->data());
    }
}
void BM_Draw(benchmark::State& state) { drawItems(state, false); }
void BM_DrawWithShadows(benchmark::State& state) { drawItems(state, true); }
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawWithShadows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Collects the program name and the arguments that are not handled here, so the benchmark
    // library sees only what is meant for it.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // The number starts after the 11 characters of the flag. Text that is not a number gives
        // 0, which is raised to 1, so at least one command is generated.
        if (arg.rfind("--commands=", 0) == 0)
            gCommands = std::max(1, std::atoi(arg.c_str() + 11));
        else if (arg.rfind("--items=", 0) == 0)
            gItems = std::max(1, std::atoi(arg.c_str() + 8));
        else
            rest.push_back(argv[i]);
    }
    // Freed blocks stay in the heap for the next iteration: on a virtual machine a first touch of
    // fresh pages can cost more than the parse itself, and the reference allocates nothing.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    orvbench::RatioReporter reporter;
    // Asking for the size generates the path text here, after the flags are read and before any
    // timing.
    std::printf("path text: %d commands, %.1f MB; %d items\n", gCommands, double(pathText().size()) / 1e6,
                gItems);
    benchmark::DoNotOptimize(Vectrine::SVGPath(pathText()).buildPath()->elements().size());  // warms the heap
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SVGPathBuild", "BM_PlainTokeniser",
                        "SVGPath + buildPath / strtod tokeniser over the same path text; target <= 2");
    reporter.printRatio("BM_Draw", "BM_CairoPdfFillStroke",
                        "draw of filled and stroked items / bare cairo PDF fill and stroke; target <= 3");
    reporter.printRatio("BM_DrawWithShadows", "BM_CairoPdfFillStroke",
                        "draw with a drop shadow per item / bare cairo PDF fill and stroke; no target yet");
    benchmark::Shutdown();
    return 0;
}
