#include "common/BubbleView.h"

#include <cmath>

#include "dispatch/Dispatch.h"
#include "graphics/AttributedString.h"
#include "graphics/Path.h"
#include "ui/Announcement.h"

namespace mirelo {

namespace {

plat::TextAttributes bubbleTextAttributes() {
    auto attributes = plat::TextAttributes::withFont(plat::Font::systemFont(10), plat::Color::calibratedRGB(1, 1, 1, 1));
    plat::ParagraphStyle paragraph;
    paragraph.alignment = plat::TextAlignment::Center;
    attributes.paragraphStyle = paragraph;
    return attributes;
}

}  // namespace

BubbleView::BubbleView(plat::Rect frame) : plat::View(frame) {}

BubbleView::~BubbleView() { stopTimer(); }

void BubbleView::setPosition(std::optional<plat::Point> position) {
    position_ = position;
    if (title_) setNeedsDisplay(true);
}

void BubbleView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    if (position_) setNeedsDisplay(true);
}

void BubbleView::stopTimer() {
    if (timer_ && timerClock_) timerClock_->cancel(*timer_);
    timer_.reset();
    timerClock_.reset();
}

void BubbleView::removeView() {
    stopTimer();
    visible_ = false;
    removeFromSuperview();
}

void BubbleView::draw(plat::GraphicsContext& ctx, const plat::Rect&) {
    if (visible_) {
        if (!needsDisplay()) return paint(ctx);
        removeView();
        return;
    }
    if (!title_ || !position_) return;
    plat::AttributedString text(*title_, bubbleTextAttributes());
    plat::Size measured = text.size();
    plat::Rect b = bounds();
    double width = measured.width + 20, height = measured.height + 10;
    double x = std::round(b.width() / 2 - width / 2);
    double y = b.height() - position_->y;
    if (y + height > b.height()) y = b.height() - height;
    frameDrawn_ = plat::Rect(x, y, width, height);
    paint(ctx);

    visible_ = true;
    // Shown for a moment only: said aloud too, for whoever cannot catch it.
    plat::announce(*this, *title_);
    timerClock_ = plat::currentClock();
    std::weak_ptr<plat::View> weak = self();
    timer_ = timerClock_->schedule(kLifetime, [weak] {
        plat::DispatchQueue::main()->async([weak] {
            if (auto view = std::static_pointer_cast<BubbleView>(weak.lock())) view->removeView();
        });
    });
}

void BubbleView::paint(plat::GraphicsContext& ctx) const {
    if (!frameDrawn_ || !title_) return;
    const plat::Rect& frame = *frameDrawn_;
    ctx.setFillColor(plat::Color::calibratedRGB(0.588, 0.588, 0.588, 1));
    ctx.fill(plat::Path::roundedRect(frame, 8, 8));
    plat::AttributedString text(*title_, bubbleTextAttributes());
    double textHeight = text.boundingRect(plat::Size{frame.width(), 1e7}, plat::UsesLineFragmentOrigin).height();
    ctx.saveGState();
    ctx.clipToRect(frame);
    text.drawInRect(ctx, plat::Rect(frame.x(), frame.y() + (frame.height() - textHeight) / 2, frame.width(), textHeight));
    ctx.restoreGState();
}

}  // namespace mirelo
