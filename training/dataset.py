"""Training crops and validation cases built from clean photos.

Crops are made once and kept in one compressed file per seed and size, so the training epochs
spend the machine's few cores on the network and not on drawing scratches.
"""
import os

import cv2
import numpy as np

from . import damage, scan

WORK_LONG_SIDE = 1024
CLEAN_SHARE = 0.3  # crops without any damage: most of a real photo is clean
LABEL_SCRATCH, LABEL_DUST = 1, 2


def to_rgb01(bgr):
    return cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB).astype(np.float32) / 255


def to_bgr8(rgb):
    return cv2.cvtColor((np.clip(rgb, 0, 1) * 255 + 0.5).astype(np.uint8), cv2.COLOR_RGB2BGR)


def working_size(bgr, long_side):
    scale = long_side / max(bgr.shape[:2])
    size = (round(bgr.shape[1] * scale), round(bgr.shape[0] * scale))
    interp = cv2.INTER_AREA if scale < 1 else cv2.INTER_CUBIC
    return cv2.resize(bgr, size, interpolation=interp)


def edge_energy(rgb):
    grey = rgb.mean(axis=2)
    gx = cv2.Sobel(grey, cv2.CV_32F, 1, 0)
    gy = cv2.Sobel(grey, cv2.CV_32F, 0, 1)
    return float(np.mean(np.abs(gx) + np.abs(gy)))


def pick_crop(rng, rgb, size):
    """A crop at a random scale around working size; half the time the busiest of a few tries,
    so outlines and fine texture are well represented among the clean pixels."""
    h, w = rgb.shape[:2]
    tries = 4 if rng.random() < 0.5 else 1
    best, best_energy = None, -1.0
    for _ in range(tries):
        side = int(min(size * rng.uniform(0.7, 1.5), h, w))
        y, x = rng.integers(0, h - side + 1), rng.integers(0, w - side + 1)
        crop = cv2.resize(rgb[y:y + side, x:x + side], (size, size), interpolation=cv2.INTER_AREA)
        energy = edge_energy(crop) if tries > 1 else 0.0
        if energy > best_energy:
            best, best_energy = crop, energy
    return best


def make_example(rng, rgb, stamps, amount=None):
    """Damage one clean RGB float picture. Returns the damaged picture and the label
    (LABEL_SCRATCH and LABEL_DUST bits)."""
    rgb = scan.print_look(rng, rgb)
    if stamps and rng.random() < 0.25:
        rgb = scan.add_stamp(rng, rgb, stamps[rng.integers(len(stamps))])
    if rng.random() < 0.15:
        rgb = scan.add_text(rng, rgb)
    if amount is None:
        amount = 0.0 if rng.random() < CLEAN_SHARE else rng.uniform(0.3, 1.5)
    damaged = np.ascontiguousarray(rgb, dtype=np.float32).copy()
    scratch, dust = damage.damage(rng, damaged, amount)
    damaged = scan.scan_effects(rng, damaged)
    label = scratch.astype(np.uint8) * LABEL_SCRATCH | dust.astype(np.uint8) * LABEL_DUST
    return damaged, label


def build_crops(photos, stamps, count, size, seed):
    """count damaged crops (uint8 RGB, N x size x size x 3) and their labels (N x size x size)."""
    rng = np.random.default_rng(seed)
    pool = [to_rgb01(working_size(p.image, min(WORK_LONG_SIDE * 1.25, max(p.image.shape[:2]))))
            for p in photos]
    images = np.zeros((count, size, size, 3), np.uint8)
    labels = np.zeros((count, size, size), np.uint8)
    for i in range(count):
        crop = pick_crop(rng, pool[rng.integers(len(pool))], size)
        damaged, labels[i] = make_example(rng, crop, stamps)
        images[i] = (damaged * 255 + 0.5).astype(np.uint8)
    return images, labels


def cached_crops(cache_dir, photos, stamps, count, size, seed):
    path = os.path.join(cache_dir, f"crops-{seed}-{count}x{size}.npz")
    if os.path.exists(path):
        data = np.load(path)
        return data["images"], data["labels"]
    images, labels = build_crops(photos, stamps, count, size, seed)
    os.makedirs(cache_dir, exist_ok=True)
    np.savez_compressed(path + ".tmp.npz", images=images, labels=labels)
    os.replace(path + ".tmp.npz", path)
    return images, labels


class ValCase:
    def __init__(self, name, clean, damaged, scratch, dust):
        self.name = name
        self.clean, self.damaged = clean, damaged  # RGB float
        self.scratch, self.dust = scratch, dust  # bool


def make_val_case(rng, name, photo, long_side):
    """One validation photo at working size: the clean scan and the damaged scan share grain,
    blur and JPEG quality, so the only difference between them is the damage."""
    clean = scan.print_look(rng, to_rgb01(working_size(photo.image, long_side)))
    damaged = clean.copy()
    scratch, dust = damage.damage(rng, damaged, rng.uniform(0.4, 0.8), both_kinds=True)
    effects_seed = int(rng.integers(2 ** 31))
    quality = int(rng.integers(60, 92))
    clean = scan.scan_effects(np.random.default_rng(effects_seed), clean, quality)
    damaged = scan.scan_effects(np.random.default_rng(effects_seed), damaged, quality)
    return ValCase(name, clean, damaged, scratch, dust)


def validation_cases(photos, count, seed, big_cases=6):
    """count cases over the validation photos large enough to show at working size without
    much upscaling; up to big_cases of the largest are shown at 2048 px, the rest at 1024."""
    rng = np.random.default_rng(seed)
    usable = [p for p in photos if max(p.image.shape[:2]) >= 0.66 * WORK_LONG_SIDE] or photos
    large = {id(p) for p in usable if max(p.image.shape[:2]) >= 1400}
    cases = []
    for i in range(count):
        photo = usable[i % len(usable)]
        big = id(photo) in large and sum(c.damaged.shape[1] > 1500 or c.damaged.shape[0] > 1500
                                         for c in cases) < big_cases
        long_side = 2 * WORK_LONG_SIDE if big else WORK_LONG_SIDE
        cases.append(make_val_case(rng, f"val{i:02d}", photo, long_side))
    return cases


def write_val_cases(cases, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for case in cases:
        base = os.path.join(out_dir, case.name)
        cv2.imwrite(base + "_clean.png", to_bgr8(case.clean))
        cv2.imwrite(base + "_damaged.png", to_bgr8(case.damaged))
        cv2.imwrite(base + "_scratch.png", case.scratch.astype(np.uint8) * 255)
        cv2.imwrite(base + "_dust.png", case.dust.astype(np.uint8) * 255)
