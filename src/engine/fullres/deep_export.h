#pragma once
// Scans with 16 bits per channel keep them in a PNG or TIFF export. The edits are made at the
// editor's 8-bit depth; only the pixels they changed take that result, lifted to 16 bits, and
// every other pixel keeps the scan's own value.
#include <opencv2/core.hpp>

#include "engine/core/codec.h"
#include "engine/fullres/replay.h"

namespace pm {

// B, G, R at the matrix's own depth from a grey, B, G, R or B, G, R, A one (shared, not
// copied, when it already is B, G, R); empty for any other layout.
cv::Mat threeChannelBgr(const cv::Mat& image);

// Bits per channel of the photo in `bytes` as its header gives them; 8 when it says nothing.
int bitsPerChannelOf(const Bytes& bytes);

// The photo at its own depth, upright, as 16-bit B, G, R (a grey scan as three equal channels);
// empty for a photo of 8 bits per channel or bytes that do not decode.
cv::Mat decodeDeepOriginal(const Bytes& bytes);

// The pixels an export writes. `original8` is what the replay started from and `replayed` its
// result (both 8-bit B, G, R, A). For a photo of more than 8 bits per channel written as PNG or
// TIFF: the photo's 16-bit pixels, with those whose 8-bit colour the replay changed replaced by
// the replay's colour times 257. Otherwise `replayed` as it is. The 8-bit pictures are taken
// over so that a large scan's copies go as soon as they have served.
cv::Mat exportPixels(const Bytes& originalFile, cv::Mat original8, cv::Mat replayed, ExportFormat format);

// True when an export of this original to `format` writes fewer bits than the photo has (a
// 16-bit scan written as JPEG), which the user is told before it happens.
bool exportDropsDepth(const Bytes& originalFile, ExportFormat format);

}  // namespace pm
