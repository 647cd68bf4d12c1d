#pragma once
// Photo decoding and encoding. Decoding honours the EXIF orientation (a portrait phone photo
// comes out upright) and refuses files that are not complete JPEG, PNG, TIFF, WebP or BMP
// photos. Encoding writes JPEG and PNG, the formats the editor saves in.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/image_header.h"
#include "engine/core/picture.h"

namespace pm {

// The refusal of bytes that are none of the formats we open.
constexpr const char* kNotAPhoto = "not a JPEG, PNG, TIFF, WebP or BMP photo";

// Larger photos are refused before any pixel is decoded; a working copy never needs more.
constexpr long long kMaxDecodePixels = 100'000'000;
// Larger files are refused before they are read: no photo we accept comes near it, and reading
// a huge or endless file (a device, a disk image) would only exhaust memory.
constexpr long long kMaxPhotoFileBytes = 512LL << 20;

// True when the bytes begin with the signature of a format we open: a cheap look at a file's
// first bytes before offering to open it (the full checks come with decoding).
bool startsLikePhoto(const Bytes& firstBytes);

// True for JPEG and PNG, the only pictures the remote protocol carries: a server or a client
// has no reason to run the other decoders on what comes over the network.
bool isJpegOrPng(const Bytes& bytes);

// Width and height from the header, without decoding; nullopt for anything we do not open.
std::optional<cv::Size> probeImageSize(const Bytes& bytes);

// Decodes photo bytes into an upright 8-bit picture: grey photos give a 1-channel raster,
// colour ones R, G, B, 255. 16-bit photos are brought to 8 bits, and of a TIFF with several
// pages the first is decoded (callers that tell the user so look at probeImage). On failure
// returns nullopt and a one-line reason in *error.
std::optional<Picture> decodePicture(const Bytes& bytes, std::string* error = nullptr,
                                     long long maxPixels = kMaxDecodePixels);

// The bytes of a photo file; only regular files up to kMaxPhotoFileBytes are read, anything
// else gets a one-line reason in *error.
std::optional<Bytes> readPhotoFile(const std::string& path, std::string* error = nullptr);

// Reads and decodes a photo file (readPhotoFile, then decodePicture).
std::optional<Picture> readPicture(const std::string& path, std::string* error = nullptr,
                                   long long maxPixels = kMaxDecodePixels);

// The one line that tells the user a scan has more pages than the one opened ("scan.tif has
// 3 pages; only the first is opened"), or an empty text for a photo of one page.
std::string pagesNotice(const std::string& name, const Bytes& bytes);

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
