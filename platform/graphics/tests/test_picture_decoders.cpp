// The bounded decoders of pictures and PDFs from outside: what they read (every kind of PNG, as
// ImageMagick wrote it; a PDF's first page), what they refuse before decoding (sizes in a PNG's
// header, a PDF's content as the pre-scan counts it) and while drawing (operations, time), that a
// refusal is logged once, and that the main thread never decodes.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/Process.h"
#include "graphics/PDFPicture.h"
#include "graphics/PDFScan.h"
#include "graphics/PictureDecoder.h"
#include "graphics/PictureLoader.h"
#include "testing/HostileFiles.h"
#include "testing/TestSupport.h"

using namespace plat;

namespace {

// Made on the first call and shared by every test of the process, so tests that write files here
// need names of their own.
std::string folder() {
    static const std::string made = fs::makeTemporaryDirectory("pictures");
    return made;
}

// The picture is filled through a reference and returned straight after, which relies on
// offMainThread coming back only once the work is done.
Picture decodedOffMain(const PictureSource& source) {
    Picture picture;
    orvtest::offMainThread([&] { picture = decodePicture(source); });
    return picture;
}

// Runs only the pre-scan, without poppler, so a verdict can be checked apart from any rendering.
pdfscan::Verdict scanned(const orvtest::FileBytes& pdf, const pdfscan::Limits& limits = {}) {
    return pdfscan::scan(pdf.data(), pdf.size(), limits);
}

// A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the path comes back either way and the test goes on.
std::string fileOf(const std::string& name, const orvtest::FileBytes& bytes) {
    const std::string path = folder() + "/" + name;
    EXPECT_TRUE(orvtest::writeFileBytes(path, bytes));
    return path;
}

}  // namespace

// Each picture is one pixel repeated, so any position must give the expected colour whatever the
// depth, colour type or interlacing.
TEST(PictureDecoder, EveryKindOfPNGReadsAsItsColourTypeStoresIt) {
    // The type is PNG's own colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
    // pixel holds the bytes as the file stores them, two per channel at sixteen bits, and the
    // expected colour is eight bits per channel, not premultiplied.
    struct Case {
        const char* name;
        int depth, type;
        orvtest::FileBytes pixel;
        bool interlaced;
        std::vector<orvtest::PNGChunk> chunks;
        RGBA8 expected;
    };
    // In the palette case index 1 picks the second PLTE entry, (0, 0, 255), and the second tRNS
    // byte, 64. In the sixteen-bit case 0x8000 comes down to 128. Grey 128 with alpha 0 is
    // expected as four zeros: the colour under full transparency does not survive.
    const Case cases[] = {
        {"rgba", 8, 6, {255, 0, 0, 128}, false, {}, {255, 0, 0, 128}},
        {"rgb", 8, 2, {10, 200, 30}, false, {}, {10, 200, 30, 255}},
        {"palette with transparency", 8, 3, {1}, false, {{"PLTE", {0, 0, 0, 0, 0, 255}}, {"tRNS", {255, 64}}}, {0, 0, 255, 64}},
        {"grey", 8, 0, {128}, false, {}, {128, 128, 128, 255}},
        {"one-bit grey", 1, 0, {0xff}, false, {}, {255, 255, 255, 255}},
        {"grey and alpha", 8, 4, {128, 0}, false, {}, {0, 0, 0, 0}},
        {"sixteen bits", 16, 2, {255, 255, 0x80, 0x00, 0, 0}, false, {}, {255, 128, 0, 255}},
        {"interlaced", 8, 6, {1, 2, 3, 255}, true, {}, {1, 2, 3, 255}},
    };
    for (const auto& c : cases) {
        // One-bit rows carry eight pixels a byte: a width of 8 keeps one byte a row.
        const auto png = orvtest::uniformPNG(c.depth == 1 ? 8 : 9, 9, c.depth, c.type, c.pixel, c.interlaced, c.chunks);
        const Picture picture = decodedOffMain(PictureSource::data(png, PictureKind::asset));
        ASSERT_TRUE(picture.decoded()) << c.name;
        // Both points lie inside the narrowest picture, 8 x 9. In the interlaced case (0, 0)
        // belongs to the first Adam7 pass and (5, 7), on an odd row, to the last, so a decoder
        // that stops after the early passes is noticed.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 7}}) {
            const RGBA8 p = picture.image.pixel(x, y);
            // Colour channels may be off by one from rounding; alpha has to be exact.
            EXPECT_NEAR(p.r, c.expected.r, 1) << c.name;
            EXPECT_NEAR(p.g, c.expected.g, 1) << c.name;
            EXPECT_NEAR(p.b, c.expected.b, 1) << c.name;
            EXPECT_EQ(p.a, c.expected.a) << c.name;
        }
        // One point per pixel: the size equals the pixel counts. The width is taken from the image
        // because it is 8 for the one-bit case and 9 for the others.
        EXPECT_EQ(picture.image.size(), (Size{double(picture.image.pixelWidth()), 9}));
    }
    // A file cut short, and bytes that are no PNG, are unreadable, not refused.
    auto cut = orvtest::uniformPNG(9, 9, 8, 6, {1, 2, 3, 4});
    // Twenty bytes are the 12 of the closing IEND chunk and 8 of what stands before it, so the
    // header still reads well and the failure comes later, in the picture data.
    cut.resize(cut.size() - 20);
    for (const auto& bytes : {cut, orvtest::FileBytes{'G', 'I', 'F', '8'}}) {
        const Picture picture = decodedOffMain(PictureSource::data(bytes, PictureKind::asset));
        // Neither decoded nor refused is a third outcome: refusal is kept for input that goes over
        // a limit.
        EXPECT_FALSE(picture.decoded());
        EXPECT_FALSE(picture.refused());
    }
}

// 32768 x 1 has few pixels in all, so it is the length of a side that must refuse it, in either
// direction; 8192 x 1 shows that a long, thin picture within the limits still decodes.
TEST(PictureDecoder, SizesOverTheCapsAreRefusedFromTheHeaderAlone) {
    struct Case {
        std::uint32_t width, height;
        bool refused;
    };
    // The pixels are never there: only a refusal can come back quickly and whole.
    const Case cases[] = {{20000, 20000, true}, {32768, 1, true}, {1, 32768, true}, {8193, 8193, true},
                          {8192, 1, false}};
    LogCapture log;
    for (const auto& c : cases) {
        const std::string path =
            fileOf("size-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png", orvtest::blackPNG(c.width, c.height));
        // The header's size is readable even for a picture that will be refused; the refusal is
        // the decoder's decision, not a failure to read.
        EXPECT_EQ(pngFileHeaderSize(path), (PixelSize{c.width, c.height}));
        // 0 decodes from bytes in memory, 1 from the file itself; both ways in have to reach the
        // same decision. The bytes carry another name, so the two inputs can be told apart in the
        // log.
        for (auto format : {0, 1}) {
            Picture picture;
            orvtest::offMainThread([&] {
                picture = format ? decodePNGFile(path, PictureKind::layer)
                                 : decodePNG(*fs::readFile(path), PictureKind::layer, "bytes of " + path);
            });
            EXPECT_EQ(picture.refused(), c.refused) << c.width << " x " << c.height;
            EXPECT_EQ(picture.decoded(), !c.refused) << c.width << " x " << c.height;
        }
    }
    // The bracket directly before the folder matches the line of the file; the line for the bytes
    // would have "bytes of" there.
    EXPECT_TRUE(log.contains("A layer picture (" + folder() + "/size-20000x20000.png) is refused: 20000 x 20000 pixels"))
        << log.text();
    // The 28 bytes are more than the 24 in which a PNG gives its signature, width and height, so
    // it is the content that fails here and not the length.
    EXPECT_FALSE(pngHeaderSize(reinterpret_cast<const std::uint8_t*>("not a png at all, not at all"), 28));
}

// 20000 x 20000 is 400 million pixels, 1.6 GB at four bytes each, from a file under 64 KiB.
// Decoding in a child process lets its processor time and peak memory be measured apart from the
// other tests.
TEST(PictureDecoder, TheHugePictureIsRefusedInAMomentAndALittleMemory) {
    const auto png = orvtest::blackPNG(20000, 20000);
    EXPECT_LT(png.size(), 64u << 10);
    const auto run = orvtest::runLimitedChild(
        [&] {
            Picture picture;
            orvtest::offMainThread([&] { picture = decodePNG(png, PictureKind::preview); });
            // The child can report only through its exit status: 0 for refused, 3 for any other
            // outcome.
            return picture.refused() ? 0 : 3;
        },
        orvtest::kCpuScale, 30);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    // The measured bounds are skipped where the build or machine is declared relaxed; the refusal
    // itself is checked regardless. The memory bound of 300 MiB lies far below the 1.6 GB of a
    // full decode.
    if (!orvtest::boundsRelaxed()) {
        EXPECT_LT(run.cpuSeconds, 1.0);
        EXPECT_LT(run.maxResidentKilobytes, 300 * 1024);
    }
}

TEST(PictureDecoder, ARefusalIsLoggedOncePerInputAndTheMainThreadNeverDecodes) {
    const std::string path = fileOf("twice.png", orvtest::blackPNG(40000, 1));
    LogCapture log;
    // Each of the three attempts must still be refused; only the logging is done once.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(decodedOffMain(PictureSource::file(path, PictureKind::asset)).refused());
    std::size_t lines = 0;
    // The comparison adds 1 for a line that names the file and 0 for the others.
    for (const auto& line : log.messages()) lines += line.find("twice.png") != std::string::npos;
    EXPECT_EQ(lines, 1u) << log.text();

    std::vector<std::string> faults;
    // The handler writes to a local vector, so the previous one has to be put back before the test
    // ends.
    auto previous = setFaultHandler([&](const std::string& kind, const std::string& message) {
        faults.push_back(kind + ": " + message);
    });
    // Called directly on the test's own thread, and for an input already refused above: the fault
    // must be reported all the same.
    decodePNGFile(path, PictureKind::asset);
    renderPDF(orvtest::pdfFile("0 0 1 1 re f"), PictureKind::asset, "a PDF");
    Image::fromFile(path);  // the application's own pictures may be read there
    setFaultHandler(previous);
    // Exactly two faults, one for the PNG and one for the PDF, which also shows that
    // Image::fromFile raised none. ASSERT, because the next line indexes the list.
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0], "main-thread decode: An asset picture is decoded on the main thread: " + path);
}

TEST(PictureLoader, DecodesOffTheMainThreadAndAnswersOnIt) {
    const std::string path = fileOf("small.png", orvtest::blackPNG(3, 2));
    std::optional<Picture> answer;
    bool onMain = false;
    loadPicture(PictureSource::file(path, PictureKind::preview), [&](Picture picture) {
        onMain = isMainThread();
        answer = std::move(picture);
    });
    // The answer is delivered on the main thread, so this thread has to keep running its queue
    // while it waits; blocking here would hold the answer back.
    ASSERT_TRUE(orvtest::pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(answer->decoded());
    EXPECT_EQ(answer->image.pixelWidth(), 3);
}

// ---- PDFs -----------------------------------------------------------------------------------------

TEST(PDFScan, WhatCairoAndOrdinaryFilesHoldIsAdmitted) {
    // cairo's own PDF: text with an embedded font, a picture, shapes.
    const std::string path = folder() + "/cairo.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_rectangle(cr, 10, 10, 50, 50);
    cairo_fill(cr);
    cairo_move_to(cr, 20, 80);
    cairo_set_font_size(cr, 12);
    cairo_show_text(cr, "Assets");
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    cairo_set_source_surface(cr, picture, 100, 10);
    cairo_paint_with_alpha(cr, 0.5);
    cairo_surface_destroy(picture);
    cairo_destroy(cr);
    // Destroying the last reference finishes the document and writes its end to the file, so this
    // has to come before the file is read.
    cairo_surface_destroy(surface);
    auto bytes = fs::readFile(path);
    ASSERT_TRUE(bytes);
    const auto verdict = pdfscan::scan(bytes->data(), bytes->size());
    EXPECT_TRUE(verdict.admitted) << verdict.refusal;
    // A lower bound, because how many streams the document is split into is up to cairo.
    EXPECT_GE(verdict.streams, 3u);
    const Picture drawn = decodedOffMain(PictureSource::file(path, PictureKind::asset, PictureSource::Format::pdf));
    ASSERT_TRUE(drawn.decoded());
    EXPECT_EQ(drawn.image.size(), (Size{200, 100}));
    // The fill colour in eight bits: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
    EXPECT_EQ(drawn.image.pixel(60, 60), (RGBA8{51, 102, 153, 255}));

    // A form drawn a few times, each with a soft mask: an ordinary exported icon.
    const auto icons = orvtest::pdfFile("/Fm1 Do /Fm1 Do /GS1 gs /Fm1 Do", true, 20, 20,
                                        {"<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 12 >>\nstream\n"
                                         "0 0 5 5 re f\nendstream",
                                         "<< /Type /ExtGState /CA 0.5 >>"},
                                        "<< /XObject << /Fm1 5 0 R >> /ExtGState << /GS1 6 0 R >> >>");
    EXPECT_TRUE(scanned(icons).admitted) << scanned(icons).refusal;
}

TEST(PDFScan, HostileFilesAreRefusedBeforePopplerReadsThem) {
    // Builds a form object whose Length is computed from its content, so the file stays well
    // formed and is refused for what it asks, not for a wrong length.
    auto form = [](const std::string& content) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + std::to_string(content.size()) +
               " >>\nstream\n" + content + "\nendstream";
    };
    std::string thousandInner, thousandOuter;
    // A thousand calls on the page, each to a form with a thousand calls, ask for 1000 x 1000 =
    // 1,000,000 runs in only 15,000 bytes. Counting bytes or tokens would not show that work; the
    // nesting has to be multiplied out.
    for (int i = 0; i < 1000; ++i) thousandInner += "/In Do\n", thousandOuter += "/Out Do\n";
    struct Case {
        const char* name;
        orvtest::FileBytes pdf;
        const char* refusal;
    };
    // The rectangles come in two amounts to reach two limits: five million are stopped by their
    // decoded size, 600,000 fit that and are stopped by their tokens. Both huge pictures hold a
    // single byte of data, so they can be judged only by the dimensions they declare. The zero
    // byte is appended separately because a C string literal would end at it.
    const Case cases[] = {
        {"five million rectangles", orvtest::rectanglesPDF(5'000'000), "streams decoding to more than"},
        {"600,000 rectangles", orvtest::rectanglesPDF(600'000), "tokens of content"},
        {"a GiB of zeros", orvtest::zerosPDF(std::uint64_t(1) << 30), "streams decoding to more than"},
        {"forms running forms", orvtest::pdfFile(thousandOuter, true, 20, 20,
                                                 {form(thousandInner), form("0 0 1 1 re f")},
                                                 "<< /XObject << /Out 5 0 R >> >>"),
         "operations to draw"},
        {"an unknown filter", orvtest::pdfFile("q Q", false, 20, 20, {"<< /Length 3 /Filter /Brotli >>\nstream\nabc\nendstream"}),
         "a stream the scan cannot follow (Brotli)"},
        {"a huge inline picture", orvtest::pdfFile(std::string("BI /W 20000 /H 20000 /BPC 1 /CS /G ID ") + '\0' + " EI", false),
         "an inline picture of 20000 x 20000 pixels"},
        {"a huge picture", orvtest::pdfFile("/Im Do", true, 20, 20,
                                            {"<< /Subtype /Image /Width 30000 /Height 30000 /BitsPerComponent 1 "
                                             "/ColorSpace /DeviceGray /Length 1 >>\nstream\n" + std::string(1, '\0') + "\nendstream"},
                                            "<< /XObject << /Im 5 0 R >> >>"),
         "a picture of 30000 x 30000 pixels"},
        {"an encrypted file", orvtest::pdfFile("q Q", false, 20, 20, {"<< /Encrypt << /Filter /Standard >> >>"}),
         "an encrypted file"},
    };
    for (const auto& c : cases) {
        const auto verdict = scanned(c.pdf);
        EXPECT_FALSE(verdict.admitted) << c.name;
        // The reason is checked as well as the refusal, so a file turned away by some other limit
        // than the one meant does not pass.
        EXPECT_NE(verdict.refusal.find(c.refusal), std::string::npos) << c.name << ": " << verdict.refusal;
    }
}

TEST(PDFPicture, ADrawingPastItsOperationsOrItsTimeIsRefusedNotShownInPart) {
    // Within the pre-scan's caps, but more drawing than these limits allow.
    std::string fills;
    // Each fill covers the whole 20 x 20 page in PDF's default black, so a drawing cut after 100
    // of them would look just like the complete one. Only the picture's state can tell them apart.
    for (int i = 0; i < 20000; ++i) fills += "0 0 20 20 re f\n";
    const auto pdf = orvtest::pdfFile(fills);
    // If the pre-scan refused this file, the refusals below would say nothing about the limits on
    // drawing.
    ASSERT_TRUE(scanned(pdf).admitted);
    PDFRenderLimits fewOperations;
    fewOperations.drawingOperations = 100;
    PDFRenderLimits noTime;
    // With no time at all the render is over its limit however fast the machine is, so the outcome
    // does not depend on speed.
    noTime.seconds = 0.0;
    LogCapture log;
    Picture cut, late, whole;
    orvtest::offMainThread([&] {
        cut = renderPDF(pdf, PictureKind::asset, "few", fewOperations);
        late = renderPDF(pdf, PictureKind::asset, "late", noTime);
        // The same bytes under the default limits must draw, which shows that the two refusals
        // come from the limits and not from the file.
        whole = renderPDF(pdf, PictureKind::asset, "whole");
    });
    EXPECT_TRUE(cut.refused());
    EXPECT_EQ(cut.refusal, "a PDF more than 100 drawing operations");
    EXPECT_TRUE(late.refused());
    EXPECT_NE(late.refusal.find("within 0 s"), std::string::npos) << late.refusal;
    ASSERT_TRUE(whole.decoded());
    EXPECT_EQ(whole.image.pixel(3, 3), (RGBA8{0, 0, 0, 255}));
    EXPECT_TRUE(log.contains("An asset picture (few) is refused: a PDF more than 100 drawing operations")) << log.text();
}

TEST(PDFPicture, TheHostilePDFsAreRefusedInAMomentAndALittleMemory) {
    // The second file decodes to 1 GiB, so a scan that kept the whole decoded stream in memory
    // would break the 300 MiB bound below.
    const orvtest::FileBytes cases[] = {orvtest::rectanglesPDF(5'000'000), orvtest::zerosPDF(std::uint64_t(1) << 30)};
    for (const auto& pdf : cases) {
        const auto run = orvtest::runLimitedChild(
            [&] {
                Picture picture;
                // Goes through renderPDF rather than the scan alone, so the bounds hold for the
                // path that real pictures take.
                orvtest::offMainThread([&] { picture = renderPDF(pdf, PictureKind::asset); });
                return picture.refused() ? 0 : 3;
            },
            orvtest::kCpuScale, 30);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        if (!orvtest::boundsRelaxed()) {
            EXPECT_LT(run.cpuSeconds, 1.0);
            EXPECT_LT(run.maxResidentKilobytes, 300 * 1024);
        }
    }
}

// A render's time is the processor time of the thread that draws: a drawing that needs less than
// its time is drawn though it takes longer than that in real time, as on a machine busy building
// in Xcode. Here the process is stopped for 5 s in the middle of a drawing of a few tenths of a
// second, whose time is 4 s.
TEST(PDFPicture, ItsTimeIsTheDrawingThreadsProcessorTimeSoABusyMachineStillDrawsIt) {
    // Run in a child because SIGSTOP halts a whole process; here it halts the child and not the
    // test runner. Exit status 3 means that the set-up failed.
    const auto run = orvtest::runLimitedChild(
        [] {
            // Wide strokes across the page, each its own work for the rasteriser: a few tenths of a
            // second of processor time.
            std::string strokes = "6 w\n";
            // The lines fan across the page, from (0, 0)–(999, 1000) for the first to (999, 0)–(0,
            // 1000) for the last, so no two strokes are the same.
            for (int i = 0; i < 1000; ++i)
                strokes += std::to_string(i % 1000) + " 0 m " + std::to_string(999 - i % 1000) + " 1000 l S\n";
            const auto pdf = orvtest::pdfFile(strokes, true, 1000, 1000);
            // What is done once per process (poppler's set-up) is done before.
            orvtest::offMainThread([&] { renderPDF(pdf, PictureKind::asset, "first"); });
            PDFRenderLimits limits;
            limits.seconds = 4;
            // The stop comes 50 ms after the render is begun, however late this process or the
            // stopper is scheduled: within the drawing, not before its time starts.
            int begun[2];
            if (::pipe(begun) != 0) return 3;
            // Taken before the fork, so that the stopper holds the id of the process it is to stop
            // and not its own.
            const pid_t self = ::getpid();
            const pid_t stopper = ::fork();
            if (stopper == 0) {
                char byte = 0;
                // Blocks until the drawing thread sends its byte, which starts the 50 ms from the
                // render and not from the fork.
                if (::read(begun[0], &byte, 1) == 1) {
                    ::usleep(50'000);
                    ::kill(self, SIGSTOP);
                    ::usleep(5'000'000);
                    ::kill(self, SIGCONT);
                }
                ::_exit(0);
            }
            ::close(begun[0]);
            if (stopper < 0) return 3;
            Picture picture;
            double seconds = 0;
            orvtest::offMainThread([&] {
                // The steady clock goes on while the process is stopped, so this measures real
                // time, the 5 s stop included, unlike the limit being tested.
                const auto start = std::chrono::steady_clock::now();
                // Sent directly before the render, so that nothing slow comes between the signal
                // and the drawing.
                if (::write(begun[1], "x", 1) != 1) return;
                picture = renderPDF(pdf, PictureKind::asset, "stopped", limits);
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
            ::close(begun[1]);
            int status = 0;
            ::waitpid(stopper, &status, 0);
            if (!picture.decoded()) return 4;
            // A stop within the drawing gives at least 5 s, more than the limit of 4, and so 0. A
            // drawing of 0.3 s that ended before the stop would give 0.3 and so 5, since the test
            // would then have shown nothing.
            return seconds > limits.seconds ? 0 : 5;
        },
        60, 60);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
    EXPECT_EQ(run.status, 0) << "4: refused though it drew for less than its time, 5: the stop came after the drawing";
}
