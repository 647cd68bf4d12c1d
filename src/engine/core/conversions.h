#pragma once
// The image model's conversions between pictures and OpenCV matrices. Their byte orders decide
// the channel order of every matrix in the program:
//  - cvMatWithImage gives R, G, B, X (X = 255) or 1 grey channel;
//  - the working matrix is B, G, R, A (imageMatFromPicture);
//  - UIImageFromCVMat reads a 4-channel matrix as B, G, R, A.
// All are pure functions of their input and safe to call from any thread.
#include <opencv2/core.hpp>

#include "engine/core/picture.h"

namespace pm {

// 8-bit matrix of the picture's point size (truncated): 4 channels R, G, B, 255, or 1 channel
// for a grey picture. The orientation flag is not applied.
cv::Mat cvMatWithImage(const Picture& picture);

// 8-bit grey matrix. From a colour picture this is COLOR_BGR2GRAY applied to R, G, B bytes:
// grey = 0.114 R + 0.587 G + 0.299 B. A grey picture's matrix is returned without a copy.
cv::Mat cvMatGrayFromUIImage(const Picture& picture);

// A picture of a copy of a 1- or 4-channel (B, G, R, A) matrix; 3 channels are read as B, G, R.
Picture UIImageFromCVMat(const cv::Mat& mat);

// The picture redrawn upright at exactly width x height points (aspect ratio not preserved).
Picture imageWithImage(const Picture& picture, double width, double height);

// The point size a photo is brought to for editing: the longer side becomes exactly
// `resolution`, whether the photo is larger or smaller (single precision, as the editor has
// always computed it; the fraction of a side truncates later).
cv::Size2d workingSizeFor(const Picture& photo, int resolution);

// True when a photo of this size still has at least one pixel on each side at `resolution`
// (a very long, thin strip would not).
bool fitsWorkingResolution(const Picture& photo, int resolution);

// A copy whose longer side is 2048 pixels; a square picture keeps its own size.
Picture dupImg(const Picture& picture);

// True when the two pictures differ (their PNG encodings would not be identical).
bool imageIsEqualTo(const Picture& a, const Picture& b);

// The working matrix of a picture: cvMatWithImage, then COLOR_RGB2BGRA, giving B, G, R, 255.
cv::Mat imageMatFromPicture(const Picture& picture);

// Equivalents of OpenCV's own picture bridge: MatToUIImage takes 1 channel as grey, 3 as
// R, G, B and 4 as R, G, B, A; UIImageToMat gives 1 channel for a grey picture and
// R, G, B, 255 for a colour one.
Picture MatToUIImage(const cv::Mat& mat);
cv::Mat UIImageToMat(const Picture& picture);

}  // namespace pm
