#include "assets/library/LibraryViews.h"

#include "graphics/GraphicsContext.h"

namespace mirelo {

std::optional<plat::Image> libraryImage(const std::shared_ptr<plat::Bundle>& bundle,
                                        const std::string& name) {
    auto path = bundle ? bundle->pathForResource(name, "png") : std::nullopt;
    if (!path) return std::nullopt;
    auto image = plat::Image::fromFile(*path);
    if (!image) return std::nullopt;
    return image;
}

void pinLibraryView(const std::shared_ptr<plat::View>& container, const std::shared_ptr<plat::View>& view,
                    const std::string&) {
    if (!container || !view) return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(view);
    // The constraints are recorded, not solved: the frame and the mask do the pinning.
    view->setFrame(container->bounds());
    view->setAutoresizingMask(plat::AutoresizingMask::WidthSizable | plat::AutoresizingMask::HeightSizable);
    using A = plat::LayoutAttribute;
    std::vector<plat::ConstraintPtr> pins;
    for (auto [mine, theirs] : {std::pair{A::Leading, A::Leading}, std::pair{A::Trailing, A::Trailing},
                                std::pair{A::Top, A::Top}, std::pair{A::Bottom, A::Bottom}})
        pins.push_back(
            plat::LayoutConstraint::make(view, mine, plat::LayoutRelation::Equal, container, theirs, 1, 0));
    container->addConstraints(pins);
}

void clearLibraryLayer(plat::View& view) {
    view.setWantsLayer(true);
    if (auto layer = view.layer()) layer->backgroundColor = plat::Color::clear();
}

void ORVLibraryTabView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TabView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryScrollView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::ScrollView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryTableView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::TableView::draw(ctx, dirty);
    clearLibraryLayer(*this);
}

void ORVLibraryPlaceholderView::draw(plat::GraphicsContext& ctx, const plat::Rect& dirty) {
    plat::View::draw(ctx, dirty);
    setWantsLayer(true);
    if (auto layer = this->layer()) layer->backgroundColor = plat::Color::white();
    ctx.saveGState();
    ctx.setStrokeColor(plat::Color::darkGray());
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.moveTo({0, 0});
    ctx.lineTo({0, bounds().height()});
    ctx.strokePath();
    ctx.restoreGState();
}

}  // namespace mirelo
