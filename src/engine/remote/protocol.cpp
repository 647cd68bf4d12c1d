/*
 * Holds the wire format of the remote picture tools: base64 with optional CRLF line breaks, a JSON
 * body carrying the picture under "image_val", and the comma-separated switch answer that picks a
 * server per tool. It also builds tool URLs and prepares pictures before sending.
 * applyRemoteAnswer finishes an answer; for auto repair it takes the answer as a damage mask and
 * fills that mask on the sent picture with Telea inpainting.
 */
#include "engine/remote/protocol.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/conversions.h"

namespace pm {
namespace {

// The index of each character is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Padding, line breaks and any other character give -1, and decoding skips them.
    return -1;
}

}  // namespace

std::string base64Encode(const Bytes& bytes, int lineLength) {
    std::string plain;
    // Four characters per started group of three bytes, e.g. 4 bytes reserve 8.
    plain.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size so that sizes under 3 cannot wrap the unsigned index.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "="; a single 0x4D gives
    // indices 19 and 16, "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        plain += kAlphabet[(v >> 18) & 63];
        plain += kAlphabet[(v >> 12) & 63];
        plain += kAlphabet[(v >> 6) & 63];
        plain += '=';
    }
    // A non-positive length, or text that fits one line, comes back unbroken.
    if (lineLength <= 0 || plain.size() <= static_cast<size_t>(lineLength)) return plain;
    std::string lines;
    lines.reserve(plain.size() + plain.size() / lineLength * 2);
    for (size_t pos = 0; pos < plain.size(); pos += lineLength) {
        // CRLF only between lines, none at the end: 130 characters with length 64 give lines of
        // 64, 64 and 2.
        if (pos > 0) lines += "\r\n";
        lines.append(plain, pos, lineLength);
    }
    return lines;
}

Bytes base64Decode(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (const char ch : text) {
        const int v = base64Value(static_cast<unsigned char>(ch));
        // Skipping unknown characters lets padded, line-broken text decode, and stray characters
        // are dropped instead of failing.
        if (v < 0) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Each 8 gathered bits give one byte; fewer than 8 left at the end are dropped, so "TQ=="
        // gives 12 bits, one byte 0x4D and 4 spare bits. Old bits shifted out of the unsigned
        // buffer have already been read.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// JPEG at quality 1.0, wrapped in 64-character CRLF lines.
std::string encodeToBase64String(const Picture& picture) { return base64Encode(encodeJpeg(picture, 1.0), 64); }

std::optional<Picture> decodeBase64ToImage(std::string_view text, long long maxPixels) {
    const Bytes bytes = base64Decode(text);
    // Bytes that do not look like JPEG or PNG are refused before decoding; maxPixels is passed on
    // to the decoder.
    if (!isJpegOrPng(bytes)) return std::nullopt;
    return decodePicture(bytes, nullptr, maxPixels);
}

std::string imageRequestBody(const Picture& picture) {
    return nlohmann::json{{"image_val", encodeToBase64String(picture)}}.dump();
}

std::optional<std::string> imageValueOfBody(std::string_view body, std::string* error) {
    // error is optional and written only on failure.
    const auto fail = [error](const char* why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Without exceptions, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return fail("the body is not JSON");
    if (!json.is_object()) return fail("the body is not a JSON object");
    const auto it = json.find("image_val");
    if (it == json.end()) return fail("the body has no \"image_val\"");
    if (!it->is_string()) return fail("\"image_val\" is not a text");
    return it->get<std::string>();
}

std::vector<std::string> splitSwitchAnswer(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // Empty fields are kept: "1," gives {"1", ""} and empty text gives one empty field.
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

int switchField(RemoteTool tool) { return tool == RemoteTool::Colorize ? 0 : 1; }

bool usesPrimaryServer(const std::vector<std::string>& flags, RemoteTool tool) {
    const size_t field = static_cast<size_t>(switchField(tool));
    // Only the exact text 1 picks the primary server; a missing field or any other text picks the
    // fallback host.
    return field < flags.size() && flags[field] == "1";
}

std::string switchScriptUrl(const RemoteHosts& hosts) { return "https://" + hosts.webHost + kSwitchScriptPath; }

std::string toolUrlOnHost(const std::string& host, RemoteTool tool) {
    switch (tool) {
        // Colourise answers at the root of its own port; repair and face restore share one port
        // with different paths.
        case RemoteTool::Colorize: return "https://" + host + ":" + std::to_string(kColorizePort) + "/";
        case RemoteTool::AutoRepair: return "https://" + host + ":" + std::to_string(kRepairPort) + "/repairvlm";
        case RemoteTool::FaceRestore:
            return "https://" + host + ":" + std::to_string(kRepairPort) + "/improveface";
    }
    // Reached only for a value outside the listed tools, which gets an empty URL.
    return {};
}

std::string toolUrl(const RemoteHosts& hosts, RemoteTool tool, const std::vector<std::string>& flags) {
    if (!usesPrimaryServer(flags, tool)) return toolUrlOnHost(hosts.fallbackHost, tool);
    // On the primary server colourise has its own host; the other tools share primaryHost.
    return toolUrlOnHost(tool == RemoteTool::Colorize ? hosts.colorizeHost : hosts.primaryHost, tool);
}

std::string hostNameOf(const std::string& hostOrUrl) {
    std::string rest = hostOrUrl;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

Picture pictureToSend(const cv::Mat& imageMat) {
    if (imageMat.empty()) return {};
    cv::Mat rgb;
    if (imageMat.channels() == 1) {
        // Both branches give three channels, R, G, B.
        cv::cvtColor(imageMat, rgb, cv::COLOR_GRAY2RGB);
    } else {
        // From B, G, R, A this gives R, G, B and drops the alpha.
        cv::cvtColor(imageMat, rgb, cv::COLOR_BGR2RGB);
    }
    return MatToUIImage(rgb);
}

cv::Size faceRestoreCandidateSize(cv::Size picture) {
    const float w = static_cast<float>(picture.width);
    const float h = static_cast<float>(picture.height);
    if (w <= 0 || h <= 0) return picture;
    const float ratio = w / h;
    // The long side becomes 1024 and the short side is scaled and truncated: 3000 x 2000 gives
    // 1024 x 682. A square or empty size comes back as it is.
    if (ratio < 1.0f) return {static_cast<int>(1024.0f / h * w), 1024};
    if (ratio > 1.0f) return {1024, static_cast<int>(1024.0f / w * h)};
    return picture;
}

cv::Size faceRestoreSendSize(cv::Size picture) {
    const cv::Size s = faceRestoreCandidateSize(picture);
    // The candidate is used when it shrinks a side or when a side is under 512: 400 x 300 goes out
    // as 1024 x 768, 800 x 600 stays. A 300 x 300 square stays too, because its candidate is
    // itself.
    const bool send = s.width < picture.width || s.height < picture.height || picture.width < 512 ||
                      picture.height < 512;
    return send ? s : picture;
}

Picture pictureForFaceRestore(const Picture& picture) {
    if (picture.isNull()) return {};
    const cv::Size size(static_cast<int>(picture.width), static_cast<int>(picture.height));
    const cv::Size target = faceRestoreSendSize(size);
    // An unchanged size skips resampling.
    if (target == size) return picture;
    return imageWithImage(picture, target.width, target.height);
}

namespace {

// The returned damage mask at the sent picture's size; colour masks are taken as grey.
cv::Mat repairMask(const Picture& answer, cv::Size size) {
    cv::Mat mask = UIImageToMat(answer);
    if (mask.channels() == 4) cv::cvtColor(mask, mask, cv::COLOR_RGBA2GRAY);
    // Linear resizing softens the mask's edge; inpaint fills every non-zero pixel, so the soft rim
    // is filled too.
    if (mask.size() != size) cv::resize(mask, mask, size, 0, 0, cv::INTER_LINEAR);
    return mask;
}

Picture colourPicture(const Picture& picture) {
    // A grey picture is widened to RGBA, so both the inpainted image and the outcome are colour.
    if (!picture.isGrey()) return picture;
    cv::Mat rgba;
    cv::cvtColor(picture.raster, rgba, cv::COLOR_GRAY2RGBA);
    Picture colour = picture;
    colour.raster = rgba;
    return colour;
}

}  // namespace

RemoteOutcome applyRemoteAnswer(const Picture& answer, RemoteTool tool, const Picture& sent) {
    RemoteOutcome outcome;
    // A null answer gives an empty outcome.
    if (answer.isNull()) return outcome;
    Picture result = answer;
    // Only auto repair with a sent picture reads the answer as a mask; for the other tools the
    // answer is the result itself.
    if (tool == RemoteTool::AutoRepair && !sent.isNull()) {
        const cv::Mat img = UIImageToMat(colourPicture(sent));
        outcome.mask = repairMask(answer, img.size());
        std::vector<cv::Mat> channels;
        cv::split(img, channels);
        for (cv::Mat& channel : channels) {
            channel.convertTo(channel, CV_8U);
            cv::Mat filled;
            // Each channel, alpha included, is filled on its own with radius 5.
            cv::inpaint(channel, outcome.mask, filled, 5.0, cv::INPAINT_TELEA);
            channel = filled;
        }
        cv::Mat merged;
        cv::merge(channels, merged);
        result = MatToUIImage(merged);
    }
    outcome.image = dupImg(colourPicture(result));
    return outcome;
}

}  // namespace pm
