"""Synthetic damage of the kinds old prints and scans show, with its exact footprint.

Every mark is drawn as a coverage map (how much of each pixel it covers, 0..1) at four times the
resolution and reduced, so 1 px scratches get the soft, partial edges a scanner gives them. A mark
replaces the photo by its own tone where it covers it, weighted by its opacity. The label is where
the mark actually changed the picture visibly: a white scratch over a white sky leaves no label,
because nothing there can be found or needs repair.
"""
import cv2
import numpy as np

SUPER = 4  # oversampling of the drawing canvas
VISIBLE = 0.06  # change (0..1 of full scale) above which a damaged pixel counts as damage


def render(draw, h, w, soften):
    """Coverage map from a drawing function that paints 0..255 on a SUPER-sized canvas."""
    big = np.zeros((h * SUPER, w * SUPER), np.uint8)
    draw(big)
    small = cv2.resize(big, (w, h), interpolation=cv2.INTER_AREA).astype(np.float32) / 255
    if soften > 0:
        small = cv2.GaussianBlur(small, (0, 0), soften)
    return small


def mark_tone(rng, photo_mean):
    """Light or dark tone for a mark. Light marks are slightly more common on prints, except on
    bright photos, where most of them would not show."""
    if rng.random() < 0.55:
        return rng.uniform(0.8, 1.0) if photo_mean < 0.75 or rng.random() < 0.3 else \
            rng.uniform(0.0, 0.25)
    return rng.uniform(0.0, 0.25)


# ---- paths -------------------------------------------------------------------------------------

def straight_path(rng, h, w):
    p0 = np.array([rng.uniform(-0.2, 1.2) * w, rng.uniform(-0.2, 1.2) * h])
    angle = rng.uniform(0, np.pi)
    length = rng.uniform(0.3, 1.5) * max(h, w)
    d = np.array([np.cos(angle), np.sin(angle)])
    return np.array([p0 + d * t for t in np.linspace(0, length, 24)])


def curved_path(rng, h, w):
    pts = np.array([[rng.uniform(-0.1, 1.1) * w, rng.uniform(-0.1, 1.1) * h] for _ in range(4)])
    t = np.linspace(0, 1, 64)[:, None]
    return ((1 - t) ** 3 * pts[0] + 3 * (1 - t) ** 2 * t * pts[1] + 3 * (1 - t) * t ** 2 * pts[2]
            + t ** 3 * pts[3])


def wandering_path(rng, h, w, start=None, angle=None, steps=None, jitter=0.35, step=None):
    """A path that changes direction a little at each step, like a crack or a hair."""
    pos = np.array(start if start is not None else [rng.uniform(0, w), rng.uniform(0, h)], float)
    angle = rng.uniform(0, 2 * np.pi) if angle is None else angle
    step = step or rng.uniform(3, 8)
    steps = steps or int(rng.uniform(0.3, 1.2) * max(h, w) / step)
    turn = 0.0
    pts = [pos.copy()]
    for _ in range(steps):
        turn = 0.7 * turn + rng.normal(0, jitter)
        angle += turn * 0.3
        pos = pos + step * np.array([np.cos(angle), np.sin(angle)])
        pts.append(pos.copy())
    return np.array(pts)


def fade_profile(rng, n):
    """Strength along a path: some marks fade out at one or both ends or in the middle."""
    t = np.linspace(0, 1, n)
    kind = rng.integers(4)
    if kind == 0:
        f = np.ones(n)
    elif kind == 1:
        f = np.clip(1 - t * rng.uniform(0.5, 1.2), 0, 1)
    elif kind == 2:
        f = np.sin(np.pi * t) ** rng.uniform(0.3, 1.5)
    else:
        f = 0.5 + 0.5 * np.cos(2 * np.pi * (t * rng.uniform(0.5, 2) + rng.uniform()))
    return np.clip(f * rng.uniform(0.6, 1.0) + 0.15 * (f > 0.05), 0, 1)


def draw_path(canvas, pts, widths, strengths):
    for i in range(len(pts) - 1):
        a = tuple(int(v) for v in np.round(pts[i] * SUPER))
        b = tuple(int(v) for v in np.round(pts[i + 1] * SUPER))
        value = int(255 * strengths[i])
        if value > 0:
            cv2.line(canvas, a, b, value, max(1, int(round(widths[i] * SUPER))), cv2.LINE_8)


# ---- marks -------------------------------------------------------------------------------------

def path_mark(rng, h, w, pts, width, soften, fade=True):
    n = len(pts)
    widths = np.full(n, width) * np.linspace(1, rng.uniform(0.5, 1.2), n)
    strengths = fade_profile(rng, n) if fade else np.ones(n)
    return render(lambda c: draw_path(c, pts, widths, strengths), h, w, soften)


def scratch(rng, h, w):
    shape = rng.random()
    pts = straight_path(rng, h, w) if shape < 0.45 else curved_path(rng, h, w) if shape < 0.75 \
        else wandering_path(rng, h, w, jitter=0.15)
    width = rng.choice([1, 1, 1.5, 2, 2, 3, 4, 5, 6]) * rng.uniform(0.7, 1.1)
    soften = 0 if rng.random() < 0.4 else rng.uniform(0.3, 1.0)
    return path_mark(rng, h, w, pts, width, soften)


def crack(rng, h, w):
    """A branching crack: a wandering trunk with a few branches leaving it."""
    trunk = wandering_path(rng, h, w, jitter=0.6)
    paths = [trunk]
    for _ in range(rng.integers(1, 5)):
        i = rng.integers(len(trunk))
        paths.append(wandering_path(rng, h, w, start=trunk[i], steps=rng.integers(5, 30),
                                    jitter=0.7))
    width = rng.uniform(1, 3)
    soften = rng.uniform(0, 0.6)
    cover = np.zeros((h, w), np.float32)
    for i, pts in enumerate(paths):
        cover = np.maximum(cover, path_mark(rng, h, w, pts, width * (1 if i == 0 else 0.7),
                                            soften))
    return cover


def hair(rng, h, w):
    pts = wandering_path(rng, h, w, jitter=0.25, step=rng.uniform(2, 4))
    return path_mark(rng, h, w, pts, rng.uniform(0.8, 2.0), rng.uniform(0, 0.5), fade=False)


def fold(rng, h, w):
    """A crease: a long, wide, soft line, mostly straight."""
    pts = straight_path(rng, h, w) if rng.random() < 0.7 else curved_path(rng, h, w)
    return path_mark(rng, h, w, pts, rng.uniform(3, 6), rng.uniform(0.8, 1.5))


def speck(rng, h, w, cx, cy):
    diameter = rng.choice([1, 1.5, 2, 2, 3, 3, 4, 5, 6, 8]) * rng.uniform(0.8, 1.1)
    r = diameter / 2 * SUPER

    def draw(canvas):
        if rng.random() < 0.5:
            cv2.circle(canvas, (int(cx * SUPER), int(cy * SUPER)), max(1, int(r)), 255, -1)
        else:
            n = rng.integers(5, 10)
            ang = np.sort(rng.uniform(0, 2 * np.pi, n))
            rad = r * rng.uniform(0.4, 1.3, n)
            poly = np.stack([cx * SUPER + rad * np.cos(ang), cy * SUPER + rad * np.sin(ang)], 1)
            cv2.fillPoly(canvas, [np.round(poly).astype(np.int32)], 255)

    return render(draw, h, w, 0 if rng.random() < 0.6 else rng.uniform(0.3, 0.7))


def dust_specks(rng, h, w, count):
    """Speck centres scattered over the picture, partly in small clusters like real dust."""
    centres = []
    for _ in range(count):
        if centres and rng.random() < 0.3:
            c = centres[rng.integers(len(centres))] + rng.normal(0, 6, 2)
        else:
            c = np.array([rng.uniform(0, w), rng.uniform(0, h)])
        centres.append(c)
    return centres


# ---- whole photo -------------------------------------------------------------------------------

def apply_mark(rng, image, cover, opacity):
    """Blend one mark into image (float32 HxWx3, 0..1) and return its visible footprint."""
    before = image.copy()
    tone = mark_tone(rng, float(image.mean()))
    a = (cover * opacity)[..., None]
    # A light mark is not pure grey on a colour print: it keeps a hint of the paper's tint.
    tint = np.clip(tone + rng.normal(0, 0.03, 3), 0, 1).astype(np.float32)
    image[:] = image * (1 - a) + tint * a
    return np.abs(image - before).max(axis=2) > VISIBLE


def stamp_speck(rng, image, cx, cy, footprint):
    h, w = image.shape[:2]
    r = 8
    x0, y0 = int(max(0, cx - r)), int(max(0, cy - r))
    x1, y1 = int(min(w, cx + r + 1)), int(min(h, cy + r + 1))
    if x1 <= x0 or y1 <= y0:
        return
    sub = image[y0:y1, x0:x1]
    before = sub.copy()
    cover = speck(rng, y1 - y0, x1 - x0, cx - x0, cy - y0)
    tone = rng.uniform(0.82, 1.0) if rng.random() < 0.55 else rng.uniform(0.0, 0.2)
    a = (cover * rng.uniform(0.6, 1.0))[..., None]
    sub[:] = sub * (1 - a) + tone * a
    footprint[y0:y1, x0:x1] |= np.abs(sub - before).max(axis=2) > VISIBLE


def damage(rng, image, amount=1.0, both_kinds=False):
    """Add random damage to image (float32 HxWx3 RGB, 0..1) in place.

    amount scales how much damage a photo gets (0 gives none); both_kinds makes sure there is at
    least one scratch and some dust. Returns the footprints (scratch, dust) as bool arrays;
    hairs, folds and cracks count as scratches.
    """
    h, w = image.shape[:2]
    area = h * w / (256 * 256)
    scratch_mask = np.zeros((h, w), bool)
    dust_mask = np.zeros((h, w), bool)
    if amount <= 0:
        return scratch_mask, dust_mask
    makers = [(scratch, 1.2), (crack, 0.35), (hair, 0.3), (fold, 0.12)]
    for maker, rate in makers:
        count = rng.poisson(rate * amount * max(area, 0.6) ** 0.6)
        for _ in range(max(count, 1) if both_kinds and maker is scratch else count):
            # Creases show as a faint change of sheen more than as a line of their own tone.
            opacity = rng.uniform(0.25, 0.6) if maker is fold else rng.uniform(0.45, 1.0)
            scratch_mask |= apply_mark(rng, image, maker(rng, h, w), opacity)
    n_specks = rng.poisson(12 * amount * area) if rng.random() < 0.8 or both_kinds else 0
    for cx, cy in dust_specks(rng, h, w, n_specks):
        stamp_speck(rng, image, cx, cy, dust_mask)
    return scratch_mask, dust_mask
