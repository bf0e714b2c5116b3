#pragma once
// The small progress box shown over the application's main window (an Xcode workspace window)
// while an artboard drop is finished: a logo over "Processing...", which turns to "Completed!"
// and then fades away. The same view is the content of the processing cover that lies over Xcode
// while a command batch runs. Main thread only.
#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace mirelo {

inline constexpr const char* kProcessingText = "Processing...";
inline constexpr const char* kCompletedText = "Completed!";
// The class of the main window the box is shown over.
inline constexpr const char* kWorkspaceWindowClass = "IDEWorkspaceWindow";

class ORVProcessingView : public plat::View {
public:
    // Made empty; its logo and label are placed as it draws, centred in its bounds.
    ORVProcessingView();
    std::string className() const override { return "ORVProcessingView"; }

    const std::shared_ptr<plat::TextField> statusLabel;
    const std::shared_ptr<plat::ImageView> logoImageView;

    // Places the logo (150 × 150) and the label (150 × 75) about the centre, then fills the
    // 200 × 200 light grey rounded box behind them.
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    void layout() override;

private:
    void placeSubviews();
};

// Makes the processing cover's content an ORVProcessingView (done at start).
void installProcessingContent();

class ORVProcessingManager final : public plat::Object {
public:
    static ORVProcessingManager& shared();
    std::string className() const override { return "ORVProcessingManager"; }

    // The panel shown now.
    plat::WindowPtr processingWindow;

    // A new box over the main window's content, when the main window is a workspace window.
    void showProcessing();
    // "Completed!" at once; one second later the box fades out over one second and then leaves
    // its parent window. Nothing while no box is shown.
    void showCompleted();
};

}  // namespace mirelo
