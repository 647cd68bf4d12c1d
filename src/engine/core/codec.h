#pragma once
// Photo decoding and encoding. Decoding honours the EXIF orientation (a portrait phone photo
// comes out upright) and refuses files that are not complete JPEG or PNG photos.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/picture.h"

namespace pm {

using Bytes = std::vector<unsigned char>;

// Larger photos are refused before any pixel is decoded; a working copy never needs more.
constexpr long long kMaxDecodePixels = 100'000'000;
// Larger files are refused before they are read: no photo we accept comes near it, and reading
// a huge or endless file (a device, a disk image) would only exhaust memory.
constexpr long long kMaxPhotoFileBytes = 512LL << 20;

// True when the bytes begin with a JPEG or PNG signature: a cheap look at a file's first bytes
// before offering to open it (the full checks come with decoding).
bool startsLikePhoto(const Bytes& firstBytes);

// Width and height from a JPEG or PNG header, without decoding; nullopt for anything else.
std::optional<cv::Size> probeImageSize(const Bytes& bytes);

// True when the bytes hold a JPEG or PNG stream that runs to its end marker (a file cut off
// in transfer decodes to a half-grey photo, which must not pass as a photo).
bool isCompleteImageStream(const Bytes& bytes);

// Decodes JPEG or PNG bytes into an upright picture: grey photos give a 1-channel raster,
// colour ones R, G, B, 255. On failure returns nullopt and a one-line reason in *error.
std::optional<Picture> decodePicture(const Bytes& bytes, std::string* error = nullptr,
                                     long long maxPixels = kMaxDecodePixels);

// Reads and decodes a photo file; only regular files up to kMaxPhotoFileBytes are read.
std::optional<Picture> readPicture(const std::string& path, std::string* error = nullptr,
                                   long long maxPixels = kMaxDecodePixels);

// JPEG at a quality between 0 and 1 (1 is the encoder's best), and PNG. Alpha is dropped by
// JPEG and kept by PNG. An empty picture gives no bytes.
Bytes encodeJpeg(const Picture& picture, double quality);
Bytes encodePng(const Picture& picture);

std::optional<Bytes> readFileBytes(const std::string& path, std::string* error = nullptr);

// Writes through a temporary file in the same folder, fsyncs it, renames it into place and
// fsyncs the folder, so a crash, a kill or a full disk never leaves a half-written file under
// the final name: it holds the old bytes or the new ones.
bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string* error = nullptr);

// Flushes a folder's entries (a rename or a new file in it) to disk; errors are ignored, as a
// file system that cannot sync a folder has nothing better to offer.
void syncFolder(const std::string& dir);

}  // namespace pm
