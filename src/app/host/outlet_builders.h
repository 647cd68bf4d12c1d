#pragma once
// The pieces buildEditorOutlets puts the screen together from, shared by its two files:
// editor_outlets.cpp lays out the screen's structure, editor_panels.cpp the ten tool panels.
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace pm {

class FloatSlider;
class SegmentedControl;
struct EditorOutlets;

namespace outlet {

// A top-bar button: a glyph over a short text, with its tooltip.
QToolButton* barButton(QWidget* parent, const char* name, const QString& glyph, const QString& text,
                       const QString& tip);
// A tool strip button: the tool's icon over its name.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& glyph, const QString& label);
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, bool primary = false);
QLabel* label(QWidget* parent, const char* name, const QString& text);
FloatSlider* slider(QWidget* parent, const char* name, float min, float max, float value);
// A brush-size slider with the size shown beside it.
QWidget* withBrushSize(QWidget* parent, FloatSlider* s);
SegmentedControl* segments(QWidget* parent, const char* name, const QStringList& titles);

// The ten tool panels, in `host`, and the remote tools' progress display over the photo.
void buildPanels(EditorOutlets& o, QWidget* host);
void buildRemoteProgress(EditorOutlets& o);

}  // namespace outlet
}  // namespace pm
