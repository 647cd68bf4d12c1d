"""Clean photos for training and validation, read from a few Debian packages.

Only photographs are wanted: icons, diagrams and flat-colour drawings teach the detector nothing
about prints and would make every hard edge look unusual. Pictures are grouped so that near copies
(stereo pairs, before/after versions, the pictures of one activity) land on the same side of the
training/validation split.
"""
import hashlib
import os
import pickle
import re
import struct
import subprocess

import cv2
import numpy as np

PACKAGES = ("opencv-doc", "gcompris-qt-data", "tuxpaint-stamps-default", "ukui-wallpapers",
            "gnome-backgrounds")
IMAGE_EXT = (".jpg", ".jpeg", ".png", ".webp")
MIN_SIDE = 300
MAX_SIDE = 2048


class Photo:
    def __init__(self, name, group, image):
        self.name = name
        self.group = group
        self.image = image  # BGR uint8, long side at most MAX_SIDE


def package_files(package):
    out = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True)
    return [p for p in out.stdout.splitlines() if os.path.isfile(p)]


def limit_size(image, max_side=MAX_SIDE):
    scale = max_side / max(image.shape[:2])
    if scale >= 1:
        return image
    size = (round(image.shape[1] * scale), round(image.shape[0] * scale))
    return cv2.resize(image, size, interpolation=cv2.INTER_AREA)


def looks_like_photo(image):
    """True for pictures with the continuous tones of a photograph.

    Drawings, charts and screenshots spend most of their pixels on a handful of flat colours and
    have few distinct tones; photos spread over many.
    """
    small = limit_size(image, 256)
    q = (small // 16).astype(np.int32)
    codes = (q[..., 0] * 256 + q[..., 1] * 16 + q[..., 2]).ravel()
    counts = np.bincount(codes, minlength=4096)
    top = np.sort(counts)[::-1]
    flat_share = top[:6].sum() / codes.size
    distinct = int((counts > 0).sum())
    exact = small.reshape(-1, 3)
    _, exact_counts = np.unique(exact, axis=0, return_counts=True)
    exact_share = np.sort(exact_counts)[::-1][:4].sum() / len(exact)
    return flat_share < 0.45 and distinct > 120 and exact_share < 0.2


def group_of(source, path):
    """Near copies share a group: 'aloeL'/'aloeR', 'left01'/'left02', 'adwaita-d'/'adwaita-l'."""
    stem = os.path.splitext(os.path.basename(path))[0].lower()
    stem = re.sub(r"(_?\d+|[-_][dl]|[lrab])$", "", stem)
    return f"{source}:{stem}"


def rcc_images(path):
    """Images stored uncompressed (WebP) inside a Qt resource bundle."""
    data = open(path, "rb").read()
    pos = data.find(b"RIFF")
    while pos >= 0:
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0] + 8
        if data[pos + 8:pos + 12] == b"WEBP":
            image = cv2.imdecode(np.frombuffer(data[pos:pos + size], np.uint8), cv2.IMREAD_COLOR)
            if image is not None:
                yield pos, image
        pos = data.find(b"RIFF", pos + 4)


def flatten_alpha(image):
    if image.ndim == 3 and image.shape[2] == 4:
        return None  # cut-outs on transparency are used as stamps, not as whole photos
    if image.ndim == 2:
        return cv2.cvtColor(image, cv2.COLOR_GRAY2BGR)
    return image


def file_photos(package):
    for path in package_files(package):
        if not path.lower().endswith(IMAGE_EXT) or "/html/" in path:
            continue
        image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
        if image is None:
            continue
        image = flatten_alpha(image)
        if image is not None and image.dtype == np.uint8:
            yield path, group_of(package, path), image


def gcompris_photos():
    for path in package_files("gcompris-qt-data"):
        if path.endswith(".rcc"):
            activity = os.path.splitext(os.path.basename(path))[0]
            for pos, image in rcc_images(path):
                # Each activity holds different subjects, so every picture is its own group.
                yield f"{path}@{pos}", f"gcompris:{activity}@{pos}", image


def load_photos():
    """All usable photos, in a fixed order."""
    photos = []
    sources = [file_photos(p) for p in PACKAGES if p not in ("gcompris-qt-data",
                                                              "tuxpaint-stamps-default")]
    sources.append(gcompris_photos())
    for source in sources:
        for name, group, image in source:
            if min(image.shape[:2]) >= MIN_SIDE and looks_like_photo(image):
                photos.append(Photo(name, group, limit_size(image)))
    photos.sort(key=lambda p: p.name)
    return photos


def cached_photos(cache_dir):
    """load_photos() and load_stamps(), kept in cache_dir after the first (slow) reading."""
    path = os.path.join(cache_dir, "photos.pkl")
    if os.path.exists(path):
        with open(path, "rb") as f:
            return pickle.load(f)
    found = load_photos(), load_stamps()
    os.makedirs(cache_dir, exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        pickle.dump(found, f, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(path + ".tmp", path)
    return found


def load_stamps(max_count=400):
    """Cut-out pictures with transparency, pasted onto photos to add crisp object outlines."""
    stamps = []
    for path in sorted(package_files("tuxpaint-stamps-default")):
        if path.lower().endswith(".png"):
            image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
            if image is not None and image.ndim == 3 and image.shape[2] == 4 \
                    and min(image.shape[:2]) >= 80:
                stamps.append(image)
    return stamps[:max_count]


def split_photos(photos, val_share=0.2):
    """Split by group with a stable hash, so adding photos elsewhere never moves a group."""
    train, val = [], []
    for photo in photos:
        h = int(hashlib.sha1(photo.group.encode()).hexdigest()[:8], 16) / 0xFFFFFFFF
        (val if h < val_share else train).append(photo)
    return train, val
