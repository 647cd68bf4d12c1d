#pragma once
// A horizontally paged scroll view and its dots. The scroll view moves one content widget by its
// content offset; a drag with the mouse, the wheel or a swipe on a touchpad pages it. The owner
// hears of every offset change (didScroll) and of the start of the user's own scrolling
// (willBeginDragging), which is what tells user scrolling apart from layout.
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>

namespace pm {

class PagingScrollView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPointF contentOffset READ contentOffset WRITE setContentOffset)
public:
    explicit PagingScrollView(QWidget* parent = nullptr);

    QWidget* contentView() const { return content_; }
    QSizeF contentSize() const { return contentSize_; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return offset_; }
    void setContentOffset(const QPointF& offset);
    void setContentOffsetAnimated(const QPointF& offset);
    // The page width the drag snaps to; the view's width unless set.
    double pageWidth() const;

    struct Delegate {
        std::function<void()> didScroll;
        std::function<void()> willBeginDragging;
    } delegate;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void beginUserScroll();
    void snapToPage(double page);
    double maxOffsetX() const;

    QWidget* content_;
    QSizeF contentSize_;
    QPointF offset_;
    QPointF pressPos_;
    QPointF pressOffset_;
    bool pressed_ = false;
    bool dragging_ = false;
    double wheelAccum_ = 0;
};

// One dot per page; the current one is filled. A click on a dot asks for that page.
class PageIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PageIndicator(QWidget* parent = nullptr);
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    QSize sizeHint() const override;
    std::function<void(int page)> pageTapped;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF dotRect(int i) const;
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace pm
