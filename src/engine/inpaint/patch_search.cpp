#include "inpaint/patch_search.h"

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
    cv::Mat score;
    cv::matchTemplate(W, T, score, cv::TM_SQDIFF, TM3);
    return chooseSourceCentre(score, E, R);
}

cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& /*debugMat*/, int R) {
    const float s = 0.3f;
    cv::Mat wc, tc, mc;
    cv::resize(colorMat, wc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(pointToPasteMat, tc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(templateMask, mc, cv::Size(), s, s, cv::INTER_NEAREST);
    logLine("Starting matching at i=0 with resizeVal %f", static_cast<double>(s));

    cv::Mat coarse, score;
    cv::matchTemplate(wc, tc, coarse, cv::TM_SQDIFF, mc);
    cv::resize(coarse, score, cv::Size(colorMat.cols - 2 * R, colorMat.rows - 2 * R), 0, 0,
               cv::INTER_LINEAR);
    const cv::Point best = chooseSourceCentre(score, erodedMask, R);

    logLine("result %dx%d col %dx%d", score.cols + 2 * R, score.rows + 2 * R, colorMat.cols,
            colorMat.rows);
    logLine("At 0 max is x: %d y: %d", best.x - R, best.y - R);
    logLine("At final 0 max is x: %d y: %d", best.x, best.y);
    return best;
}

}  // namespace pm
