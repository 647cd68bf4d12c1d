#pragma once
// Square windows around a point and the search for the source patch that best matches a
// partly known target patch.
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

// The square of side 2r+1 (r = R + extra) centred on p, as a view that shares M's pixels.
// Near an edge the square is shifted inward so that it keeps its full size; M must be at least
// 2r+1 in both directions. With extra > 0 every shift is logged.
cv::Mat patchWindow(const cv::Mat& M, cv::Point p, int R, int extra = 0);

// Throws cv::Exception unless W, T and TM3 are 32-bit float with 3 channels, T and TM3 are
// (2R+1) x (2R+1), W holds one patch at least and E (8-bit, one channel) has W's size. Every
// search checks its inputs this way, so a caller's mistake cannot make it read out of bounds.
void checkSearchInputs(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, const cv::Mat& E, int R);

// Exact search: the centre of the fully known patch of W (E non-zero there) whose masked sum of
// squared differences to the template T (mask TM3, 32-bit float, 3 channels) is lowest; the first
// one in row-major order among equals, (0, 0) when E has no valid centre.
cv::Point matchSourcePatch(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                           const cv::Mat& E, int R);


// Turns the full-resolution score map of either search (H-2R by Wd-2R, entry (v, u) for the
// patch whose top-left corner is (u, v)) into the centre of the best valid patch; the map is
// normalised to [0, 1] in place. Shared by both searches. E must be 8-bit with one channel and
// 2R larger than the map in both directions (else cv::Exception).
cv::Point chooseSourceCentre(cv::Mat& score, const cv::Mat& E, int R);

// The exact search for a whole fill run: the masked TM_SQDIFF map, sum over the template of
// mask^2 * (image - template)^2, computed as cv::matchTemplate does, by correlating the image and
// its square with the template in the frequency domain, tile by tile. Three things make it
// cheaper for a chain of fill steps: the image-side spectra of all tiles are kept and only the
// tiles a step has touched are transformed again; the three colour channels are summed in the
// frequency domain, so each tile needs one inverse transform instead of three (and, with the
// same mask in every channel, the squared image is one plane); and the tiles are shared among
// the threads. The scores agree with cv::matchTemplate to float rounding.
class ExactSourceSearch {
public:
    // Above spectraBudgetBytes the spectra are not kept and every call transforms all tiles.
    static constexpr double kDefaultSpectraBudgetBytes = 128.0 * 1024 * 1024;
    explicit ExactSourceSearch(int R, double spectraBudgetBytes = kDefaultSpectraBudgetBytes)
        : R_(R), spectraBudgetBytes_(spectraBudgetBytes) {}

    // matchSourcePatch for W, which must be the same image (same size, same pixels except those
    // reported through invalidate) on every call.
    cv::Point find(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, const cv::Mat& E);
    // The masked TM_SQDIFF map of T over W.
    void score(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, cv::Mat& result);
    // W's pixels changed inside the rectangle (W's coordinates, clipped or not).
    void invalidate(cv::Rect changed);

private:
    struct Tile {
        cv::Rect out;    // the part of the score map it produces
        cv::Rect input;  // the part of the image it reads
        bool fresh = false;
    };
    struct Transforms;
    // Per tile: the spectra of the three colour planes and of the sum of their squares.
    static constexpr int kPlanesPerTile = 4;
    void layout(cv::Size image, cv::Size templ);
    void tileSpectrum(const cv::Mat& input, bool fullHeight, int plane, Transforms& tr, cv::Mat& spectrum) const;
    void correlateTile(const cv::Mat& W, size_t i, const int* planes, int count, const cv::Mat* templSpectra,
                       Transforms& tr, cv::Mat& corr);
    void squaresPerChannel(const cv::Mat& W, size_t i, const cv::Mat* maskSpectra, Transforms& tr,
                           cv::Mat& corr);

    int R_;
    double spectraBudgetBytes_;
    cv::Size image_, templ_;
    cv::Size block_, dftSize_;
    bool cached_ = false;
    std::vector<Tile> tiles_;
    std::vector<cv::Mat> spectra_;  // kPlanesPerTile per tile
    cv::Mat corr_, sqCorr_;
};

// The fast search's choice from its score map of the reduced pictures (coarse): the map brought
// to `full` size by bilinear interpolation as cv::resize does, then chosen from as
// chooseSourceCentre does, in a single pass that keeps no full-size map. The result is that of
// cv::resize followed by chooseSourceCentre, bit for bit.
cv::Point chooseFromReducedScore(const cv::Mat& coarse, const cv::Mat& E, int R, cv::Size full);

// The fast search's reduction of the pictures: 0.3 as a single-precision value.
constexpr float kFastSearchScale = 0.3f;

// Fast search: the same choice, ranked by the score of the images reduced to 0.3 of their size
// and interpolated back to full resolution. debugMat is accepted and ignored.
cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& debugMat, int R);

// The same, scoring the reduced pictures with a search kept for the whole fill, so that only
// the reduced tiles a step has touched are transformed again (report them with
// reduced.invalidate(reducedRect(changed))). Without onePassChoice the reduced scores are
// resized to a full map and chosen from (the same choice, more slowly).
cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& debugMat, int R, ExactSourceSearch& reduced,
                                         bool onePassChoice = true);

// The part of the reduced picture that can change when the full picture changes inside
// `changed`.
cv::Rect reducedRect(cv::Rect changed);

}  // namespace pm
