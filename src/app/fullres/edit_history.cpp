#include "app/fullres/edit_history.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/core/log.h"

namespace pm {

void EditHistory::startPhoto(OriginalPhoto original) {
    const std::size_t bound = byteBound_;
    *this = EditHistory{};
    byteBound_ = bound;
    original_ = std::move(original);
}

void EditHistory::setOriginal(OriginalPhoto original) { original_ = std::move(original); }

void EditHistory::note(EditStep step) { noted_.push_back(std::move(step)); }

void EditHistory::pushed(bool fromOriginal, bool historyWasEmpty, bool droppedOldest) {
    std::vector<EditStep> noted = std::move(noted_);
    noted_.clear();
    // A new result starts a new branch: what was undone can no longer be redone.
    undone_.clear();
    // Going back to the photo as loaded only matters when something was done to it before.
    if (fromOriginal && !log_.empty()) log_.push_back({log_.back().workingSize, RestartEdit{}});
    if (droppedOldest && !entries_.empty()) entries_.erase(entries_.begin());
    if (historyWasEmpty) {
        // The history's base is the loaded photo itself, whatever the working image shows.
        entries_.assign(1, 0);
        if (!noted.empty()) logLine("edit record: %lu steps noted for the history's base were dropped",
                                    static_cast<unsigned long>(noted.size()));
        return;
    }
    for (EditStep& step : noted) log_.push_back(std::move(step));
    entries_.push_back(log_.size());
}

void EditHistory::popped() {
    noted_.clear();
    if (entries_.size() < 2) return;
    entries_.pop_back();
    const std::size_t keep = std::min(log_.size(), entries_.back());
    Undone undone{{std::make_move_iterator(log_.begin() + std::ptrdiff_t(keep)), std::make_move_iterator(log_.end())},
                  foldedSteps_,
                  logStartsWithFold_};
    undone_.push_back(std::move(undone));
    log_.resize(keep);
    // Back at the photo as loaded, the fold went too: the next steps must be foldable again
    // (the fold is only ever the first step), and the export has no folded steps to mention.
    if (log_.empty()) {
        logStartsWithFold_ = false;
        foldedSteps_ = 0;
    }
}

bool EditHistory::redone() {
    noted_.clear();
    if (undone_.empty()) return false;
    Undone undone = std::move(undone_.back());
    undone_.pop_back();
    for (EditStep& step : undone.steps) log_.push_back(std::move(step));
    entries_.push_back(log_.size());
    // Redoing past the photo as loaded brings back the fold the undo had let go.
    foldedSteps_ = undone.foldedSteps;
    logStartsWithFold_ = undone.logStartsWithFold;
    return true;
}

std::vector<EditStep> EditHistory::stepsForExport(bool originalShown) const {
    std::vector<EditStep> steps = log_;
    if (originalShown && !steps.empty()) steps.push_back({steps.back().workingSize, RestartEdit{}});
    return steps;
}

std::size_t EditHistory::bytes() const {
    std::size_t total = 0;
    for (const EditStep& step : log_) total += editStepBytes(step);
    return total;
}

bool EditHistory::bound(const std::vector<Picture>& history, const Picture& loadedImage, RoundTrip roundTrip) {
    const std::size_t before = bytes();
    if (before <= byteBound_) return true;
    // The fold ends at the oldest state an undo can still return to, other than the photo as
    // loaded (length 0), which stays reachable as it is; no entry may lie inside the fold.
    std::size_t foldEnd = 0;
    std::size_t entry = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] > 0 && (foldEnd == 0 || entries_[i] < foldEnd)) {
            foldEnd = entries_[i];
            entry = i;
        }
    }
    const std::size_t alreadyFolded = logStartsWithFold_ ? 1 : 0;
    if (foldEnd <= alreadyFolded || entry >= history.size() || history[entry].isNull() || loadedImage.isNull()) {
        logLine("edit record: %lu bytes, over its bound of %lu; nothing can be folded yet",
                static_cast<unsigned long>(before), static_cast<unsigned long>(byteBound_));
        return false;
    }
    const cv::Mat after = bgrOf(imageMatFromPicture(history[entry]));
    cv::Mat loaded = bgrOf(imageMatFromPicture(roundTrip(loadedImage)));
    if (loaded.size() != after.size()) cv::resize(loaded, loaded, after.size(), 0, 0, cv::INTER_LINEAR);
    std::vector<EditStep> folded;
    folded.push_back({after.size(), DeltaEdit{loaded, after, {}}});
    folded.insert(folded.end(), std::make_move_iterator(log_.begin() + std::ptrdiff_t(foldEnd)),
                  std::make_move_iterator(log_.end()));
    foldedSteps_ += foldEnd - alreadyFolded;
    log_ = std::move(folded);
    for (std::size_t& length : entries_)
        if (length > 0) length = length - foldEnd + 1;
    logStartsWithFold_ = true;
    const std::size_t now = bytes();
    logLine("edit record: %lu bytes were over the bound of %lu; %lu older steps now replay at working resolution "
            "(%lu bytes)",
            static_cast<unsigned long>(before), static_cast<unsigned long>(byteBound_),
            static_cast<unsigned long>(foldedSteps_), static_cast<unsigned long>(now));
    return now <= byteBound_;
}

namespace {
EditHistory*& historyPtr() {
    static EditHistory* history = new EditHistory;
    return history;
}
}  // namespace

EditHistory& editHistory() { return *historyPtr(); }

void resetEditHistoryForTesting() {
    delete historyPtr();
    historyPtr() = new EditHistory;
}

cv::Mat bgrOf(const cv::Mat& bgra) {
    cv::Mat bgr;
    if (bgra.channels() == 4) {
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    } else if (bgra.channels() == 1) {
        cv::cvtColor(bgra, bgr, cv::COLOR_GRAY2BGR);
    } else {
        bgr = bgra.clone();
    }
    return bgr;
}

std::optional<EditStep> differenceStep(const Picture& before, const Picture& after) {
    if (before.isNull() || after.isNull()) return std::nullopt;
    const cv::Mat a = bgrOf(imageMatFromPicture(before));
    const cv::Mat b = bgrOf(imageMatFromPicture(after));
    if (a.size() == b.size()) {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        if (cv::countNonZero(diff.reshape(1)) == 0) return std::nullopt;
        return EditStep{b.size(), DeltaEdit{a, b, {}}};
    }
    // The working size changed (the remote tools enlarge): the difference is taken at the new size.
    cv::Mat scaled;
    cv::resize(a, scaled, b.size(), 0, 0, cv::INTER_LINEAR);
    return EditStep{b.size(), DeltaEdit{scaled, b, {}}};
}

}  // namespace pm
