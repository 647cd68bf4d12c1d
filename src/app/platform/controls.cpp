/*
 * FloatSlider keeps an exact float value and shows it on a fixed integer scale of kSteps
 * positions. SliderValueLabel follows a slider's valueShown signal and its visibility.
 * SegmentedControl is a row of checkable buttons in an exclusive QButtonGroup, identified by
 * index.
 */
#include "app/platform/controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

namespace pm {

FloatSlider::FloatSlider(float minimum, float maximum, float initial, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(minimum), max_(maximum) {
    QSlider::setRange(0, kSteps);
    // Runs before the connections below exist, so the initial value emits no valueChangedF.
    setValue(initial);
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // Maps the integer position back to the float range. For example, with a range of 0..2,
        // position 250 gives 0.5.
        value_ = min_ + (max_ - min_) * static_cast<float>(position) / kSteps;
        emit valueShown(value_);
        // While a non-continuous slider is dragged, only valueShown fires. valueChangedF waits for
        // the release.
        if (continuous_ || !isSliderDown()) emit valueChangedF(value_);
    });
    connect(this, &QSlider::sliderReleased, this, [this] {
        // value() here is the float overload, which returns value_ as the last position set it.
        if (!continuous_) emit valueChangedF(this->value());
    });
}

float FloatSlider::value() const { return value_; }

void FloatSlider::setValue(float value) {
    const float clamped = std::clamp(value, min_, max_);
    // The value is kept exactly; the handle shows it as closely as the steps allow.
    value_ = clamped;
    // Maps the float value to the nearest step. For example, 0.5 in a range of 0..2 gives 250. An
    // empty range (max equal to min) puts the handle at 0.
    const int pos = max_ > min_ ? static_cast<int>(std::lround((clamped - min_) / (max_ - min_) * kSteps)) : 0;
    {
        // Blocking keeps the valueChanged handler from overwriting value_ with the rounded step
        // value and from emitting valueChangedF for a change made in code.
        const QSignalBlocker block(this);
        QSlider::setValue(pos);
    }
    emit valueShown(value_);
}

SliderValueLabel::SliderValueLabel(FloatSlider* slider, std::function<QString(float)> format, QWidget* parent)
    : QLabel(parent), slider_(slider), format_(std::move(format)) {
    setProperty("caption", true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the widest value, so the slider does not shift while the value changes.
    const QFontMetrics metrics = fontMetrics();
    setMinimumWidth(std::max(metrics.horizontalAdvance(format_(slider->minimumValue())),
                             metrics.horizontalAdvance(format_(slider->maximumValue()))));
    setText(format_(slider->value()));
    setHidden(slider->isHidden());
    connect(slider, &FloatSlider::valueShown, this, [this](float v) { setText(format_(v)); });
    // The filter on the slider keeps the label's visibility in step with the slider's later shows
    // and hides.
    slider->installEventFilter(this);
}

bool SliderValueLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slider_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setHidden(event->type() == QEvent::HideToParent);
    return QLabel::eventFilter(watched, event);
}

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName("segmented");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        // The "segment" property lets a style sheet round the outer ends. A control with a single
        // title marks its button "first".
        b->setProperty("segment", i == 0 ? "first" : (i == titles.size() - 1 ? "last" : "middle"));
        b->setFocusPolicy(Qt::TabFocus);
        group_->addButton(b, i);
        layout->addWidget(b);
    }
    // idClicked fires for clicks only, not for setChecked, so setSelectedSegmentIndex emits
    // nothing.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::valueChanged);
}

int SegmentedControl::selectedSegmentIndex() const { return group_->checkedId(); }

void SegmentedControl::setSelectedSegmentIndex(int index) {
    if (index < 0 || index >= numberOfSegments()) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted while all buttons are cleared.
        group_->setExclusive(false);
        for (auto* b : group_->buttons()) b->setChecked(false);
        group_->setExclusive(true);
        return;
    }
    group_->button(index)->setChecked(true);
}

int SegmentedControl::numberOfSegments() const { return static_cast<int>(group_->buttons().size()); }

QString SegmentedControl::titleForSegment(int index) const {
    auto* b = group_->button(index);
    return b ? b->text() : QString();
}

}  // namespace pm
