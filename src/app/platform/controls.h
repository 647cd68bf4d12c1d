#pragma once
// Small controls the editor's panels are built from: a slider with a float value and a
// segmented control whose selected index is -1 when nothing is selected.
#include <QButtonGroup>
#include <QLabel>
#include <QSlider>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace pm {

class FloatSlider : public QSlider {
    Q_OBJECT
public:
    explicit FloatSlider(float minimum, float maximum, float value, QWidget* parent = nullptr);

    float value() const;
    void setValue(float value);
    float minimumValue() const { return min_; }
    float maximumValue() const { return max_; }
    // A non-continuous slider reports its value only when the user lets go.
    void setContinuous(bool continuous) { continuous_ = continuous; }
    bool isContinuous() const { return continuous_; }

signals:
    void valueChangedF(float value);
    // Every change of the value, by the user or by setValue, continuous or not: for displays
    // of the value, which must follow the handle while it is dragged.
    void valueShown(float value);

private:
    static constexpr int kSteps = 1000;
    float min_;
    float max_;
    float value_ = 0;
    bool continuous_ = true;
};

// A caption beside a slider that shows the slider's value through `format`, and is shown and
// hidden with the slider.
class SliderValueLabel : public QLabel {
    Q_OBJECT
public:
    SliderValueLabel(FloatSlider* slider, std::function<QString(float)> format, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FloatSlider* slider_;
    std::function<QString(float)> format_;
};

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int selectedSegmentIndex() const;
    void setSelectedSegmentIndex(int index);  // -1 clears the selection; no signal
    int numberOfSegments() const;
    QString titleForSegment(int index) const;

signals:
    void valueChanged(int index);  // user selection only

private:
    QButtonGroup* group_;
};

}  // namespace pm
