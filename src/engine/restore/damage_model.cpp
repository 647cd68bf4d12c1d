#include "engine/restore/damage_model.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

std::runtime_error notFound(const std::string& path) { return std::runtime_error("damage model not found: " + path); }

std::vector<uchar> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw notFound(path);
    std::vector<uchar> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || bytes.empty()) throw notFound(path);
    return bytes;
}

std::string settingsPathOf(const std::string& modelPath) {
    const std::size_t dot = modelPath.find_last_of('.');
    const std::size_t slash = modelPath.find_last_of('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? modelPath.substr(0, dot) : modelPath) + ".json";
}

// The training's choices. A file that is not JSON, or whose figures the tiling cannot work
// with, is as unusable as a missing one.
DamageModelSettings readSettings(const std::string& path) {
    const std::vector<uchar> bytes = fileBytes(path);
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object() || !json.contains("threshold") || !json["threshold"].is_number()) throw notFound(path);
    DamageModelSettings s;
    try {
        s.threshold = json["threshold"].get<float>();
        s.tile = json.value("tile", s.tile);
        s.overlap = json.value("overlap", s.overlap);
    } catch (const nlohmann::json::exception&) {
        throw notFound(path);
    }
    // The network halves the picture a few times, so a tile is a multiple of 32 pixels; the
    // overlap is split between two neighbours and must leave each tile a centre.
    const bool usable = s.threshold > 0.0f && s.threshold < 1.0f && s.tile >= 32 && s.tile % 32 == 0 &&
                        s.overlap >= 0 && s.overlap % 2 == 0 && s.overlap <= s.tile / 2;
    if (!usable) throw notFound(path);
    return s;
}

}  // namespace

// A cv::dnn::Net keeps the state of its last run, so two threads must never run one net at
// once. Each caller borrows an idle net or, when all are busy, reads another from the model's
// bytes; the nets stay for the next callers, so there are never more than the most callers
// that ever ran at once (the server's workers, the editor's one run).
struct DamageModel::Nets {
    std::vector<uchar> onnx;
    std::mutex mutex;
    std::vector<cv::dnn::Net> idle;

    cv::dnn::Net borrow() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                cv::dnn::Net net = idle.back();
                idle.pop_back();
                return net;
            }
        }
        return cv::dnn::readNetFromONNX(onnx);
    }

    void giveBack(cv::dnn::Net net) {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(net));
    }
};

DamageModel::DamageModel(const std::string& path) : path_(path), nets_(std::make_unique<Nets>()) {
    nets_->onnx = fileBytes(path);
    settings_ = readSettings(settingsPathOf(path));
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(nets_->onnx);
    } catch (const cv::Exception&) {
        throw notFound(path);
    }
    if (net.empty()) throw notFound(path);
    nets_->idle.push_back(std::move(net));
}

DamageModel::~DamageModel() = default;

namespace {

// The probability of one tile: RGB in [0, 1] in, one plane of the tile's size out.
cv::Mat tileProbability(cv::dnn::Net& net, const cv::Mat& tile) {
    net.setInput(cv::dnn::blobFromImage(tile, 1.0 / 255.0, cv::Size(), cv::Scalar(), true, false, CV_32F));
    const cv::Mat out = net.forward();
    if (out.dims != 4 || out.size[1] != 1 || out.size[2] != tile.rows || out.size[3] != tile.cols)
        throw std::runtime_error("the damage model answered with a shape other than its input's");
    return cv::Mat(tile.rows, tile.cols, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

// Returns the borrowed net however the run ends.
template <typename Pool>
class NetLease {
public:
    explicit NetLease(Pool& nets) : nets_(nets), net_(nets.borrow()) {}
    ~NetLease() { nets_.giveBack(std::move(net_)); }
    NetLease(const NetLease&) = delete;
    NetLease& operator=(const NetLease&) = delete;
    cv::dnn::Net& net() { return net_; }

private:
    Pool& nets_;
    cv::dnn::Net net_;
};

}  // namespace

cv::Mat DamageModel::probability(const cv::Mat& bgr, int tile) const {
    requireBgr8(bgr, "DamageModel::probability");
    const int side = tile > 0 ? tile : settings_.tile;
    NetLease<Nets> lease(*nets_);
    cv::Mat result(bgr.size(), CV_32F);

    // Each tile's rim sees too little around it to judge, so only its centre of `step` pixels
    // is kept; the neighbouring tiles' centres meet there. The picture is padded by reflection
    // so that its border pixels lie in a centre too, and a small picture is one padded tile.
    const int overlap = std::min(settings_.overlap, side / 2);
    const int margin = overlap / 2;
    const int step = side - 2 * margin;
    const int across = (bgr.cols + step - 1) / step;
    const int down = (bgr.rows + step - 1) / step;
    cv::Mat padded;
    cv::copyMakeBorder(bgr, padded, margin, down * step + margin - bgr.rows, margin, across * step + margin - bgr.cols,
                       cv::BORDER_REFLECT_101);
    for (int ty = 0; ty < down; ++ty) {
        for (int tx = 0; tx < across; ++tx) {
            const cv::Mat p = tileProbability(lease.net(), padded(cv::Rect(tx * step, ty * step, side, side)));
            const cv::Rect centre = cv::Rect(tx * step, ty * step, step, step) & cv::Rect(cv::Point(), bgr.size());
            p(cv::Rect(margin, margin, centre.width, centre.height)).copyTo(result(centre));
        }
    }
    return result;
}

cv::Mat DamageModel::detect(const cv::Mat& bgr, const std::string& cascadePath) const {
    requireBgr8(bgr, "DamageModel::detect");
    cv::Mat mask = probability(bgr) >= settings_.threshold;
    // The network marks the damage itself; the Telea fill that follows needs its soft rim too.
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    keepFacesOut(mask, bgr, cascadePath);
    return mask;
}

}  // namespace pm
