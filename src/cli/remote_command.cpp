/*
 * Implements the remote command. runRemoteChecked validates the tool, the output name and the
 * server address, reads the photo and scales it to this machine's working size. It then asks the
 * server which endpoints to use, posts the picture and decodes the base64 answer. The result is
 * written directly, or remoteStep turns it into an edit step that writeFullResolution replays at
 * the photo's own size. runRemote adds log muting and exception handling.
 */
#include "cli/remote_command.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/system_info.h"
#include "engine/fullres/recording.h"
#include "engine/remote/remote_job.h"
#include "engine/remote/server_paths.h"
#include "cli/cli_support.h"
#include "cli/fullres_output.h"

namespace pm::cli {
namespace {

std::optional<RemoteTool> toolNamed(const std::string& name) {
    if (name == "repair") return RemoteTool::AutoRepair;
    if (name == "colorize") return RemoteTool::Colorize;
    if (name == "faces") return RemoteTool::FaceRestore;
    return std::nullopt;
}

bool isPngPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Any other extension is written as JPEG; without --full-res, outputNameProblem has already
    // limited the name to .jpg, .jpeg or .png.
    return ext == ".png";
}

cv::Mat bgrOf(const Picture& picture) {
    cv::Mat bgr;
    // A grey raster is expanded to three channels and any other is treated as RGBA; either way the
    // result is 3-channel BGR.
    cv::cvtColor(picture.raster, bgr, picture.isGrey() ? cv::COLOR_GRAY2BGR : cv::COLOR_RGBA2BGR);
    return bgr;
}

// What the tool did to the working image, for the replay at the photo's own size: auto
// repair's fill of the returned mask, colourisation's colours, and the faces' change (the
// answer came back as a JPEG, so only changes beyond its rounding count).
EditStep remoteStep(RemoteTool tool, const Picture& sent, const Picture& answer, const RemoteOutcome& outcome) {
    const cv::Size sentSize = sent.raster.size();
    switch (tool) {
        case RemoteTool::AutoRepair:
            // Recorded at the sent size, as a fill of the server's mask using OpenCV's Telea
            // method.
            return {sentSize, MaskFillEdit{outcome.mask, cv::INPAINT_TELEA, 5.0}};
        case RemoteTool::Colorize:
            // Colourisation is recorded at the size of its result image, not the sent size, with
            // its colours as BGR.
            return {outcome.image.raster.size(), ColorizeEdit{bgrOf(outcome.image)}};
        case RemoteTool::FaceRestore:
        default: {
            cv::Mat after = bgrOf(answer);
            // The answer is brought to the sent size with INTER_AREA, so that deltaEdit compares
            // two pictures of the same size.
            if (after.size() != sentSize) cv::resize(after, after, sentSize, 0, 0, cv::INTER_AREA);
            return {sentSize, deltaEdit(bgrOf(sent), after, 4)};
        }
    }
}

// One server for everything: the web host carries the given port (5015 unless told), the
// processing ports are the protocol's.
std::optional<RemoteHosts> hostsFor(const std::string& server, std::string* why) {
    std::string rest = server.empty() ? "127.0.0.1" : server;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos) {
        if (rest.substr(0, scheme) != "https") {
            *why = "--server must be an https address";
            return std::nullopt;
        }
        rest = rest.substr(scheme + 3);
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos) {
        *why = "--server takes a host name, optionally with a port, not a path: " + server;
        return std::nullopt;
    }
    const std::string host = hostNameOf(rest);
    // A bracketed IPv6 host has a port only after "]:", since its own colons belong to the
    // address.
    const bool bracketed = rest.front() == '[';
    const std::string shown = bracketed ? "[" + host + "]" : host;
    const bool hasPort = bracketed ? rest.find("]:") != std::string::npos : rest.find(':') != std::string::npos;
    // Without a port the default is added: "host" becomes "host:" followed by kRepairPort, and
    // "[::1]" becomes "[::1]:" followed by it. "host:9000" is kept whole. The other three fields
    // get the host without a port.
    return RemoteHosts{hasPort ? rest : shown + ":" + std::to_string(kRepairPort), shown, shown, shown};
}

int runRemoteChecked(const RemoteOptions& options, std::ostream& err) {
    const std::optional<RemoteTool> tool = toolNamed(options.tool);
    if (!tool) return fail(err, "the remote tool must be repair, colorize or faces, not " + options.tool);
    if (const auto problem = outputNameProblem(options.output, options.fullRes)) return fail(err, *problem);
    std::error_code ec;
    // Checked before the server is contacted or the photo is decoded; an output that does not
    // exist yet gives false through `ec`.
    if (std::filesystem::equivalent(options.photo, options.output, ec))
        return fail(err, options.output + " is the photo itself; write the result to a new file");
    std::string why;
    const std::optional<RemoteHosts> hosts = hostsFor(options.server, &why);
    if (!hosts) return fail(err, why);

    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    // The photo goes out as the editor sends it: at the working size for this machine's memory,
    // as true colours (face restore resizes it further).
    const int resolution = workingResolutionFor(physicalMemoryBytes());
    const cv::Size2d size = workingSizeFor(*photo, resolution);
    const cv::Mat imageMat = imageMatFromPicture(imageWithImage(*photo, size.width, size.height));
    Picture sent = pictureToSend(imageMat);
    if (*tool == RemoteTool::FaceRestore) sent = pictureForFaceRestore(sent);
    if (sent.isNull()) return fail(err, "the photo cannot be brought to a working size");

    RemoteTransferOptions transfer;
    transfer.caFile = options.caFile;
    // With no --ca and a loopback server, the certificate in the local server's default data
    // folder is used.
    if (transfer.caFile.empty() && isLoopbackHost(hostNameOf(hosts->webHost)))
        transfer.caFile = serverCertificatePath(defaultServerDataDir());
    // The endpoint check and the image request get separate timeouts, each set just before its
    // call.
    transfer.timeoutSeconds = options.checkTimeoutSeconds;
    // A failed check keeps the flags the editor starts with, which select the fallback server.
    const std::vector<std::string> flags = fetchEndpointFlags(*hosts, transfer).value_or(std::vector<std::string>{"0", "0"});
    const std::string url = toolUrl(*hosts, *tool, flags);
    transfer.timeoutSeconds = options.requestTimeoutSeconds;
    const HttpsResponse response = postImageRequest(url, sent, transfer);
    // Any status other than 200 ends the job here, with nothing written.
    if (response.status != 200) {
        const std::string detail = response.error.empty() ? "status " + std::to_string(response.status) : response.error;
        return fail(err, "There was a problem with the connection (" + url + ": " + detail + ")");
    }
    if (response.body.empty()) return fail(err, "the server sent an empty answer; nothing was written");
    const std::optional<Picture> answer = decodeBase64ToImage(response.body);
    if (!answer) return fail(err, "the server's answer holds no picture; nothing was written");
    const RemoteOutcome outcome = applyRemoteAnswer(*answer, *tool, sent);
    // With --full-res, the single step is replayed on the photo file and that export writes the
    // output; otherwise the working-size result is encoded here.
    if (options.fullRes) return writeFullResolution(options.photo, {remoteStep(*tool, sent, *answer, outcome)}, options.output, err);
    const Bytes bytes = isPngPath(options.output) ? encodePng(outcome.image) : encodeJpeg(outcome.image, 1.0);
    if (bytes.empty()) return fail(err, "the result could not be encoded");
    if (!writeFileAtomically(options.output, bytes, &why)) return fail(err, why);
    return 0;
}

}  // namespace

int runRemote(const RemoteOptions& options, std::ostream& err) {
    // Emplaced only when not verbose. It is destroyed as runRemote returns, after the catch, and
    // restores the log sink if it is the last holder.
    std::optional<MutedLog> muted;
    if (!options.verbose) muted.emplace();
    try {
        return runRemoteChecked(options, err);
    } catch (const std::exception& e) {
        return fail(err, std::string("the remote job failed: ") + e.what());
    }
}

}  // namespace pm::cli
