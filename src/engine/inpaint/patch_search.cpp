// Square windows around a point, the checks every search makes of its inputs, and the choice
// of a source from a full-resolution score map.
#include "engine/inpaint/patch_search.h"

#include "engine/core/log.h"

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

void checkSearchInputs(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, const cv::Mat& E, int R) {
    const int side = 2 * R + 1;
    CV_Assert(R >= 0 && W.type() == CV_32FC3 && T.type() == CV_32FC3 && TM3.type() == CV_32FC3);
    CV_Assert(T.rows == side && T.cols == side && TM3.size() == T.size());
    CV_Assert(W.rows >= side && W.cols >= side);
    CV_Assert(E.type() == CV_8UC1 && E.size() == W.size());
}

cv::Point chooseSourceCentre(cv::Mat& score, const cv::Mat& E, int R) {
    // The scan reads E at every score entry shifted by R; a mask of another size or type would
    // be read out of bounds.
    CV_Assert(R >= 0 && score.type() == CV_32FC1 && E.type() == CV_8UC1);
    CV_Assert(E.rows == score.rows + 2 * R && E.cols == score.cols + 2 * R);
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
    checkSearchInputs(W, T, TM3, E, R);
    return ExactSourceSearch(R).find(W, T, TM3, E);
}

}  // namespace pm
