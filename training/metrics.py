"""Recall, precision and F1 with a 5 px tolerance, per kind of damage.

A predicted pixel is right when true damage lies within 5 px; a true pixel is found when a
prediction lies within 5 px. The detector has one class, so for one kind its precision is taken
over the predictions that are not within reach of the other kind's damage: a speck marked on a
scratched photo is then neither a right nor a wrong scratch mark.
"""
import cv2
import numpy as np

TOLERANCE = 5.0
KINDS = ("scratch", "dust")


def near(mask, tolerance=TOLERANCE):
    """Pixels within tolerance of any set pixel of mask."""
    if not mask.any():
        return np.zeros_like(mask, bool)
    dist = cv2.distanceTransform((~mask).astype(np.uint8), cv2.DIST_L2, 5)
    return dist <= tolerance


class Tally:
    """Pixel counts summed over many pictures, one kind."""

    def __init__(self):
        self.found = self.truth = self.right = self.predicted = 0

    def add(self, pred, truth, other):
        near_pred = near(pred)
        self.found += int((truth & near_pred).sum())
        self.truth += int(truth.sum())
        own = pred & ~(near(other) & ~near(truth))
        self.right += int((own & near(truth)).sum())
        self.predicted += int(own.sum())

    def scores(self):
        recall = self.found / self.truth if self.truth else 0.0
        precision = self.right / self.predicted if self.predicted else 0.0
        f1 = 2 * recall * precision / (recall + precision) if recall + precision else 0.0
        return {"recall": round(recall, 4), "precision": round(precision, 4), "f1": round(f1, 4)}


def evaluate(preds, cases):
    """Scores per kind for binary predictions (one per case) against the cases' footprints."""
    tallies = {kind: Tally() for kind in KINDS}
    for pred, case in zip(preds, cases):
        tallies["scratch"].add(pred, case.scratch, case.dust)
        tallies["dust"].add(pred, case.dust, case.scratch)
    return {kind: t.scores() for kind, t in tallies.items()}


def format_scores(title, scores):
    parts = [f"{kind} R {s['recall']:.3f} P {s['precision']:.3f} F1 {s['f1']:.3f}"
             for kind, s in scores.items()]
    return f"{title}: " + " | ".join(parts)
