// The layer export window: which layers reach the PDF, the rotation of a shape, the typed page
// sizes, the shadows and background choices, saving, and the inspector's size panel opening it.
// The PDF is read back by pdfinfo and pdftoppm. Renders run off the main thread: the tests run the
// main queue until the window has shown what it drew.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numbers>
#include <thread>

#include "assets/export/LayerExportViewController.h"
#include "foundation/Files.h"
#include "foundation/Process.h"
#include "inspector/InspectorHost.h"
#include "inspector/ORVInspectorService.h"
#include "inspector/ORVSizeViewController.h"
#include "Vectrine/SVGPath.h"
#include "testing/TestSupport.h"
#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Window.h"

namespace layer_export_test {
namespace {

using namespace mirelo;

constexpr const char* kBundle = "b1";
// A bar 40 wide and 10 high with a 10 × 10 foot under its left end: 40 × 20 in all.
constexpr const char* kFootedBar = "M0 0 H40 V10 H10 V20 H0 Z";

class LayerExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        shapes = home.path() + "/.orvelt/xbundles/" + kBundle + "/bundle/shapes";
        ASSERT_TRUE(plat::fs::createDirectory(shapes, true));
        script = std::make_unique<plat::AlertScript>([](const std::string& failure) { ADD_FAILURE() << failure; });
    }

    // A shape layer filled red; its SVG file holds `d` unless it is empty.
    LayerPtr shapeLayer(const std::string& id, const std::string& d, std::optional<std::int64_t> rotation = {}) {
        auto layer = std::make_shared<Layer>();
        layer->type = "shapeLayer";
        layer->identifier = id;
        auto fill = std::make_shared<Fills>();
        fill->fillClass = "solidColor";
        fill->color = RGBAColorModel::make(255, 0, 0, 1);
        layer->extras().fills = {fill};
        layer->extras().shape = std::make_shared<Shape>();
        layer->shape()->rotation = rotation;
        if (!d.empty()) {
            EXPECT_TRUE(plat::fs::writeAtomically(shapes + "/" + id + ".svg",
                                                  "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + d +
                                                      "\"/></svg>"));
        }
        return layer;
    }
    static void addShadow(const LayerPtr& layer) {
        layer->extras().layerEffects = std::make_shared<LayerEffects>();
        auto shadow = std::make_shared<Shadow>();
        shadow->type = "dropShadow";
        shadow->color = RGBAColorModel::make(0, 0, 0, 0.5);
        shadow->blurRadius = 4;
        shadow->offsetX = 6;
        layer->layerEffects()->shadows = {shadow};
    }
    std::shared_ptr<LayerExportViewController> loaded(std::vector<LayerPtr> layers) {
        auto controller = LayerExportViewController::make(std::move(layers), kBundle);
        EXPECT_TRUE(controller);
        if (controller) controller->loadViewIfNeeded();
        if (controller) settle(*controller);
        return controller;
    }
    // Runs the main queue until the render in flight has landed in the window.
    static void settle(const LayerExportViewController& controller) {
        EXPECT_TRUE(orvtest::pumpUntil([&] { return !controller.isRendering(); }, 60))
            << "the render never landed";
    }
    // Runs `then` on the main queue once the window shows what it drew (for tests inside the modal
    // run, which must not run the queue themselves).
    static void whenSettled(const std::shared_ptr<LayerExportViewController>& controller,
                            std::function<void()> then,
                            std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
        if (!deadline) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (controller->isRendering() && std::chrono::steady_clock::now() < *deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            plat::DispatchQueue::main()->async(
                [controller, then, deadline] { whenSettled(controller, then, deadline); });
            return;
        }
        EXPECT_FALSE(controller->isRendering()) << "the render never landed";
        then();
    }
    // The last rendered document, written out for the independent readers.
    std::string writtenPDF(const LayerExportViewController& controller) {
        const std::string path = home.path() + "/rendered.pdf";
        EXPECT_TRUE(controller.pdfData && plat::fs::writeAtomically(path, *controller.pdfData));
        return path;
    }
    // One line of what pdfinfo says of the document ("Pages", "Page size"), without the padding.
    static std::string pdfinfo(const std::string& path, const std::string& key) {
        auto r = plat::runProcess("/usr/bin/pdfinfo", {path});
        if (!r || r->exitStatus != 0) return "pdfinfo failed";
        const std::string text = "\n" + r->output;
        const auto at = text.find("\n" + key + ":");
        if (at == std::string::npos) return "no " + key;
        const auto from = text.find_first_not_of(' ', at + key.size() + 2);
        return text.substr(from, text.find('\n', from) - from);
    }
    // The page as pdftoppm draws it at one pixel a point.
    std::string pagePNG(const std::string& pdf) {
        const std::string stem = home.path() + "/page";
        auto r = plat::runProcess("/usr/bin/pdftoppm", {"-png", "-r", "72", "-singlefile", pdf, stem});
        EXPECT_TRUE(r && r->exitStatus == 0);
        return stem + ".png";
    }
    static std::string fields(const LayerExportViewController& c) {
        return c.widthTextField.lock()->stringValue() + " x " + c.heightTextField.lock()->stringValue();
    }
    static void type(const LayerExportViewController& controller, const std::weak_ptr<plat::TextField>& field,
                     const std::string& text) {
        auto f = field.lock();
        f->setStringValue(text);
        f->endEditing();
        settle(controller);
    }
    static void click(const LayerExportViewController& controller,
                      const std::weak_ptr<plat::Button>& button) {
        button.lock()->performClick();
        settle(controller);
    }
    std::vector<std::string> alertMessages() const {
        std::vector<std::string> out;
        for (const auto& m : script->presented())
            if (m.kind == plat::PresentedModal::Kind::Alert) out.push_back(m.messageText);
        return out;
    }

    orvtest::TempHome home;
    std::string shapes;
    std::unique_ptr<plat::AlertScript> script;
};

TEST_F(LayerExportTest, OnlyShapeLayersWithAReadableSVGReachTheOnePage) {
    auto text = std::make_shared<Layer>();
    text->type = "textLayer";
    text->identifier = "text-1";
    auto unreadable = shapeLayer("broken", "");
    ASSERT_TRUE(plat::fs::writeAtomically(shapes + "/broken.svg", std::string("<svg><path d=")));
    auto controller = loaded({shapeLayer("bar", kFootedBar), shapeLayer("no-file", ""), unreadable, text, nullptr});
    EXPECT_EQ(controller->drawItems.size(), 1u);
    const std::string pdf = writtenPDF(*controller);
    EXPECT_EQ(pdfinfo(pdf, "Pages"), "1");
    EXPECT_EQ(pdfinfo(pdf, "Page size"), "40 x 20 pts");
    EXPECT_EQ(fields(*controller), "40.0 x 20.0");
    // Fitted to the 320-point preview with its aspect ratio, the margins around it.
    auto preview = controller->previewImageView.lock()->image();
    EXPECT_EQ(preview.size(), (plat::Size{320, 160}));
    EXPECT_EQ(controller->backgroundView.lock()->tm, 80 - 0.5);
    EXPECT_TRUE(controller->shadowsButton.lock()->isHidden()) << "no layer has a shadow";
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(LayerExportTest, ARotationOf90TurnsThePathBackAboutItsBoxCentre) {
    auto controller = loaded({shapeLayer("bar", kFootedBar, 90)});
    const std::string pdf = writtenPDF(*controller);
    EXPECT_EQ(pdfinfo(pdf, "Page size"), "20 x 40 pts");
    // Turned a quarter anticlockwise on the page: the bar stands at the left, the foot at the
    // lower right. A clockwise turn would put the foot at the upper left.
    const std::string png = pagePNG(pdf);
    EXPECT_EQ(orvtest::pngPixel(png, 5, 5), "255,0,0,255");
    EXPECT_EQ(orvtest::pngPixel(png, 15, 35), "255,0,0,255");
    EXPECT_EQ(orvtest::pngPixel(png, 15, 5), "255,255,255,255");
}

TEST_F(LayerExportTest, TypedSizesBetween5And5000AreTakenOthersPutBack) {
    auto controller = loaded({shapeLayer("bar", kFootedBar)});
    controller->lockedButton.lock()->setState(plat::ControlState::Off);
    const struct {
        const char* width;
        const char* shown;
    } cases[] = {{"4", "40.0 x 20.0"},    {"5001", "40.0 x 20.0"}, {"abc", "40.0 x 20.0"}, {"nan", "40.0 x 20.0"},
                 {"5", "5.0 x 20.0"},     {"5000", "5000.0 x 20.0"}, {"4.999", "5000.0 x 20.0"},
                 {"12.5", "12.5 x 20.0"}};
    for (const auto& c : cases) {
        type(*controller, controller->widthTextField, c.width);
        EXPECT_EQ(fields(*controller), c.shown) << c.width;
    }
    EXPECT_EQ(pdfinfo(writtenPDF(*controller), "Page size"), "12.5 x 20 pts");
    type(*controller, controller->heightTextField, "5001");
    EXPECT_EQ(fields(*controller), "12.5 x 20.0");

    // Locked: twice the width doubles the height, and the height keeps the ratio the same way.
    type(*controller, controller->widthTextField, "40");
    controller->lockedButton.lock()->setState(plat::ControlState::On);
    type(*controller, controller->widthTextField, "80");
    EXPECT_EQ(fields(*controller), "80.0 x 40.0");
    EXPECT_EQ(controller->outputSize, (plat::Size{80, 40}));
    type(*controller, controller->heightTextField, "10");
    EXPECT_EQ(fields(*controller), "20.0 x 10.0");
    EXPECT_EQ(pdfinfo(writtenPDF(*controller), "Page size"), "20 x 10 pts");
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(LayerExportTest, TogglingShadowsGoesBackToTheNaturalSize) {
    auto shadowed = shapeLayer("bar", kFootedBar);
    addShadow(shadowed);
    auto controller = loaded({shadowed});
    auto shadows = controller->shadowsButton.lock();
    EXPECT_FALSE(shadows->isHidden());
    const plat::Size natural = *controller->outputSize;
    EXPECT_GT(natural.width, 40);
    controller->lockedButton.lock()->setState(plat::ControlState::Off);
    type(*controller, controller->widthTextField, "100");
    EXPECT_EQ(controller->outputSize->width, 100);
    click(*controller, shadows);
    EXPECT_EQ(controller->outputSize, (plat::Size{40, 20})) << "without the shadow's extent";
    type(*controller, controller->widthTextField, "100");
    click(*controller, shadows);
    EXPECT_EQ(controller->outputSize, natural);
}

TEST_F(LayerExportTest, TheColourPanelsColourFillsThePageWhenTheBackgroundIsOn) {
    auto controller = loaded({shapeLayer("bar", kFootedBar)});
    const auto clearPage = *controller->pdfData;
    const plat::Color blue = plat::Color::rgb(0, 0, 1);
    // Another sender's notification is not the panel's.
    plat::NotificationCenter::defaultCenter().post(plat::kColorPanelColorDidChangeNotification);
    plat::ColorPanel::shared()->performChooseColor(blue);
    EXPECT_EQ(controller->bgColorWell.lock()->color(), blue);
    EXPECT_FALSE(controller->isRendering()) << "the background is off: nothing rendered";
    EXPECT_EQ(*controller->pdfData, clearPage);
    click(*controller, controller->backgroundColorButton);
    EXPECT_EQ(orvtest::pngPixel(pagePNG(writtenPDF(*controller)), 30, 15), "0,0,255,255");
    plat::ColorPanel::shared()->setColor(plat::Color::rgb(0, 1, 0));
    settle(*controller);
    EXPECT_EQ(orvtest::pngPixel(pagePNG(writtenPDF(*controller)), 30, 15), "0,255,0,255");
}

TEST_F(LayerExportTest, TheWindowShowsThePreviewOnTheCheckerboardWithTheBackgroundColour) {
    auto controller = LayerExportViewController::make({shapeLayer("bar", kFootedBar)}, kBundle);
    const std::string png = home.path() + "/window.png";
    plat::Size windowSize;
    plat::DispatchQueue::main()->async([&] {
        auto window = plat::Application::shared().modalWindow();
        if (!window) return;
        plat::ColorPanel::shared()->setColor(plat::Color::rgb(0, 0, 1));
        controller->backgroundColorButton.lock()->performClick();
        whenSettled(controller, [&, window] {
            windowSize = window->frame().size;
            EXPECT_TRUE(window->savePNG(png));
            window->performClose();
        });
    });
    controller->show();
    ASSERT_GT(windowSize.width, 0) << "the window was never shown";
    auto identify = plat::runProcess("/usr/bin/identify", {"-format", "%w %h", png});
    ASSERT_TRUE(identify && identify->exitStatus == 0);
    EXPECT_EQ(identify->output, std::to_string(int(windowSize.width)) + " " + std::to_string(int(windowSize.height)));
    // The content sits under the title bar; the 40 x 20 drawing fitted 320 x 160 and centred in
    // the 320-point preview 20 points in: the bar across, the foot under its left quarter, the
    // rest of the page the background colour, the preview above and below it the checkerboard.
    const int top = int(plat::Window::kTitleBarHeight);
    EXPECT_EQ(orvtest::pngPixel(png, 180, top + 140), "255,0,0,255") << "the bar";
    EXPECT_EQ(orvtest::pngPixel(png, 60, top + 220), "255,0,0,255") << "the foot";
    EXPECT_EQ(orvtest::pngPixel(png, 220, top + 220), "0,0,255,255") << "the page's background";
    EXPECT_EQ(orvtest::pngPixel(png, 28, top + 28), "170,170,170,255") << "a grey square in the top corner";
    EXPECT_EQ(orvtest::pngPixel(png, 44, top + 28), "255,255,255,255") << "a white square beside it";
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(LayerExportTest, SavingWritesTheDocumentAndClosesAFailedWriteKeepsTheWindow) {
    auto controller = LayerExportViewController::make({shapeLayer("bar", kFootedBar)}, kBundle);
    const std::string blocker = home.path() + "/not-a-folder";
    ASSERT_TRUE(plat::fs::writeAtomically(blocker, std::string("x")));
    const std::string saved = home.path() + "/out.pdf";
    script->answer("Save", {blocker + "/out.pdf"});
    script->answer("OK");
    script->answer("Save", {saved});
    bool openAfterFailure = false;
    std::string title;
    plat::WindowPtr window;
    // Once the failed write's alert has been answered, the window must still be up.
    int waits = 0;
    std::function<void()> afterFailure = [&] {
        if (alertMessages().empty() && ++waits < 100) {
            plat::DispatchQueue::main()->async(afterFailure);
            return;
        }
        openAfterFailure = window && window->isVisible();
        controller->actionExport(nullptr);
    };
    bool pressedWhileRendering = false;
    plat::DispatchQueue::main()->async([&] {
        window = plat::Application::shared().modalWindow();
        title = window ? window->title() : "none";
        // Pressed before the first render has landed: the save waits for its document.
        pressedWhileRendering = controller->isRendering();
        controller->actionExport(nullptr);
        whenSettled(controller, afterFailure);
    });
    controller->show();
    EXPECT_EQ(title, "Export");
    EXPECT_TRUE(pressedWhileRendering);
    EXPECT_TRUE(openAfterFailure);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Export error!"});
    const auto presented = script->presented();
    ASSERT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented[0].kind, plat::PresentedModal::Kind::SavePanel);
    EXPECT_TRUE(presented[0].asSheet);
    EXPECT_EQ(presented[0].allowedFileTypes, std::vector<std::string>{"pdf"});
    EXPECT_EQ(presented[1].style, plat::AlertStyle::Critical);
    EXPECT_EQ(plat::fs::readFile(saved), controller->pdfData);
    EXPECT_EQ(pdfinfo(saved, "Pages"), "1");
    EXPECT_FALSE(plat::fs::exists(blocker + "/out.pdf"));
}

TEST_F(LayerExportTest, WithNothingToDrawTheErrorShowsAndExportSavesNothing) {
    script->answer("OK");
    script->answer("OK");
    auto controller = loaded({shapeLayer("no-file", "")});
    EXPECT_FALSE(controller->pdfData);
    controller->actionExport(nullptr);  // no window and no document
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Export error!", "Export error!"}));
    EXPECT_EQ(controller->errorAlert(), controller->errorAlert()) << "made once";
}

TEST_F(LayerExportTest, TheSizePanelsExportButtonOpensTheWindowItsCloseButtonEndsIt) {
    ASSERT_TRUE(InspectorHost::shared().showLayerExport) << "the asset library fills the slot";
    auto root = std::make_shared<Layer>();
    root->type = "ios";
    auto layer = shapeLayer("bar", kFootedBar);
    layer->bounds = std::make_shared<Bounds>(0, 40, 0, 20);
    layer->ancestor = root;
    root->layers.push_back(layer);
    auto panel = std::dynamic_pointer_cast<ORVSizeViewController>(ORVInspectorService::makeSizeInspector(nullptr, kBundle));
    ASSERT_TRUE(panel);
    panel->configure(layer, root);
    panel->setShapeFileURL(layer->svgURL(kBundle));
    std::string seen;
    plat::DispatchQueue::main()->async([&] {
        auto window = plat::Application::shared().modalWindow();
        auto exporter = window ? std::dynamic_pointer_cast<LayerExportViewController>(window->contentViewController())
                               : nullptr;
        if (!exporter) {
            if (window) window->performClose();
            return;
        }
        whenSettled(exporter, [&, window, exporter] {
            seen = window->title() + " " + fields(*exporter) + " " + exporter->bundleId;
            window->performClose();
        });
    });
    auto exportButton = panel->exportButton.lock();
    EXPECT_FALSE(exportButton->isHidden());
    exportButton->performClick();
    EXPECT_EQ(seen, "Export 40.0 x 20.0 b1");
}

TEST_F(LayerExportTest, ARenderForAClosedWindowNeverLandsShowingItAgainRendersAnew) {
    auto controller = LayerExportViewController::make({shapeLayer("bar", kFootedBar)}, kBundle);
    bool typedBeforeAnyPage = false;
    plat::DispatchQueue::main()->async([&] {
        auto window = plat::Application::shared().modalWindow();
        if (!window) return;
        // The first page is still being drawn: a typed size has nothing to keep the ratio of.
        typedBeforeAnyPage = controller->isRendering();
        auto width = controller->widthTextField.lock();
        width->setStringValue("80");
        width->endEditing();
        typedBeforeAnyPage = typedBeforeAnyPage && width->stringValue().empty() && !controller->outputSize;
        window->performClose();
    });
    controller->show();
    EXPECT_TRUE(typedBeforeAnyPage);
    ASSERT_TRUE(plat::waitForBackgroundWork(60));
    plat::RunLoop::drain();
    EXPECT_FALSE(controller->pdfData) << "drawn for a window that had closed";
    EXPECT_FALSE(controller->outputSize);
    EXPECT_FALSE(controller->isRendering());
    EXPECT_FALSE(controller->progressIndicator.lock()->isAnimating());

    plat::DispatchQueue::main()->async(
        [&] { whenSettled(controller, [&] { plat::Application::shared().modalWindow()->performClose(); }); });
    controller->show();
    EXPECT_EQ(controller->outputSize, (plat::Size{40, 20}));
    EXPECT_EQ(pdfinfo(writtenPDF(*controller), "Page size"), "40 x 20 pts");
    EXPECT_TRUE(alertMessages().empty());
}

// Processor time of the calling thread alone: what the main thread spends, whatever runs beside it.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A star of `points` corners about (radius, radius), alternate corners on 80 % of the radius.
std::string star(int points, double radius) {
    std::string d;
    char corner[64];
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * std::numbers::pi * i / points, r = (i % 2) ? radius : radius * 0.8;
        std::snprintf(corner, sizeof corner, "%s%.3f %.3f ", i ? "L" : "M", radius + r * std::cos(angle),
                      radius + r * std::sin(angle));
        d += corner;
    }
    return d + "Z";
}

TEST_F(LayerExportTest, A5000PointShapeWithAShadowNeverHoldsTheMainThreadASecond) {
    // 2,000 points across with a drop shadow: drawing it and its preview takes seconds of
    // processor time, which the window spends beside the main thread, showing a spinner meanwhile.
    auto layer = shapeLayer("star", star(5000, 1000));
    addShadow(layer);
    auto controller = LayerExportViewController::make({layer}, kBundle);
    const std::string during = home.path() + "/during.png", after = home.path() + "/after.png";
    bool spinning = false, stillSpinning = true;
    const int top = int(plat::Window::kTitleBarHeight);
    plat::DispatchQueue::main()->async([&] {
        auto window = plat::Application::shared().modalWindow();
        if (!window) return;
        auto spinner = controller->progressIndicator.lock();
        spinning = controller->isRendering() && spinner && spinner->isAnimating();
        EXPECT_TRUE(window->savePNG(during));
        whenSettled(controller, [&, window, spinner] {
            stillSpinning = spinner && spinner->isAnimating();
            EXPECT_TRUE(window->savePNG(after));
            window->performClose();
        });
    });
    const double before = threadSeconds();
    controller->show();
    const double mainThread = threadSeconds() - before;
    // The sanitizers multiply every processor second; the plain build's run holds the strict bound.
    EXPECT_LT(mainThread, orvtest::boundsRelaxed() ? 1.0 * orvtest::kCpuScale : 1.0)
        << "processor seconds of the main thread";
    EXPECT_TRUE(spinning);
    EXPECT_FALSE(stillSpinning);
    // The spinner's ring right of the preview's centre, then the drawn star there instead.
    EXPECT_EQ(orvtest::pngPixel(during, 193, top + 180), "128,128,128,255");
    EXPECT_EQ(orvtest::pngPixel(after, 193, top + 180), "255,0,0,255");
    const std::string pdf = writtenPDF(*controller);
    EXPECT_EQ(pdfinfo(pdf, "Page size"), "2010 x 2008 pts");
    EXPECT_TRUE(alertMessages().empty());
}

// An SVG file of one element with 160,000 attributes held the window's main thread 9 s in the XML
// library, and a file at the reader's size cap takes its parser a good part of a second: the window
// reads its files beside the main thread, the first refused at once, and still shows the other.
TEST_F(LayerExportTest, HostileAndLargeSVGFilesAreReadBesideTheMainThread) {
    std::string attributes;
    for (int i = 0; i < 160'000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    ASSERT_TRUE(plat::fs::writeAtomically(shapes + "/many.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path" +
                                                                    attributes + " d=\"M0 0 H40 V40 Z\"/></svg>"));
    auto many = shapeLayer("many", "");
    // Half the path reader's cap of commands: 6 MB of path data (an eighth of that under the
    // sanitizers, whose drawing of it nears the preview's time limit; the plain build's run draws
    // it whole).
    const std::size_t commandsDrawn = Vectrine::SVGPath::maxCommands / (orvtest::boundsRelaxed() ? 16 : 2);
    std::string d = "M0 0";
    for (std::size_t commands = 1; commands + 3 < commandsDrawn; commands += 3) d += " L40 0 L40 20 L0 20";
    auto large = shapeLayer("large", d);
    const double before = threadSeconds();
    auto controller = LayerExportViewController::make({many, large}, kBundle);
    ASSERT_TRUE(controller);
    controller->loadViewIfNeeded();
    const double mainThread = threadSeconds() - before;
    EXPECT_TRUE(controller->isRendering()) << "the spinner shows while the files are read";
    settle(*controller);
    EXPECT_LT(mainThread, 0.5) << "processor seconds of the main thread";
    EXPECT_EQ(controller->drawItems.size(), 1u) << "the file of 160,000 attributes is refused";
    ASSERT_TRUE(controller->pdfData);
    EXPECT_EQ(pdfinfo(writtenPDF(*controller), "Page size"), "40 x 20 pts");
}

}  // namespace
}  // namespace layer_export_test
