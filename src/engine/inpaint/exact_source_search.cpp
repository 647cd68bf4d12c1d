// The exact search's correlation, kept for a whole fill: tiles, their spectra and the choice
// of which to transform again.
#include "engine/inpaint/patch_search.h"

#include <algorithm>
#include <vector>

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

namespace pm {

void ExactSourceSearch::layout(cv::Size image, cv::Size templ) {
    image_ = image;
    templ_ = templ;
    // Tiles of about 4.5 template sides with transforms of an efficient size, as OpenCV tiles
    // its correlation, but down to 64-point transforms where OpenCV stops at 256: a fill step
    // transforms again only the tiles it touched, and the template's own transforms (six per
    // search, at the tile's size) shrink with the tile. On a 512-pixel crop this halves the
    // work of a step.
    const cv::Size corr(image.width - templ.width + 1, image.height - templ.height + 1);
    const double blockScale = 4.5;
    const int minBlockSize = 64;
    cv::Size block;
    block.width = cvRound(templ.width * blockScale);
    block.width = std::max(block.width, minBlockSize - templ.width + 1);
    block.width = std::min(block.width, corr.width);
    block.height = cvRound(templ.height * blockScale);
    block.height = std::max(block.height, minBlockSize - templ.height + 1);
    block.height = std::min(block.height, corr.height);
    dftSize_.width = std::max(cv::getOptimalDFTSize(block.width + templ.width - 1), 2);
    dftSize_.height = cv::getOptimalDFTSize(block.height + templ.height - 1);
    block.width = std::min(dftSize_.width - templ.width + 1, corr.width);
    block.height = std::min(dftSize_.height - templ.height + 1, corr.height);
    block_ = block;

    const int tilesX = (corr.width + block.width - 1) / block.width;
    const int tilesY = (corr.height + block.height - 1) / block.height;
    tiles_.clear();
    for (int i = 0; i < tilesX * tilesY; ++i) {
        Tile t;
        const int x = (i % tilesX) * block.width;
        const int y = (i / tilesX) * block.height;
        t.out = cv::Rect(x, y, std::min(block.width, corr.width - x),
                         std::min(block.height, corr.height - y));
        t.input = cv::Rect(x, y, t.out.width + templ.width - 1, t.out.height + templ.height - 1);
        tiles_.push_back(t);
    }
    const double bytes = static_cast<double>(tiles_.size()) * kPlanesPerTile * dftSize_.area() * 8.0;
    cached_ = bytes <= spectraBudgetBytes_;
    spectra_.assign(cached_ ? tiles_.size() * kPlanesPerTile : 0, cv::Mat());
}

void ExactSourceSearch::invalidate(cv::Rect changed) {
    for (Tile& t : tiles_) {
        if ((t.input & changed).area() > 0) t.fresh = false;
    }
}

namespace {

// Float images are correlated in double precision.
constexpr int kDepth = CV_64F;

// The spectrum of one plane of a template, zero-padded to the transform size.
void templateSpectrum(const cv::Mat& plane, cv::Size dftSize, cv::Mat& out) {
    out.create(dftSize, kDepth);
    out = cv::Scalar::all(0);
    plane.convertTo(out(cv::Rect(cv::Point(0, 0), plane.size())), kDepth);
    const cv::Ptr<cv::hal::DFT2D> dft =
        cv::hal::DFT2D::create(dftSize.width, dftSize.height, kDepth, 1, 1, CV_HAL_DFT_IS_INPLACE, plane.rows);
    dft->apply(out.data, static_cast<int>(out.step), out.data, static_cast<int>(out.step));
}

bool sameInEveryChannel(const cv::Mat& m) {
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    return cv::norm(planes[0], planes[1], cv::NORM_INF) == 0 && cv::norm(planes[0], planes[2], cv::NORM_INF) == 0;
}

}  // namespace

// The transforms of one worker: full tiles use prepared plans, the short last row of tiles
// goes through cv::dft with its own row count.
struct ExactSourceSearch::Transforms {
    Transforms(cv::Size dftSize, cv::Size block, cv::Size templ)
        : forward(cv::hal::DFT2D::create(dftSize.width, dftSize.height, kDepth, 1, 1, CV_HAL_DFT_IS_INPLACE,
                                         block.height + templ.height - 1)),
          inverse(cv::hal::DFT2D::create(dftSize.width, dftSize.height, kDepth, 1, 1,
                                         CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE,
                                         block.height)) {}
    // Adds the product of an image spectrum and a template spectrum to `sum`; the first
    // product of a tile starts it.
    void accumulate(const cv::Mat& imageSpectrum, const cv::Mat& templSpectrum, bool first) {
        if (first) {
            cv::mulSpectrums(imageSpectrum, templSpectrum, sum, 0, true);
        } else {
            cv::mulSpectrums(imageSpectrum, templSpectrum, product, 0, true);
            sum += product;
        }
    }
    // One inverse transform of `sum`, written as floats into the tile's part of the map.
    void finish(cv::Rect out, bool fullHeight, cv::Mat& corr) {
        if (fullHeight) {
            inverse->apply(sum.data, static_cast<int>(sum.step), sum.data, static_cast<int>(sum.step));
        } else {
            cv::dft(sum, sum, cv::DFT_INVERSE + cv::DFT_SCALE, out.height);
        }
        sum(cv::Rect(cv::Point(0, 0), out.size())).convertTo(corr(out), CV_32F);
    }
    cv::Ptr<cv::hal::DFT2D> forward, inverse;
    cv::Mat plane, product, sum, spectrum;
};

void ExactSourceSearch::tileSpectrum(const cv::Mat& input, bool fullHeight, int plane, Transforms& tr,
                                     cv::Mat& spectrum) const {
    // plane 0..2: a colour channel; 3: the sum of the squares of the three.
    spectrum.create(dftSize_, kDepth);
    spectrum = cv::Scalar::all(0);
    cv::Mat dst = spectrum(cv::Rect(cv::Point(0, 0), input.size()));
    if (plane < 3) {
        tr.plane.create(input.size(), CV_32F);
        const int pairs[] = {plane, 0};
        cv::mixChannels(&input, 1, &tr.plane, 1, pairs, 1);
        tr.plane.convertTo(dst, kDepth);
    } else {
        input.convertTo(tr.plane, CV_64FC3);
        for (int r = 0; r < input.rows; ++r) {
            const cv::Vec3d* src = tr.plane.ptr<cv::Vec3d>(r);
            double* out = dst.ptr<double>(r);
            for (int c = 0; c < input.cols; ++c) out[c] = src[c].dot(src[c]);
        }
    }
    if (fullHeight) {
        tr.forward->apply(spectrum.data, static_cast<int>(spectrum.step), spectrum.data,
                          static_cast<int>(spectrum.step));
    } else {
        cv::dft(spectrum, spectrum, 0, input.rows);
    }
}

// One tile of a correlation: the products of the image planes' spectra with the template's
// spectra, summed in the frequency domain, then one inverse transform.
void ExactSourceSearch::correlateTile(const cv::Mat& W, size_t i, const int* planes, int count,
                                      const cv::Mat* templSpectra, Transforms& tr, cv::Mat& corr) {
    const Tile& t = tiles_[i];
    const bool fullHeight = t.out.height == block_.height;
    const cv::Mat input = W(t.input);
    for (int n = 0; n < count; ++n) {
        const int plane = planes[n];
        cv::Mat* cachedSpectrum = cached_ ? &spectra_[i * kPlanesPerTile + plane] : nullptr;
        if (cachedSpectrum && !t.fresh) tileSpectrum(input, fullHeight, plane, tr, *cachedSpectrum);
        if (!cachedSpectrum) tileSpectrum(input, fullHeight, plane, tr, tr.spectrum);
        tr.accumulate(cachedSpectrum ? *cachedSpectrum : tr.spectrum, templSpectra[n], n == 0);
    }
    tr.finish(t.out, fullHeight, corr);
}

void ExactSourceSearch::score(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                              cv::Mat& result) {
    CV_Assert(W.type() == CV_32FC3 && T.type() == CV_32FC3 && TM3.type() == CV_32FC3);
    if (W.size() != image_ || T.size() != templ_) layout(W.size(), T.size());
    const cv::Size corrSize(W.cols - T.cols + 1, W.rows - T.rows + 1);
    result.create(corrSize, CV_32F);
    sqCorr_.create(corrSize, CV_32F);
    const cv::Mat mask2 = TM3.mul(TM3);
    const cv::Mat templMask2 = T.mul(mask2);
    const double templ2Mask2Sum = cv::norm(T.mul(TM3), cv::NORM_L2SQR);

    // sum_k corr(I_k, m_k^2 T_k) and sum_k corr(I_k^2, m_k^2). The fill's template mask is the
    // same in every channel, and then the second is one correlation of sum_k I_k^2 with m^2.
    std::vector<cv::Mat> templPlanes, maskPlanes;
    cv::split(templMask2, templPlanes);
    cv::split(mask2, maskPlanes);
    const bool oneMask = sameInEveryChannel(mask2);
    cv::Mat crossTempl[3], squareTempl[3];
    for (int k = 0; k < 3; ++k) templateSpectrum(templPlanes[k], dftSize_, crossTempl[k]);
    for (int k = 0; k < (oneMask ? 1 : 3); ++k) templateSpectrum(maskPlanes[k], dftSize_, squareTempl[k]);
    const int colourPlanes[] = {0, 1, 2};
    const int sumOfSquares[] = {3};

    // Tiles write disjoint parts of the maps and their own cached spectra, so they are shared
    // among the threads; each worker has its own transforms and buffers.
    const int workers = std::max(1, std::min(cv::getNumThreads(), static_cast<int>(tiles_.size())));
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(tiles_.size())),
        [&](const cv::Range& range) {
            Transforms tr(dftSize_, block_, templ_);
            for (int i = range.start; i < range.end; ++i) {
                correlateTile(W, i, colourPlanes, 3, crossTempl, tr, result);
                if (oneMask) {
                    correlateTile(W, i, sumOfSquares, 1, squareTempl, tr, sqCorr_);
                } else {
                    squaresPerChannel(W, i, squareTempl, tr, sqCorr_);
                }
            }
        },
        workers);
    result = -2 * result + sqCorr_ + templ2Mask2Sum;
    for (Tile& t : tiles_) t.fresh = cached_;
}

// A template mask that differs between channels (never the fill's own) is correlated channel
// by channel with the squared image, without keeping spectra.
void ExactSourceSearch::squaresPerChannel(const cv::Mat& W, size_t i, const cv::Mat* maskSpectra, Transforms& tr,
                                          cv::Mat& corr) {
    const Tile& t = tiles_[i];
    const bool fullHeight = t.out.height == block_.height;
    // The tile counts as fresh after this call, so its kept sum-of-squares spectrum must be too.
    if (cached_ && !t.fresh) tileSpectrum(W(t.input), fullHeight, 3, tr, spectra_[i * kPlanesPerTile + 3]);
    cv::Mat squared;
    cv::multiply(W(t.input), W(t.input), squared);
    for (int k = 0; k < 3; ++k) {
        tileSpectrum(squared, fullHeight, k, tr, tr.spectrum);
        tr.accumulate(tr.spectrum, maskSpectra[k], k == 0);
    }
    tr.finish(t.out, fullHeight, corr);
}

cv::Point ExactSourceSearch::find(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                                  const cv::Mat& E) {
    checkSearchInputs(W, T, TM3, E, R_);
    score(W, T, TM3, corr_);
    return chooseSourceCentre(corr_, E, R_);
}

}  // namespace pm
