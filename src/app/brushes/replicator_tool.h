#pragma once
// The replicator, the clone stamp (tool04). Source painting: the user paints the area to copy
// on the mask overlay. Placement: at the end of that stroke the area becomes a feathered
// floating patch (tmp3) over the photo, which the user drags, turns, mirrors, centres and
// fades, then applies (one undo step) or drops.
//
// tmp3 is as large as the photo view and draws its patch the way the photo view draws the
// photo, so at origin (0, 0) every patch pixel lies over its own source pixel; its origin is
// the drag offset in points. The tool keeps that offset to a fraction of a point, so mirrors
// and the centre action move the patch exactly, and rescales it when the zoomed content
// changes size.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

#include "engine/brushes/patch_geometry.h"

class QVariantAnimation;

#include "app/host/tool.h"

namespace pm {

class ToolHost;
struct EditorOutlets;

class ReplicatorTool : public QObject, public Tool {
    Q_OBJECT
public:
    // Installs the panel's setup and its controls, and serves the panel as its tool.
    explicit ReplicatorTool(ToolHost& host);

    void tool04enable();
    void openReplicator(bool showHint);
    void setupTool04();
    void reSetupTool04();
    // May be called on any thread (the stroke end calls it on a worker): it only posts the
    // patch building to the main thread.
    void applyTool04();
    void endApplyTool04();

    // The panel's tool: set up again after an undo, made ready for the source at a stroke's
    // first move, and the patch built from the painted source at its end (posted from the pool).
    void setUp() override { setupTool04(); }
    void strokeBegins() override { reSetupTool04(); }
    std::function<void()> strokeEndWork() override;
    QAbstractButton* applyButton() const override;
    void undoDrawAction();
    void changeCopyAlpha();

    // Patch geometry.
    void rotateSliding();
    void flipImage();
    void flipImageUp();
    void centerButton();

    // The patch's offset from its source, in points of the photo view as it is now.
    QPointF patchOffset() const;
    bool isBlinking() const { return blinking_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepareSourcePainting();
    void buildPatch();
    void endPlacement();
    void showPatch();
    void placePatch(QPointF offset);
    void mirror(MirrorAxis axis);
    // Points per image pixel of the patch on screen.
    float displayScale() const;
    // The photo fades out and back (0.1 s, 0.8 s) so the patch stands out; Apply, and the
    // mirrors when asked, are enabled again at its end.
    void blink(bool reenableMirrors);
    void fadeTo(double back, double main, int ms, std::function<void()> done);
    void stopBlink();
    void setPlacementControls(bool placing);

    ToolHost& host_;
    EditorOutlets& ui_;
    // Where each pixel of the patch came from: turned and mirrored with the patch (unturned and
    // as shown), so the edit record can name the source of every cloned pixel.
    cv::Mat sourceUnrotated_;
    cv::Mat sourceShown_;
    QPointF offset_;
    QPoint placedAt_;  // where placePatch put tmp3; anything else means a drag moved it
    bool blinking_ = false;
    bool reenableMirrors_ = false;
    int blinkGeneration_ = 0;
    double blinkBack_ = 1.0;  // the opacities a blink returns to
    double blinkMain_ = 1.0;
    QPointer<QVariantAnimation> blinkAnimation_;
};

}  // namespace pm
