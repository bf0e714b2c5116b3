#pragma once
// The small views the inspector's panels are built from: a top-down stack, a view with a line
// under it, the colour swatch, backgrounds with edge lines for the header, choosers, placeholders
// and the inspector column, a count badge, and the constraints table's cell and scroll view.
// Coordinates are the views' own, origin at the bottom left (only the stack is flipped); lines are
// one point wide.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "ui/Containers.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace mirelo {

enum class BorderedViewStyle { none, bottomLine, bottomLineWithIndent, topBottomLine };
// The colour of the style's line (clear for none) and where along the bottom it starts.
plat::Color borderedLineColor(BorderedViewStyle style);
double borderedLineIndent(BorderedViewStyle style);

// The panels are built at the inspector's narrowest width (260 points) and take their section's
// width: these views grow with the panel (its lines, areas and long texts)...
void growWithPanel(std::initializer_list<plat::ViewPtr> views);
// ...and these keep to its right edge (the Apply and Copy buttons, the values at the right).
void keepToPanelRight(std::initializer_list<plat::ViewPtr> views);

// A vertical stack listing its views from the top.
class ORVStackView : public plat::StackView {
public:
    explicit ORVStackView(plat::Rect frame = {});
    std::string className() const override { return "ORVStackView"; }
    // Adds the view below the ones already there (the top gravity of a flipped stack).
    void addViewAtTop(const plat::ViewPtr& view) { addArrangedSubview(view); }
};

class ORVDisclosureView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVDisclosureView"; }
};

class ORVBorderedView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVBorderedView"; }
    BorderedViewStyle style = BorderedViewStyle::bottomLine;
    // Kept for the view's users; not drawn.
    std::optional<plat::Color> backgroundFillColor;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVInspectorView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVInspectorView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVInspectorChooserView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVInspectorChooserView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVChooserView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVChooserView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVInspectorHeaderView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVInspectorHeaderView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVInspectorPlaceholderView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVInspectorPlaceholderView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// The colour swatch: a checkerboard behind the colour sublayers its panel adds.
class ORVColorView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVColorView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    // The colour sublayers fill the swatch at every size (a gradient's strip widens with it).
    void layout() override;
};

// A red count in the top right corner; nothing below 1.
class ORVBadgeView : public plat::View {
public:
    explicit ORVBadgeView(plat::Rect frame = {});
    std::string className() const override { return "ORVBadgeView"; }
    long count = 0;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

class ORVConstraintsCellView : public plat::TableCellView {
public:
    using plat::TableCellView::TableCellView;
    std::string className() const override { return "ORVConstraintsCellView"; }
    std::weak_ptr<plat::TextField> nameLabel, valueLabel;
    std::weak_ptr<plat::ImageView> constraintImageView;
};

// Never scrolls itself: the inspector column around it does.
class ORVConstraintsScrollView : public plat::ScrollView {
public:
    using plat::ScrollView::ScrollView;
    std::string className() const override { return "ORVConstraintsScrollView"; }
    void scrollWheel(const plat::Event& event) override;
};

// The light grey area the preview panel shows in place of its content.
class ORVReplacementView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "ORVReplacementView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

}  // namespace mirelo
