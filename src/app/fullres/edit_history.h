#pragma once
// The editor's edit record: the steps that made the working image, kept beside the undo history
// so the full-resolution export can make the same changes on the photo's own pixels.
//
// The steps form one log from the photo as loaded to the working image; every history entry is
// a prefix of it (its length is kept in parallel to the history's pictures). A new result cuts
// the log back to the working image's prefix and appends its steps; an undo cuts it back to the
// entry it returns to and keeps the steps it cut off, so a redo can append them again; a new
// result lets them go. Entries that fall off the history keep their steps, so the export still
// covers every change since the photo was opened, but the log's bytes are bounded: past the
// bound, the steps up to the oldest result an undo can still return to are folded into one
// working-resolution difference from the photo as loaded, and the export says so.
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/codec.h"
#include "engine/core/picture.h"
#include "engine/record/edit_record.h"

namespace pm {

// The file a photo was opened from: its bytes are kept, so the export can decode it at its own
// size even if the file is moved or changed meanwhile.
struct OriginalPhoto {
    QString path;
    Bytes bytes;
    bool isKnown() const { return !bytes.empty(); }
};

class EditHistory {
public:
    static constexpr std::size_t kDefaultByteBound = std::size_t(256) << 20;

    // A photo was loaded: no steps, and the file it came from (none for the last-worked photo).
    void startPhoto(OriginalPhoto original);
    void setOriginal(OriginalPhoto original);
    const OriginalPhoto& original() const { return original_; }

    // The change about to reach the history was made by this step. A change may need several
    // (the tool's own step after a restart); they are taken by the next push.
    void note(EditStep step);
    bool hasNoted() const { return !noted_.empty(); }

    // The history got an entry. `fromOriginal`: the photo as loaded was on screen ("Original"),
    // so the change starts from it again. `historyWasEmpty`: the entry is the history's base,
    // the loaded photo, and the working image keeps its steps. `droppedOldest`: the history
    // was full and let its oldest entry go.
    void pushed(bool fromOriginal, bool historyWasEmpty, bool droppedOldest);
    // The history's newest entry was undone; the working image is the entry before it.
    void popped();
    // The entry undone last is back on the history: its steps follow the working image again.
    // Returns false when nothing was undone since the last result.
    bool redone();
    std::size_t redoCount() const { return undone_.size(); }

    // Whether the history's newest entry is the picture the steps lead to. It is not after a
    // tool switch, which starts the history again from the photo as loaded while the working
    // image keeps its steps, until the next result is pushed.
    bool newestEntryIsWorkingImage() const { return !entries_.empty() && entries_.back() == log_.size(); }
    // The working image while the newest entry is not it (empty otherwise): a change known only
    // by its pictures is measured from it, not from the photo as loaded, or the export would
    // make the earlier steps twice.
    void keepWorkingImage(Picture picture) { workingImage_ = std::move(picture); }
    const Picture& workingImage() const { return workingImage_; }

    // The steps from the photo as loaded to the working image; with `originalShown` the photo
    // as loaded is on screen, and the steps end by going back to it.
    std::vector<EditStep> stepsForExport(bool originalShown) const;
    std::size_t stepCount() const { return log_.size(); }
    std::size_t entryCount() const { return entries_.size(); }
    std::size_t bytes() const;

    // Keeps the log within the bound (see the top of the file). `history` holds the history's
    // pictures (parallel to the entries), `loadedImage` is the photo as loaded at working size;
    // `roundTrip` makes the copy the history keeps of a picture, so unchanged pixels compare
    // equal. Returns whether the log is within the bound afterwards.
    using RoundTrip = Picture (*)(const Picture&);
    bool bound(const std::vector<Picture>& history, const Picture& loadedImage, RoundTrip roundTrip);
    void setByteBound(std::size_t bytes) { byteBound_ = bytes; }
    // How many steps were folded into a working-resolution difference since the photo was loaded.
    std::size_t foldedSteps() const { return foldedSteps_; }

private:
    OriginalPhoto original_;
    std::vector<EditStep> log_;
    std::vector<std::size_t> entries_;  // log length at each history entry, oldest first
    std::vector<EditStep> noted_;
    Picture workingImage_;
    // What each undo cut off the log, newest last, with the fold's bookkeeping as it stood.
    struct Undone {
        std::vector<EditStep> steps;
        std::size_t foldedSteps = 0;
        bool logStartsWithFold = false;
    };
    std::vector<Undone> undone_;
    std::size_t byteBound_ = kDefaultByteBound;
    std::size_t foldedSteps_ = 0;
    bool logStartsWithFold_ = false;
};

// The editor's record (one, like the editor state).
EditHistory& editHistory();
void resetEditHistoryForTesting();

// The step for a change known only by its pictures (a tool without a replay of its own): their
// difference. Nothing when the two are equal.
std::optional<EditStep> differenceStep(const Picture& before, const Picture& after);

// Working matrices (B, G, R, A) without the alpha, as the record's colour steps keep them.
cv::Mat bgrOf(const cv::Mat& bgra);

}  // namespace pm
