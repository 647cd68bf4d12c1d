#pragma once
// The remote processing protocol shared by the editor, the CLI and photomend-server: the
// base64 picture codec, the request body, the server-switch answer, the endpoints and the
// local handling of an answer. Pure functions; safe on any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/codec.h"
#include "engine/core/picture.h"

namespace pm {

// The tools, numbered as the protocol's `fx`. The number is never sent; it only picks the
// local handling of the answer and the server-switch field.
enum class RemoteTool { Colorize = 0, AutoRepair = 1, FaceRestore = 2 };

constexpr int kRepairPort = 5015;    // "/repairvlm", "/improveface" and the switch script
constexpr int kColorizePort = 5001;  // "/"
constexpr const char* kSwitchScriptPath = "/apps/vlm2022/vm_mntmode.php";
constexpr const char* kVideoOfTheMonthPath = "/apps/vmr2022/videoofthemonth.php";
constexpr long kSwitchCheckTimeoutSeconds = 20;
constexpr long kImageRequestTimeoutSeconds = 210;

// --- Base64 (RFC 4648 alphabet, "=" fill).
// lineLength > 0 inserts CR LF between lines of that many characters.
std::string base64Encode(const Bytes& bytes, int lineLength = 0);
// Every character outside the alphabet is skipped, so quotes, line breaks and junk do no harm.
Bytes base64Decode(std::string_view text);

// The picture as JPEG at quality 1.0, base64 with CR LF every 64 characters.
std::string encodeToBase64String(const Picture& picture);
// The picture in base64 text; nullopt when the bytes are no complete JPEG or PNG picture.
std::optional<Picture> decodeBase64ToImage(std::string_view text, long long maxPixels = kMaxDecodePixels);

// The JSON body {"image_val": encodeToBase64String(picture)}.
std::string imageRequestBody(const Picture& picture);
// The server's side: the "image_val" text of a body, or nullopt with a one-line reason.
std::optional<std::string> imageValueOfBody(std::string_view body, std::string* error = nullptr);

// --- Server choice.
// The switch answer split at ",", with no trimming; empty pieces stay.
std::vector<std::string> splitSwitchAnswer(const std::string& text);
// Field 0 switches colorize, field 1 repair and face restore.
int switchField(RemoteTool tool);
// Only a field that is exactly "1" selects the primary server; a missing field selects the
// fallback server, like any other value.
bool usesPrimaryServer(const std::vector<std::string>& flags, RemoteTool tool);

// Host names (a host may carry ":port" only for the product web host; the processing
// servers' ports are fixed by the protocol).
struct RemoteHosts {
    std::string webHost;
    std::string primaryHost;
    std::string fallbackHost;
    std::string colorizeHost;
};

std::string switchScriptUrl(const RemoteHosts& hosts);
// The tool's endpoint on a given host.
std::string toolUrlOnHost(const std::string& host, RemoteTool tool);
// The tool's endpoint as the switch flags choose it.
std::string toolUrl(const RemoteHosts& hosts, RemoteTool tool, const std::vector<std::string>& flags);
// The host part of a URL or host text, without port or brackets: "a.example:5015" -> "a.example".
std::string hostNameOf(const std::string& hostOrUrl);

// --- Pictures sent.
// The true-colour picture of a B, G, R, A (or grey) working matrix: R, G, B, 255.
Picture pictureToSend(const cv::Mat& imageMat);
// Face restore's candidate size: the long side becomes 1024 (single precision, truncated);
// a square keeps its size.
cv::Size faceRestoreCandidateSize(cv::Size picture);
// The size face restore sends: the candidate when it is smaller on a side or the picture has
// a side below 512, the picture's own size otherwise.
cv::Size faceRestoreSendSize(cv::Size picture);
Picture pictureForFaceRestore(const Picture& picture);

// --- Answers.
// The size an answer may have for a picture sent: every tool's result is shown with the sent
// picture's proportions at a long side of 2048, so the answer keeps those proportions (within
// a pixel of rounding) and is no longer than 2048 pixels or the sent picture's long side,
// whichever is longer. A smaller one is scaled up, as a half-size repair mask is.
bool answerSizeFits(cv::Size sent, cv::Size answer);
// The answer's picture. Its declared size is checked before anything is decoded, so a few
// bytes declaring an enormous picture cost nothing; nullopt with the reason otherwise.
std::optional<Picture> decodeRemoteAnswer(std::string_view text, const Picture& sent, std::string* why = nullptr);

struct RemoteOutcome {
    Picture image;  // the new current image: long side 2048, a square keeps its size
    cv::Mat mask;   // auto repair: the server's mask at the sent picture's size (CV_8UC1)
};
// Auto repair fills every non-zero pixel of the returned mask (scaled to the sent picture,
// colour masks taken as grey) with Telea inpainting, radius 5, channel by channel. The other
// tools take the returned picture as it is. The result is then enlarged with dupImg.
RemoteOutcome applyRemoteAnswer(const Picture& answer, RemoteTool tool, const Picture& sent);

}  // namespace pm
