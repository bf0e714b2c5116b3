#pragma once
// One project of the projects grid and the views it is made of: the bordered background, the
// role box, the progress dot and the message-count badge.
#include <memory>

#include "service/ProjectItem.h"
#include "ui/Controls.h"
#include "ui/View.h"

namespace mirelo {

// A view that a bordered background tells of a click on it.
class SelectableCell {
public:
    virtual ~SelectableCell() = default;
    virtual void select() = 0;
};

// White rounded background with a light-gray border.
class BorderedCellView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "BorderedCellView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
    // What it holds only shows the project: a click on the name or the info line is the card's.
    plat::View* hitTest(plat::Point pointInSuperview) override;
    void mouseDown(const plat::Event& event) override;
};

class RoleView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "RoleView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// A filled dot.
class IndicatorView : public plat::View {
public:
    using plat::View::View;
    std::string className() const override { return "IndicatorView"; }
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;
};

// Draws its text, white and bold, only on a red pill at its right edge.
class MessageTextField : public plat::TextField {
public:
    static constexpr double MESSAGE_OFFSET = 16.0;
    explicit MessageTextField(plat::Rect frame = plat::Rect());
    std::string className() const override { return "MessageTextField"; }
    // The pill's rectangle for the current text.
    plat::Rect badgeRect() const;
    void draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) override;

private:
    plat::AttributedString badgeText() const;
};

class ProjectCellView : public plat::View, public SelectableCell {
public:
    ProjectCellView();
    std::string className() const override { return "ProjectCellView"; }

    const MireloProjectItemPtr& objectValue() const { return project_; }
    // Shows the project's values; nothing shown for none.
    void setObjectValue(MireloProjectItemPtr project);

    std::shared_ptr<BorderedCellView> background;
    std::shared_ptr<MessageTextField> badgeView;
    std::shared_ptr<plat::TextField> info;
    std::shared_ptr<RoleView> roleView;
    std::shared_ptr<plat::TextField> projectName;
    // Lies in a holder view inside the cell, as the list expects.
    std::shared_ptr<plat::Button> syncButton;
    std::shared_ptr<IndicatorView> loadingIndicator;

    void select() override {}
    // The cell passes clicks on to the grid that holds it.
    void mouseDown(const plat::Event& event) override;

private:
    MireloProjectItemPtr project_;
};

}  // namespace mirelo
