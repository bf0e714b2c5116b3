/*
 * Shows chosen layers in a modal window with a live preview and saves them as a PDF. Loading the
 * view starts makeDrawItems(), which reads the layers' SVG files on a serial queue; render() then
 * draws there, and renderDidFinish() takes the result on the main queue, fills the preview and
 * size fields and keeps the PDF. A change of shadows, visible background or size asks for a new
 * render, and latestRender_ numbers the requests so that only the newest result counts. Export
 * waits for a running render, then opens the save panel.
 */
#include "assets/export/LayerExportViewController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

#include "assets/import/ImportWindowRunner.h"
#include "common/ShellResources.h"
#include "dispatch/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "graphics/PDFPicture.h"
#include "inspector/LayerStyle.h"
#include "model/RGBAColorModel.h"
#include "ui/Application.h"
#include "ui/ColorPanel.h"
#include "ui/Window.h"
#include "utilities/WindowingExtensions.h"

namespace mirelo {

namespace {

// The preview 20 points from the edges, the choices beside it, the buttons under both.
constexpr double kExportWindowWidth = 560, kExportWindowHeight = 402;
// The square ends at 20 + 320 = 340 both ways; 20 points more give 360, the x of the choices and
// also the top of the buttons, 402 - 42.
constexpr double kPreviewSide = 320;

// A typed size: the whole text as one number, else 0 (which no size accepts).
float typedExportSide(const std::string& text) {
    // Outer blanks are dropped first because from_chars skips none. " 120 " gives 120, while
    // "120px" stops at the p and gives 0. from_chars also takes "inf" and "nan"; isExportSide()
    // turns those down.
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return 0;
    const auto last = text.find_last_not_of(" \t\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    float value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return 0;
    return value;
}

// Both comparisons are false for NaN, so it is refused together with values outside the range.
bool isExportSide(double side) {
    return side >= LayerExportViewController::kMinimumSide && side <= LayerExportViewController::kMaximumSide;
}

std::string exportSideText(double side) { return shortestText(static_cast<float>(roundedToHundredths(side))); }

// The image scaled into a box of `box` with its aspect ratio kept; null when it cannot be.
plat::Image fittedImage(const plat::Image& image, plat::Size box) {
    const plat::Size size = image.size();
    // The tighter side decides: 800 by 400 in a 320 box gives the larger of 2.5 and 1.25, so 320
    // by 160. A ratio below 1 enlarges a small image.
    const double ratio = std::max(size.width / box.width, size.height / box.height);
    const plat::Size fitted{size.width / ratio, size.height / ratio};
    // Written as a negation so that NaN, as from an empty image, is caught too. A box of 0 by 0
    // makes the ratio infinite and the fitted sides 0, which also ends here.
    if (!(fitted.width > 0 && fitted.height > 0)) return {};
    return resized(image, fitted);
}

std::shared_ptr<plat::Button> exportCheckbox(plat::Rect frame, const std::string& title, int state) {
    auto box = std::make_shared<plat::Button>(frame, title);
    box->setButtonType(plat::ButtonType::Switch);
    box->setState(state);
    return box;
}

// Builds the window's content in code under the nib's name. The registration happens once per
// process; the inner function runs for each controller that loads the nib and wires that one to
// its views.
void registerLayerExportNib() {
    static plat::OnceFlag flag;
    plat::once(flag, [] {
        plat::Nib::registerNib(LayerExportViewController::kNibName, [](const plat::ObjectPtr& owner) {
            auto controller = std::dynamic_pointer_cast<LayerExportViewController>(owner);
            if (!controller) return std::vector<plat::ObjectPtr>{};
            const double w = kExportWindowWidth, h = kExportWindowHeight;
            auto root = std::make_shared<plat::View>(plat::Rect(0, 0, w, h));
            // Flipped, so y counts down from the top: 20 is the first row and h - 42 the button
            // row at the bottom.
            root->setFlipped(true);

            const plat::Rect previewFrame(20, 20, kPreviewSide, kPreviewSide);
            auto background = std::make_shared<ExportPreviewOverlayView>(previewFrame);
            auto preview = std::make_shared<plat::ImageView>(previewFrame);
            // The image arrives already fitted to the box, so the view must not scale it again.
            preview->setImageScaling(plat::ImageView::Scaling::None);
            constexpr double spinner = 32;
            auto progress = std::make_shared<plat::ProgressIndicator>(plat::Rect(
                previewFrame.midX() - spinner / 2, previewFrame.midY() - spinner / 2, spinner, spinner));
            progress->setStyle(plat::ProgressIndicator::Style::Spinning);
            progress->setIndeterminate(true);
            progress->setDisplayedWhenStopped(false);
            progress->setHidden(true);

            const double x = 360;
            auto shadows = exportCheckbox(plat::Rect(x, 20, 180, 22), "Shadows", plat::ControlState::On);
            shadows->setTargetAction(controller, &LayerExportViewController::actionShadows);
            auto backgroundColor = exportCheckbox(plat::Rect(x, 51, 120, 22), "Background", plat::ControlState::Off);
            backgroundColor->setTargetAction(controller, &LayerExportViewController::actionBackgroundColor);
            auto well = std::make_shared<plat::ColorWell>(plat::Rect(x + 130, 50, 44, 24));
            well->setColor(plat::Color::white());

            auto widthLabel = plat::TextField::label("Width", plat::Rect(x, 94, 56, 20));
            auto width = std::make_shared<plat::TextField>(plat::Rect(x + 60, 92, 100, 22));
            auto heightLabel = plat::TextField::label("Height", plat::Rect(x, 126, 56, 20));
            auto height = std::make_shared<plat::TextField>(plat::Rect(x + 60, 124, 100, 22));
            // As their delegate the controller gets controlTextDidEndEditing(), which is how a
            // typed size reaches editSide().
            for (const auto& field : {width, height}) {
                field->setBordered(true);
                field->setDelegate(controller);
            }
            // Has no action of its own: editSide() reads its state when the next size is typed.
            auto locked = exportCheckbox(plat::Rect(x, 158, 180, 22), "Keep aspect ratio", plat::ControlState::On);

            auto cancel = std::make_shared<plat::Button>(plat::Rect(w - 212, h - 42, 90, 22), "Cancel");
            cancel->setTargetAction(controller, &LayerExportViewController::actionCancel);
            cancel->setKeyEquivalent("\x1b");
            auto exportButton = std::make_shared<plat::Button>(plat::Rect(w - 110, h - 42, 90, 22), "Export");
            exportButton->setTargetAction(controller, &LayerExportViewController::actionExport);

            for (const plat::ViewPtr& v : std::vector<plat::ViewPtr>{
                     background, preview, progress, shadows, backgroundColor, well, widthLabel, width,
                     heightLabel, height, locked, cancel, exportButton})
                root->addSubview(v);
            controller->setView(root);
            // The controller's links to its views are weak; the root view holds them. That is why
            // other methods lock each one and go on without it when it is gone.
            controller->previewImageView = preview;
            controller->backgroundView = background;
            controller->shadowsButton = shadows;
            controller->backgroundColorButton = backgroundColor;
            controller->widthTextField = width;
            controller->heightTextField = height;
            controller->lockedButton = locked;
            controller->bgColorWell = well;
            controller->progressIndicator = progress;
            return std::vector<plat::ObjectPtr>{root};
        });
    });
}

}  // namespace

// latestRender_ is a shared atomic so that queued work can still read it when the controller is
// gone. The queue is serial, so files are read and pages drawn one after the other.
LayerExportViewController::LayerExportViewController(std::vector<LayerPtr> layersToExport, std::string bundle)
    : plat::ViewController(kNibName),
      layers(std::move(layersToExport)),
      bundleId(std::move(bundle)),
      svgService(std::make_shared<Vectrine::SVGServiceImp>()),
      drawService(std::make_shared<Pictavo::DrawServiceImp>()),
      renderQueue_(plat::DispatchQueue::serial("LayerExportViewController.render")),
      latestRender_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

// The controller must be held by a shared_ptr, since show(), render() and others call
// shared_from_this(). The nib is registered before it is looked up; without it the caller gets
// null and no window.
std::shared_ptr<LayerExportViewController> LayerExportViewController::make(std::vector<LayerPtr> layers,
                                                                            std::string bundleId) {
    registerLayerExportNib();
    if (!plat::Nib::exists(kNibName)) return nullptr;
    return std::shared_ptr<LayerExportViewController>(
        new LayerExportViewController(std::move(layers), std::move(bundleId)));
}

LayerExportViewController::~LayerExportViewController() {
    removeWindowObserver();
    if (colorObserver_) plat::NotificationCenter::defaultCenter().removeObserver(*colorObserver_);
}

void LayerExportViewController::removeWindowObserver() { forgetImportWindowObserver(windowObserver); }

void LayerExportViewController::show() {
    // Keeps the controller alive while the modal loop below runs.
    auto self = std::static_pointer_cast<LayerExportViewController>(shared_from_this());
    window_ = std::make_shared<plat::Window>(plat::Rect(0, 0, kExportWindowWidth, kExportWindowHeight),
                                             plat::WindowStyle::Titled | plat::WindowStyle::Closable);
    window_->setContentViewController(self);
    window_->setTitle(kWindowTitle);
    removeWindowObserver();
    std::weak_ptr<LayerExportViewController> weak = self;
    // Limited to this window, so closing another one does not end the modal run.
    windowObserver = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillCloseNotification, window_.get(), plat::DispatchQueue::main(),
        [weak](const plat::Notification&) {
            // Comes before the lock, so the modal loop ends even if the controller is gone.
            plat::Application::shared().stopModal();
            if (auto me = weak.lock()) me->removeWindowObserver();
        });
    // For a second showing: abandonRender() set the flag when the window went away during a
    // render. On a first showing, loading the view starts the render and render() clears the flag.
    if (rendersOnShow_ && isViewLoaded()) render();
    plat::Application::shared().runModalForWindow(window_);
    // An observation left by a window that was ordered out rather than closed must not stop a
    // later modal run.
    removeWindowObserver();
    abandonRender();
    window_.reset();
}

void LayerExportViewController::abandonRender() {
    // The raised number makes waiting draws return early and finished ones be ignored.
    ++*latestRender_;
    // An export still waiting is given up, so no save panel opens after the window has gone.
    exportsWhenRendered_ = false;
    // With nothing running there is no render to make up for at the next showing.
    if (!rendering_) return;
    rendering_ = false;
    rendersOnShow_ = true;
    showProgress(false);
}

void LayerExportViewController::showProgress(bool running) {
    auto progress = progressIndicator.lock();
    if (!progress) return;
    progress->setHidden(!running);
    if (running)
        progress->startAnimation();
    else
        progress->stopAnimation();
    progress->setNeedsDisplay(true);
}

void LayerExportViewController::viewDidLoad() {
    std::weak_ptr<LayerExportViewController> weak =
        std::static_pointer_cast<LayerExportViewController>(shared_from_this());
    colorObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kColorPanelColorDidChangeNotification, nullptr, nullptr, [weak](const plat::Notification& n) {
            if (auto me = weak.lock()) me->colorPanelColorDidChange(n);
        });
    makeDrawItems();
}

namespace {

// Runs on the render queue. Layers that are null, have no SVG path or cannot be read are left out,
// so the list may be shorter than the selection but keeps its order.
std::vector<Pictavo::DrawItem> readDrawItems(const std::vector<LayerPtr>& layers, const std::string& bundleId,
                                             Vectrine::SVGService& svgService) {
    std::vector<Pictavo::DrawItem> drawItems;
    for (const auto& layer : layers) {
        if (!layer) continue;
        auto path = layer->svgURL(bundleId);
        if (!path) continue;
        auto item = svgService.processFile(*path);
        if (!item) continue;
        plat::Path shape = item->path();
        if (layer->shape() && layer->shape()->rotation && *layer->shape()->rotation != 0) {
            const plat::Rect box = shape.boundingBox();
            const double cx = box.x() + box.width() / 2, cy = box.y() + box.height() / 2;
            // Degrees become radians with the sign turned round: 90 gives about -1.571.
            const double radians = -double(*layer->shape()->rotation) * std::numbers::pi / 180;
            // Moves the box's centre to the origin, turns, and moves it back, so the shape turns
            // in place; a box at 10, 20 of 40 by 60 turns about 30, 50.
            const auto turn =
                plat::AffineTransform::translation(cx, cy).rotated(radians).translated(-cx, -cy);
            shape = shape.transformed(turn);
            if (shape.isEmpty()) continue;
        }
        drawItems.emplace_back(std::move(shape), std::make_shared<LayerStyle>(*layer, item->attributes()));
    }
    return drawItems;
}

}  // namespace

void LayerExportViewController::makeDrawItems() {
    // Cleared before render(), which then only shows the spinner and waits.
    drawItemsLoaded_ = false;
    render();  // shows the spinner until the files are in
    std::weak_ptr<LayerExportViewController> weak =
        std::static_pointer_cast<LayerExportViewController>(shared_from_this());
    // Takes its own copies of the list, the bundle id and the service pointer, so the reading
    // needs no controller.
    renderQueue_->async([weak, layers = layers, bundle = bundleId, service = svgService] {
        auto items = std::make_shared<std::vector<Pictavo::DrawItem>>(readDrawItems(layers, bundle, *service));
        plat::DispatchQueue::main()->async([weak, items] {
            if (auto me = weak.lock()) me->drawItemsDidLoad(std::move(*items));
        });
    });
}

void LayerExportViewController::drawItemsDidLoad(std::vector<Pictavo::DrawItem> items) {
    drawItems = std::move(items);
    drawItemsLoaded_ = true;
    const bool anyShadow = std::any_of(drawItems.begin(), drawItems.end(), [](const Pictavo::DrawItem& item) {
        return item.style() && !item.style()->shadows().empty();
    });
    if (auto button = shadowsButton.lock()) button->setHidden(!anyShadow);
    // The render asked for meanwhile; a window closed meanwhile renders when shown again.
    if (rendering_) render();
}

void LayerExportViewController::render() {
    // Until the files are in, the render waits for them (drawItemsDidLoad) with the spinner shown.
    if (!drawItemsLoaded_) {
        // Outdates a draw already queued, even though this request has no draw of its own yet.
        ++*latestRender_;
        rendering_ = true;
        rendersOnShow_ = false;
        showProgress(true);
        return;
    }
    auto shadows = shadowsButton.lock();
    // Shadows are drawn when the checkbox cannot be reached; the background is filled only when
    // both its checkbox and colour well are there.
    const bool drawsShadows = !shadows || shadows->state() != plat::ControlState::Off;
    auto fillsBackground = backgroundColorButton.lock();
    auto well = bgColorWell.lock();
    const plat::Color background = fillsBackground && fillsBackground->state() != plat::ControlState::Off && well
                                       ? well->color()
                                       : plat::Color::clear();
    auto preview = previewImageView.lock();
    const plat::Size box = preview ? preview->frame().size : plat::Size{0, 0};
    const std::uint64_t generation = ++*latestRender_;
    rendering_ = true;
    rendersOnShow_ = false;
    showProgress(true);
    // The items' paths and styles are values no one changes while the window is up; the render
    // works on its own copy of the list.
    std::weak_ptr<LayerExportViewController> weak =
        std::static_pointer_cast<LayerExportViewController>(shared_from_this());
    renderQueue_->async([weak, generation, latest = latestRender_, service = drawService, items = drawItems,
                         size = outputSize, background, drawsShadows, box] {
        // When changes numbered 5, 6 and 7 queue up behind a running draw, 5 and 6 return here
        // undrawn and only 7 costs a drawing.
        if (latest->load() != generation) return;
        auto rendered = std::make_shared<Rendered>();
        rendered->pdf = service->draw(items, size, background, drawsShadows);
        if (rendered->pdf) rendered->image = plat::renderPDF(*rendered->pdf, plat::PictureKind::exportPreview).image;
        if (rendered->image) rendered->fitted = fittedImage(rendered->image, box);
        plat::DispatchQueue::main()->async([weak, generation, rendered] {
            if (auto me = weak.lock()) me->renderDidFinish(generation, std::move(*rendered));
        });
    });
}

void LayerExportViewController::renderDidFinish(std::uint64_t generation, Rendered rendered) {
    // A newer render, or a window closed meanwhile, has the last word.
    if (generation != latestRender_->load() || !rendering_) return;
    rendering_ = false;
    showProgress(false);
    // Taken and cleared before the checks, so a failed draw also drops the waiting export instead
    // of leaving it for a later render.
    const bool exports = std::exchange(exportsWhenRendered_, false);
    if (!rendered.pdf) {
        showErrorAlert();
        return;
    }
    pdfData = std::move(*rendered.pdf);
    showPreview(rendered.image, rendered.fitted);
    if (exports) exportDocument();
}

void LayerExportViewController::showPreview(const plat::Image& image, const plat::Image& fitted) {
    if (!image) {
        showErrorAlert();
        return;
    }
    const plat::Size size = image.size();
    // From now on the size is fixed to the page that came out, so a changed background is drawn at
    // the same size and editSide() has something to measure against.
    outputSize = size;
    if (auto field = widthTextField.lock()) field->setStringValue(shortestText(size.width));
    if (auto field = heightTextField.lock()) field->setStringValue(shortestText(size.height));
    if (!fitted) {
        showErrorAlert();
        return;
    }
    if (auto preview = previewImageView.lock()) preview->setImage(fitted);
    if (auto background = backgroundView.lock()) background->updateMargins(fitted.size());
}

plat::Image LayerExportViewController::fittedPreviewImage(const plat::Image& image) {
    auto preview = previewImageView.lock();
    plat::Image scaled = fittedImage(image, preview ? preview->frame().size : plat::Size{0, 0});
    if (!scaled) showErrorAlert();
    return scaled;
}

void LayerExportViewController::actionBackgroundColor(const plat::ObjectPtr&) { render(); }

void LayerExportViewController::actionShadows(const plat::ObjectPtr&) {
    // The shadows' extent changes the natural page, so a typed size no longer fits it.
    outputSize.reset();
    render();
}

void LayerExportViewController::actionExport(const plat::ObjectPtr&) {
    // The document being drawn is the one the window shows the choices of.
    if (rendering_)
        exportsWhenRendered_ = true;
    else
        exportDocument();
}

void LayerExportViewController::actionCancel(const plat::ObjectPtr&) { close(); }

void LayerExportViewController::colorPanelColorDidChange(const plat::Notification& notification) {
    auto panel = std::dynamic_pointer_cast<plat::ColorPanel>(notification.object);
    if (!panel) return;
    // The well follows the panel even with the background off; a render is asked for only when the
    // colour shows.
    if (auto well = bgColorWell.lock()) well->setColor(panel->color());
    auto fillsBackground = backgroundColorButton.lock();
    if (fillsBackground && fillsBackground->state() == plat::ControlState::On) render();
}

void LayerExportViewController::controlTextDidEndEditing(plat::TextField& field) {
    if (&field == widthTextField.lock().get()) editSide(field, true);
    else if (&field == heightTextField.lock().get()) editSide(field, false);
}

void LayerExportViewController::editSide(plat::TextField& field, bool isWidth) {
    // No page has landed since the size was last forgotten: there is nothing to measure against
    // yet, and the render on its way fills the fields.
    if (!outputSize) {
        field.setStringValue("");
        return;
    }
    const float value = typedExportSide(field.stringValue());
    const plat::Size current = *outputSize;
    const double side = isWidth ? current.width : current.height;
    const double other = isWidth ? current.height : current.width;
    auto locked = lockedButton.lock();
    const bool keepsRatio = locked && locked->state() != plat::ControlState::Off;
    // With the ratio kept, 200 by 100 and a typed width of 50 give 100 / (200 / 50) = 25;
    // unlocked, the height stays 100. A value of 0 makes this 0 and is refused below.
    const double newOther = keepsRatio ? other / (side / value) : other;
    // With the ratio kept, the other side must fit the same range: a page thousands of times
    // larger than asked for would be drawn (with its shadows) in memory.
    const bool valid = isExportSide(value) && double(value) != side && (!keepsRatio || isExportSide(newOther));
    if (!valid) {
        // Unusable or unchanged text gives way to the current size, and nothing is drawn.
        field.setStringValue(exportSideText(side));
        return;
    }
    if (keepsRatio)
        if (auto otherField = (isWidth ? heightTextField : widthTextField).lock())
            otherField->setStringValue(exportSideText(newOther));
    outputSize = isWidth ? plat::Size{value, newOther} : plat::Size{newOther, value};
    render();
}

void LayerExportViewController::exportDocument() {
    auto window = isViewLoaded() ? view()->window() : nullptr;
    if (!window || !pdfData) {
        showErrorAlert();
        return;
    }
    auto panel = std::make_shared<plat::SavePanel>();
    panel->allowedFileTypes = {"pdf"};
    std::weak_ptr<LayerExportViewController> weak =
        std::static_pointer_cast<LayerExportViewController>(shared_from_this());
    // The handler holds the panel for its URL but the controller only weakly, so it has to lock
    // the controller again before writing.
    panel->beginSheetModal(window, [weak, panel](long response) {
        if (response != plat::ModalResponse::OK || panel->url().empty()) return;
        auto me = weak.lock();
        if (!me || !me->pdfData) return;
        // A document the user saves gets the usual permissions, not the data folder's; one saved
        // over keeps its own, and a link keeps leading to it.
        if (!plat::fs::saveUserFile(panel->url(), *me->pdfData, plat::fs::modeAfterUmask(0666))) {
            // The window stays open after a failed write, so the user can try again.
            plat::log("LayerExportViewController: cannot write " + panel->url());
            me->showErrorAlert();
            return;
        }
        // Closing is put off to the main queue so that the save panel's handler has returned
        // first.
        plat::DispatchQueue::main()->async([weak] {
            if (auto exporter = weak.lock()) exporter->close();
        });
    });
}

void LayerExportViewController::close() {
    auto window = isViewLoaded() ? view()->window() : nullptr;
    if (!window) window = window_;
    if (!window) return;
    // Ended as a sheet when it hangs on a parent; no modal run is stopped in that case.
    if (auto parent = window->sheetParent()) {
        parent->endSheet(window);
        return;
    }
    window->orderOut();
    // Ordering out does not close the window, so the observer from show() does not fire and the
    // modal run has to be stopped here.
    plat::Application::shared().stopModal();
}

std::shared_ptr<plat::Alert> LayerExportViewController::errorAlert() {
    // Made on first use and kept for later errors.
    if (!errorAlert_) {
        errorAlert_ = std::make_shared<plat::Alert>();
        errorAlert_->setAlertStyle(plat::AlertStyle::Critical);
        errorAlert_->setIcon(ShellResources::image("big_logo"));
        errorAlert_->setMessageText(kErrorMessage);
    }
    return errorAlert_;
}

void LayerExportViewController::showErrorAlert() { errorAlert()->runModal(); }

}  // namespace mirelo
