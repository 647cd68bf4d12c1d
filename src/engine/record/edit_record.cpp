/*
 * Estimates the memory an edit step keeps: the step struct itself plus the pixel bytes of every
 * matrix its action holds, and for each patch blend its struct size as well.
 */
#include "engine/record/edit_record.h"

#include <type_traits>

namespace pm {
namespace {

// Element count times bytes per element, e.g. a 100 x 100 CV_32FC2 map gives 10000 x 8 = 80000.
std::size_t matBytes(const cv::Mat& m) { return m.empty() ? 0 : m.total() * m.elemSize(); }

std::size_t blendBytes(const PatchBlend& b) { return sizeof(PatchBlend) + matBytes(b.sourceXY) + matBytes(b.weight); }

}  // namespace

std::size_t editStepBytes(const EditStep& step) {
    const std::size_t own = std::visit(
        [](const auto& a) -> std::size_t {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, ExemplarFillEdit>) {
                std::size_t n = matBytes(a.holes);
                for (const PatchBlend& b : a.blends) n += blendBytes(b);
                return n;
            } else if constexpr (std::is_same_v<T, ClonePatchEdit>) {
                return blendBytes(a.blend);
            } else if constexpr (std::is_same_v<T, MaskFillEdit> || std::is_same_v<T, SmoothEdit>) {
                return matBytes(a.mask);
            } else if constexpr (std::is_same_v<T, ColorizeEdit>) {
                return matBytes(a.result);
            } else if constexpr (std::is_same_v<T, DeltaEdit>) {
                return matBytes(a.before) + matBytes(a.after) + matBytes(a.weight);
            } else {
                // Actions made only of numbers add nothing beyond sizeof(EditStep), which already
                // includes the variant's inline storage.
                return 0;
            }
        },
        step.action);
    return sizeof(EditStep) + own;
}

}  // namespace pm
