#pragma once
// Exemplar-based colourisation: the colours of a grey photo are borrowed from the gallery photo
// whose luminance resembles it most, matched region by region on brightness and texture, and
// spread along the grey photo's own edges.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pm {

// One gallery photo, prepared once when the gallery is loaded.
struct ColorizeReference {
    std::string name;
    cv::Mat lab;             // CV_32FC3 CIELAB (L 0..100), reduced to the working size
    cv::Mat luminanceHist;   // CV_32F normalised histogram of L, the key for choosing a reference
    cv::Mat regionFeatures;  // CV_32F, one row per superpixel (see colorize.cpp for the columns)
    cv::Mat regionChroma;    // CV_32F, one row (a, b) per superpixel
};

class ColorizeGallery {
public:
    // Reads every .jpg/.jpeg/.png in dir (not recursive, sorted by name). Unreadable files and
    // grey pictures are skipped; a missing folder gives an empty gallery.
    static ColorizeGallery load(const std::string& dir);
    // A gallery of pictures already in memory (8-bit BGR), for callers that bring their own.
    static ColorizeGallery fromImages(const std::vector<std::pair<std::string, cv::Mat>>& images);

    bool empty() const { return references_.empty(); }
    std::size_t size() const { return references_.size(); }
    const std::vector<ColorizeReference>& references() const { return references_; }

private:
    std::vector<ColorizeReference> references_;
};

// A colour version of an 8-bit BGR photo (CV_8UC3), same size and type. The luminance is kept
// exactly: cv::cvtColor(result, COLOR_BGR2GRAY) equals the input's. Colour already in the input
// is replaced. Throws std::invalid_argument for an empty or wrongly typed input or an empty
// gallery.
cv::Mat colorizePhoto(const cv::Mat& bgr, const ColorizeGallery& gallery);

// The index of the gallery photo chosen as the colour reference for this grey image (CV_8UC1).
std::size_t nearestColorizeReference(const cv::Mat& gray, const ColorizeGallery& gallery);

// Gives every pixel of bgr the chroma of `colour` (same size, 8-bit BGR) while keeping bgr's
// grey value exactly; where the exact grey cannot hold the full chroma, the chroma is reduced.
cv::Mat combineLuminanceWithChroma(const cv::Mat& gray, const cv::Mat& colour);

}  // namespace pm
