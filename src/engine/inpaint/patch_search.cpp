#include "inpaint/patch_search.h"

#include <cmath>

#include <algorithm>

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

#include "core/log.h"

namespace pm {

cv::Mat patchWindow(const cv::Mat& M, cv::Point p, int R, int extra) {
    const int r = R + extra;
    const int side = 2 * r + 1;
    int colStart = p.x - r, colEnd = p.x + r + 1;
    int rowStart = p.y - r, rowEnd = p.y + r + 1;
    // The checks run in this order (rows at the bottom, columns at the left, rows at the top,
    // columns at the right) and the shift log follows it.
    if (rowEnd > M.rows) {
        rowStart = M.rows - side;
        rowEnd = M.rows;
        if (extra > 0) logLine("bigger range.x > height");
    }
    if (colStart < 0) {
        colStart = 0;
        colEnd = side;
        if (extra > 0) logLine("bigger range.y < 0");
    }
    if (rowStart < 0) {
        rowStart = 0;
        rowEnd = side;
        if (extra > 0) logLine("bigger range.x < 0");
    }
    if (colEnd > M.cols) {
        colStart = M.cols - side;
        colEnd = M.cols;
        if (extra > 0) logLine("bigger range.y > width");
    }
    return M(cv::Range(rowStart, rowEnd), cv::Range(colStart, colEnd));
}

cv::Point chooseSourceCentre(cv::Mat& score, const cv::Mat& E, int R) {
    cv::normalize(score, score, 0, 1, cv::NORM_MINMAX);
    // Conceptually the map is padded by R with 1.1 and set to 1.1 wherever E is 0, and the
    // first minimum of that map is taken. 1.1 is above every normalised score, so the same
    // point is the first minimum among the valid centres, or (0, 0), the first entry of an
    // all-1.1 map, when there is none. Scanning the valid centres directly saves two copies of
    // the map per fill step.
    cv::Point best(0, 0);
    float bestScore = 1.1f;
    for (int v = 0; v < score.rows; ++v) {
        const float* row = score.ptr<float>(v);
        const uchar* valid = E.ptr<uchar>(v + R) + R;
        for (int u = 0; u < score.cols; ++u) {
            if (valid[u] != 0 && row[u] < bestScore) {
                bestScore = row[u];
                best = cv::Point(u + R, v + R);
            }
        }
    }
    return best;
}

cv::Point matchSourcePatch(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                           const cv::Mat& E, int R) {
    return ExactSourceSearch(R).find(W, T, TM3, E);
}

namespace {


}  // namespace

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
    const double bytes = static_cast<double>(tiles_.size()) * 6.0 * dftSize_.area() * 8.0;
    cached_ = bytes <= spectraBudgetBytes_;
    spectra_.assign(cached_ ? tiles_.size() * 6 : 0, cv::Mat());
}

void ExactSourceSearch::invalidate(cv::Rect changed) {
    for (Tile& t : tiles_) {
        if ((t.input & changed).area() > 0) t.fresh = false;
    }
}

void ExactSourceSearch::crossCorr(const cv::Mat& W, bool squared, const cv::Mat& templ,
                                  cv::Mat& corr, Scratch& scratch) {
    cv::Mat& dftTempl_ = scratch.dftTempl;
    cv::Mat& dftImg_ = scratch.dftImg;
    cv::Mat& plane_ = scratch.plane;
    cv::Mat& spectrum = scratch.spectrum;
    // Float images are correlated in double precision.
    const int depth = CV_64F;
    dftTempl_.create(dftSize_.height * 3, dftSize_.width, depth);
    dftImg_.create(dftSize_, depth);
    const cv::Ptr<cv::hal::DFT2D> templDft = cv::hal::DFT2D::create(
        dftSize_.width, dftSize_.height, depth, 1, 1, CV_HAL_DFT_IS_INPLACE, templ.rows);
    for (int k = 0; k < 3; ++k) {
        cv::Mat dst(dftTempl_, cv::Rect(0, k * dftSize_.height, dftSize_.width, dftSize_.height));
        cv::Mat dst1(dftTempl_, cv::Rect(0, k * dftSize_.height, templ.cols, templ.rows));
        plane_.create(templ.size(), CV_32F);
        const int pairs[] = {k, 0};
        cv::mixChannels(&templ, 1, &plane_, 1, pairs, 1);
        plane_.convertTo(dst1, depth);
        if (dst.cols > templ.cols) {
            dst(cv::Range(0, templ.rows), cv::Range(templ.cols, dst.cols)) = cv::Scalar::all(0);
        }
        templDft->apply(dst.data, static_cast<int>(dst.step), dst.data, static_cast<int>(dst.step));
    }

    const cv::Ptr<cv::hal::DFT2D> forward =
        cv::hal::DFT2D::create(dftSize_.width, dftSize_.height, depth, 1, 1,
                               CV_HAL_DFT_IS_INPLACE, block_.height + templ.rows - 1);
    const cv::Ptr<cv::hal::DFT2D> inverse = cv::hal::DFT2D::create(
        dftSize_.width, dftSize_.height, depth, 1, 1,
        CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE, block_.height);

    cv::Mat& product = scratch.product;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const Tile& t = tiles_[i];
        const bool fullHeight = t.out.height == block_.height;
        const cv::Mat src0 = W(t.input);
        // The three channels' products are summed in the frequency domain, so one inverse
        // transform per tile gives the whole correlation instead of one per channel.
        for (int k = 0; k < 3; ++k) {
            cv::Mat* cachedSpectrum = cached_ ? &spectra_[i * 6 + (squared ? 3 : 0) + k] : nullptr;
            if (!(cachedSpectrum && t.fresh)) {
                spectrum = cachedSpectrum ? *cachedSpectrum : scratch.uncached;
                spectrum.create(dftSize_, depth);
                spectrum = cv::Scalar::all(0);
                plane_.create(t.input.size(), CV_32F);
                const int pairs[] = {k, 0};
                cv::mixChannels(&src0, 1, &plane_, 1, pairs, 1);
                if (squared) plane_ = plane_.mul(plane_);
                plane_.convertTo(spectrum(cv::Rect(cv::Point(0, 0), t.input.size())), depth);
                if (fullHeight) {
                    forward->apply(spectrum.data, static_cast<int>(spectrum.step), spectrum.data,
                                   static_cast<int>(spectrum.step));
                } else {
                    cv::dft(spectrum, spectrum, 0, t.input.height);
                }
                if (cachedSpectrum) {
                    *cachedSpectrum = spectrum;
                } else {
                    scratch.uncached = spectrum;  // reused by the next tile and channel
                }
            }
            const cv::Mat& imageSpectrum = cachedSpectrum ? *cachedSpectrum : spectrum;
            const cv::Mat templSpectrum(dftTempl_, cv::Rect(0, k * dftSize_.height, dftSize_.width, dftSize_.height));
            if (k == 0) {
                cv::mulSpectrums(imageSpectrum, templSpectrum, dftImg_, 0, true);
            } else {
                cv::mulSpectrums(imageSpectrum, templSpectrum, product, 0, true);
                dftImg_ += product;
            }
        }
        if (fullHeight) {
            inverse->apply(dftImg_.data, static_cast<int>(dftImg_.step), dftImg_.data,
                           static_cast<int>(dftImg_.step));
        } else {
            cv::dft(dftImg_, dftImg_, cv::DFT_INVERSE + cv::DFT_SCALE, t.out.height);
        }
        dftImg_(cv::Rect(cv::Point(0, 0), t.out.size())).convertTo(corr(t.out), CV_32F);
    }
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
    // The two correlations read the same tiles and write different maps and different cached
    // spectra, so they run on two threads; each score keeps its own arithmetic, so the bits do
    // not depend on the split.
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
        for (int job = range.start; job < range.end; ++job) {
            if (job == 0) {
                crossCorr(W, true, mask2, sqCorr_, scratch_[0]);
            } else {
                crossCorr(W, false, templMask2, result, scratch_[1]);
            }
        }
    });
    result = -2 * result + sqCorr_ + templ2Mask2Sum;
    for (Tile& t : tiles_) t.fresh = cached_;
}

cv::Point ExactSourceSearch::find(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                                  const cv::Mat& E) {
    score(W, T, TM3, corr_);
    return chooseSourceCentre(corr_, E, R_);
}

cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& debugMat, int R) {
    ExactSourceSearch reduced(R);
    return fastMatchAlgorithmWithColorMat(colorMat, pointToPasteMat, templateMask, erodedMask, debugMat, R,
                                          reduced);
}

cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& /*debugMat*/, int R, ExactSourceSearch& reduced) {
    const float s = kFastSearchScale;
    cv::Mat wc, tc, mc;
    cv::resize(colorMat, wc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(pointToPasteMat, tc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(templateMask, mc, cv::Size(), s, s, cv::INTER_NEAREST);
    logLine("Starting matching at i=0 with resizeVal %f", static_cast<double>(s));

    cv::Mat coarse, score;
    reduced.score(wc, tc, mc, coarse);
    cv::resize(coarse, score, cv::Size(colorMat.cols - 2 * R, colorMat.rows - 2 * R), 0, 0,
               cv::INTER_LINEAR);
    const cv::Point best = chooseSourceCentre(score, erodedMask, R);

    logLine("result %dx%d col %dx%d", score.cols + 2 * R, score.rows + 2 * R, colorMat.cols,
            colorMat.rows);
    logLine("At 0 max is x: %d y: %d", best.x - R, best.y - R);
    logLine("At final 0 max is x: %d y: %d", best.x, best.y);
    return best;
}

cv::Rect reducedRect(cv::Rect changed) {
    // A reduced pixel samples one full-resolution pixel near its position divided by the scale;
    // a margin of two covers the rounding of that sampling either way.
    const double s = kFastSearchScale;
    const int x0 = static_cast<int>(std::floor(changed.x * s)) - 2;
    const int y0 = static_cast<int>(std::floor(changed.y * s)) - 2;
    const int x1 = static_cast<int>(std::ceil(changed.br().x * s)) + 2;
    const int y1 = static_cast<int>(std::ceil(changed.br().y * s)) + 2;
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace pm
