#pragma once
// How the replay lines the working image's pixels up with the photo's: the ratios between the
// two, the photo pixels a working area reaches, and sampling working-size maps at photo pixels.
// Sample centres line up as cv::resize lines them up.
#include <opencv2/core.hpp>

namespace pm::replay {

// How many photo pixels one working pixel spans, along each axis (a photo whose working size
// was rounded has slightly different ratios).
struct Ratio {
    double x = 1;
    double y = 1;
    double mean() const { return 0.5 * (x + y); }
};

Ratio ratioOf(const cv::Mat& full, cv::Size working);

// A kernel side or window grown with the photo: at least 1, odd.
int oddSide(double v);

cv::Rect boundsOf(const cv::Mat& m);
cv::Rect unite(const cv::Rect& a, const cv::Rect& b);
cv::Rect grow(const cv::Rect& r, int by, const cv::Rect& bounds);

// The photo pixels whose centres lie inside a rectangle of working-pixel area: photo pixel X
// covers [X, X + 1) in photo units, so its centre sits at (X + 0.5) / k working units.
cv::Rect footprintOf(const cv::Rect2d& t, Ratio k, const cv::Rect& bounds);

// Remap coordinates into a grid of `grid` samples spread over the working rectangle `area`,
// for the photo pixels of `roi`.
void gridMaps(const cv::Rect2d& area, cv::Size grid, const cv::Rect& roi, Ratio k, cv::Mat& mx, cv::Mat& my);

// A working-size map sampled (bilinear) at the photo pixels of `roi`.
cv::Mat sampleOver(const cv::Mat& map, const cv::Rect& roi, Ratio k);

// The photo pixels a working mask can reach once it is brought to the photo's size.
cv::Rect maskFootprint(const cv::Mat& mask, Ratio k, const cv::Rect& bounds);

// A working mask at the photo pixels of `roi`: every photo pixel that a marked working pixel
// reaches, also partly, is marked (255), so a repair covers the soft edge of the damage too.
cv::Mat maskOver(const cv::Mat& mask, const cv::Rect& roi, Ratio k);

// Writes the colour channels of `colour` (3 or 4 channels of roi's size, 8-bit) into full(roi)
// where `mask` is non-zero (everywhere when it is empty). The photo's alpha is kept.
void writeColour(cv::Mat& full, const cv::Rect& roi, const cv::Mat& colour, const cv::Mat& mask);

// The photo's colour channels brought to the working size as the editor brought the photo
// there when it was opened (area averaging down, bilinear up).
cv::Mat workingColourOf(const cv::Mat& full, cv::Size working);

}  // namespace pm::replay
