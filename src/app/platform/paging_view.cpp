/*
 * Pages by moving a content child to the negative of the offset. A left-button drag past a small
 * threshold follows the pointer. On release, or once the wheel has added up to a notch, snapToPage
 * clamps the target page and animates the contentOffset property, whose writer is
 * setContentOffset. PageIndicator stands apart: it paints dots centred in its rect and reports the
 * clicked dot through pageTapped.
 */
#include "app/platform/paging_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/platform/animation.h"

namespace pm {
namespace {
// Horizontal pointer travel, in pixels, before a press becomes a drag, so a plain click does not
// scroll.
constexpr double kDragThreshold = 6;
// A drag over this share of a page turns it, whatever the nearest page is.
constexpr double kTurnShare = 0.2;
constexpr int kSnapMs = 280;
constexpr double kDot = 9;
constexpr double kDotGap = 9;
}  // namespace

PagingScrollView::PagingScrollView(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
    content_->setObjectName("pagingContent");
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PagingScrollView::setContentSize(const QSizeF& size) {
    contentSize_ = size;
    content_->resize(int(std::lround(size.width())), int(std::lround(size.height())));
}

void PagingScrollView::setContentOffset(const QPointF& offset) {
    offset_ = offset;
    content_->move(int(std::lround(-offset.x())), int(std::lround(-offset.y())));
    // Fires for every change, animated and programmatic ones included, so the owner sees layout
    // moves as well as drags.
    if (delegate.didScroll) delegate.didScroll();
}

void PagingScrollView::setContentOffsetAnimated(const QPointF& offset) {
    animateProperty(this, "contentOffset", offset, kSnapMs, QEasingCurve::OutCubic);
}

double PagingScrollView::pageWidth() const { return width(); }

double PagingScrollView::maxOffsetX() const { return std::max(0.0, contentSize_.width() - width()); }

void PagingScrollView::beginUserScroll() {
    if (delegate.willBeginDragging) delegate.willBeginDragging();
}

void PagingScrollView::snapToPage(double page) {
    const double w = pageWidth();
    if (w <= 0) return;
    // The last page is the number of whole pages within the scroll range: content 1000 wide in a
    // view 300 wide gives a maximum offset of 700 and a last page of 2.
    const double last = std::floor(maxOffsetX() / w);
    page = std::clamp(page, 0.0, last);
    setContentOffsetAnimated(QPointF(page * w, 0));
}

void PagingScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressPos_ = event->position();
    pressOffset_ = offset_;
    event->accept();
}

void PagingScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const double dx = event->position().x() - pressPos_.x();
    if (!dragging_) {
        // Moves under the threshold are ignored; the start of the drag is reported once, when the
        // threshold is crossed.
        if (std::abs(dx) < kDragThreshold) return;
        dragging_ = true;
        beginUserScroll();
    }
    // The offset is measured from where the press started and clamped to the scroll range.
    const double x = std::clamp(pressOffset_.x() - dx, 0.0, maxOffsetX());
    setContentOffset(QPointF(x, 0));
}

void PagingScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    const double w = pageWidth();
    if (w <= 0) return;
    // Width 300, pressed at offset 300 (page 1) and released at 390: moved is 0.3 and the nearest
    // page rounds to 1, but a move over 0.2 forces page 2.
    const double startPage = std::round(pressOffset_.x() / w);
    const double moved = (offset_.x() - pressOffset_.x()) / w;
    double page = std::round(offset_.x() / w);
    if (moved > kTurnShare) page = std::max(page, startPage + 1);
    if (moved < -kTurnShare) page = std::min(page, startPage - 1);
    snapToPage(page);
}

void PagingScrollView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Whichever axis moved more is used, so horizontal touchpad swipes and vertical wheels both
    // page.
    const int d = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    wheelAccum_ += d;
    // One notch (120) turns one page; touchpads send many small steps that add up to it.
    if (std::abs(wheelAccum_) < 120) return;
    const double w = pageWidth();
    if (w <= 0) return;
    // A negative total moves to the next page and a positive one to the previous; anything past
    // the notch is dropped rather than carried over.
    const double step = wheelAccum_ < 0 ? 1 : -1;
    wheelAccum_ = 0;
    beginUserScroll();
    snapToPage(std::round(offset_.x() / w) + step);
    event->accept();
}

PageIndicator::PageIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("pageIndicator");
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PageIndicator::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // Keeps the current page inside the new count; with zero pages it stays 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateGeometry();
    update();
}

void PageIndicator::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    update();
}

QSize PageIndicator::sizeHint() const {
    // Three pages give a width of 3×18+9 = 63 and a height of 27.
    return QSize(int(pages_ * (kDot + kDotGap) + kDotGap), int(kDot + 2 * kDotGap));
}

QRectF PageIndicator::dotRect(int i) const {
    // The dots are centred as a group: three dots span 3×9+2×9 = 45, so in a widget 63 wide x0 is
    // 9.
    const double total = pages_ * kDot + (pages_ - 1) * kDotGap;
    const double x0 = (width() - total) / 2;
    return QRectF(x0 + i * (kDot + kDotGap), (height() - kDot) / 2, kDot, kDot);
}

void PageIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < pages_; ++i) {
        p.setBrush(i == current_ ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
        p.drawEllipse(dotRect(i));
    }
}

void PageIndicator::mousePressEvent(QMouseEvent* event) {
    // Each dot owns the strip from halfway to its left neighbour to halfway to its right one.
    for (int i = 0; i < pages_; ++i) {
        const QRectF r = dotRect(i).adjusted(-kDotGap / 2, -kDotGap, kDotGap / 2, kDotGap);
        if (r.contains(event->position())) {
            if (pageTapped) pageTapped(i);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace pm
