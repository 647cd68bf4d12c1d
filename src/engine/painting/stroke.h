#pragma once
// The geometry of brush strokes: where a touch on the photo view lands in image pixels, which
// touches count as painting, and how one piece of a stroke is drawn into the mask display
// image. The editor screen only forwards its touch events; everything here is a pure function
// of plain numbers and rasters, safe to call from any thread.
#include <opencv2/core.hpp>

#include "engine/core/picture.h"

namespace pm {

// The largest rectangle with the image's aspect ratio that fits inside a view of the given
// size, centred in it (how an aspect-fit image view places its picture). An empty image size
// gives an empty rectangle.
cv::Rect2d aspectFitRect(cv::Size2d imageSize, cv::Size2d boundsSize);

// The mapping from a point in the photo view's own coordinates to image pixel coordinates.
// Margins and scales are kept in single precision, as the touch handling always did: a stroke
// lands on the same pixels whatever the view size rounding.
struct StrokeMapping {
    float mx = 0;  // empty bar left of the picture, in view points
    float my = 0;  // empty bar above the picture
    float sx = 1;  // image pixels per view point, horizontally
    float sy = 1;

    // fit comes from aspectFitRect over the view's bounds; frameSize is the view's frame.
    static StrokeMapping make(cv::Size2d imageSize, const cv::Rect2d& fit, cv::Size2d frameSize);

    // No clamping: a touch on an empty bar maps outside the image (negative or past the size).
    cv::Point2d mapToImage(cv::Point2d p) const;
};

// True when q lies strictly inside the frame; a touch on the frame's edge is outside.
bool insidePaintingArea(cv::Point2d q, const cv::Rect2d& frame);

enum class StrokeColour { White, Black };

// The colour a stroke paints. With the eraser panel (tool05) open the eraser's add/remove
// control decides (index 1 removes); otherwise the manual mask's control decides (index 0
// removes), except that the smoothing brush (tool03) and the replicator (tool04) always add.
StrokeColour strokeColour(bool tool05Visible, int addsubIndex, bool tool03Visible,
                          bool tool04Visible, int tool05segmentIndex);

// Draws one piece of a stroke into a mask display raster (8UC4 R, G, B, 255 or 8UC1), in place.
// Stroke points are image coordinates in which pixel (c, r) covers [c, c + 1) x [r, r + 1).
// The piece runs from strokePrev to the midpoint of strokePrev and strokeCur, 2 x brushRadius
// wide, with round caps and anti-aliased edges; a piece of zero length paints nothing. Parts
// outside the raster are not drawn. The alpha byte of a 4-channel raster stays 255.
void drawStrokeSegment(cv::Mat& raster, cv::Point2d strokePrev, cv::Point2d strokeCur,
                       int brushRadius, StrokeColour colour);

// The same on a copy: the input raster is left untouched, so snapshots that share it keep
// their pixels.
cv::Mat strokeSegment(const cv::Mat& raster, cv::Point2d strokePrev, cv::Point2d strokeCur,
                      int brushRadius, StrokeColour colour);

// Centroid of the non-zero pixels of a 1-channel mask (moments with binaryImage = true). An
// empty mask gives non-finite coordinates; callers ask only when something is painted.
cv::Point2f getCenterOfDraw(const cv::Mat& mask);

// Sum of the grey values of a picture, as the stroke end logs it and tests for an empty mask.
// A sum beyond the int range saturates instead of overflowing.
int greySum(const Picture& picture);

// A mask pixel brighter than half is painted: a brush covers at least half of every pixel
// whose centre lies within its radius. Fainter pixels are only the anti-aliased rim of a
// stroke, or what is left of that rim once the stroke has been painted over in black.
constexpr unsigned char kPaintedThreshold = 127;

// True when some pixel of the 1-channel 8-bit mask is painted; a mask holding nothing but
// faint residue has nothing to repair.
bool hasPaintedPixels(const cv::Mat& mask);

// The mask a repair works on: the painted pixels with the soft rim beside them. Faint pixels
// with no painted neighbour are residue and become 0, so they neither widen the repaired area
// nor turn an erased mask into a repair that changes nothing.
cv::Mat withoutResidue(const cv::Mat& mask);

}  // namespace pm
