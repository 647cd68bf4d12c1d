"""How a print looks before damage (colour, greyscale, sepia; extra crisp content) and what the
scan does to it afterwards (grain, slight blur, JPEG)."""
import cv2
import numpy as np

FONTS = (cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_COMPLEX,
         cv2.FONT_HERSHEY_TRIPLEX, cv2.FONT_HERSHEY_PLAIN, cv2.FONT_HERSHEY_SCRIPT_SIMPLEX)
WORDS = ("Hotel", "1954", "SALE", "Photo Studio", "Marie & Paul", "No. 27", "CAFE", "Summer",
         "Kodak", "Berlin", "ok", "STOP", "Grand Prix", "Annie 3 yrs", "Bakery", "42")


def print_look(rng, rgb):
    """Colour, greyscale or sepia version of an RGB float photo."""
    choice = rng.random()
    if choice < 0.5:
        return rgb
    grey = rgb @ np.array([0.299, 0.587, 0.114], np.float32)
    if choice < 0.75:
        return np.repeat(grey[..., None], 3, axis=2)
    sepia = np.array([1.07, 0.74, 0.43], np.float32) * rng.uniform(0.9, 1.05)
    return np.clip(grey[..., None] * sepia + rng.uniform(0, 0.06), 0, 1).astype(np.float32)


def add_text(rng, rgb):
    """Thin printed or handwritten-looking text: strokes the detector must leave alone."""
    h, w = rgb.shape[:2]
    canvas = (rgb * 255).astype(np.uint8)
    for _ in range(rng.integers(1, 4)):
        word = WORDS[rng.integers(len(WORDS))]
        scale = rng.uniform(0.4, 1.6)
        colour = tuple(float(v) for v in (rng.uniform(0, 60, 3) if rng.random() < 0.6
                                          else rng.uniform(200, 255, 3)))
        org = (int(rng.uniform(-0.1, 0.7) * w), int(rng.uniform(0.1, 1.0) * h))
        font = FONTS[rng.integers(len(FONTS))]
        cv2.putText(canvas, word, org, font, scale, colour, int(rng.integers(1, 3)), cv2.LINE_AA)
    return canvas.astype(np.float32) / 255


def add_stamp(rng, rgb, stamp):
    """Paste a cut-out picture: crisp object outlines over an unrelated background."""
    h, w = rgb.shape[:2]
    scale = rng.uniform(0.3, 1.0) * min(h, w) / max(stamp.shape[:2])
    sw, sh = max(8, int(stamp.shape[1] * scale)), max(8, int(stamp.shape[0] * scale))
    stamp = cv2.resize(stamp, (sw, sh), interpolation=cv2.INTER_AREA)
    x, y = int(rng.integers(-sw // 3, w - sw // 2)), int(rng.integers(-sh // 3, h - sh // 2))
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + sw, w), min(y + sh, h)
    if x1 <= x0 or y1 <= y0:
        return rgb
    part = stamp[y0 - y:y1 - y, x0 - x:x1 - x].astype(np.float32) / 255
    alpha = part[..., 3:4]
    out = rgb.copy()
    out[y0:y1, x0:x1] = out[y0:y1, x0:x1] * (1 - alpha) + part[..., 2::-1] * alpha
    return out


def scan_effects(rng, rgb, jpeg_quality=None):
    """Grain, slight blur and JPEG re-compression, applied after the damage as a scan would."""
    h, w = rgb.shape[:2]
    out = rgb
    if rng.random() < 0.7:
        sigma = rng.uniform(0.005, 0.035)
        grain = rng.normal(0, sigma, (h, w, 1)).astype(np.float32)
        if rng.random() < 0.5:
            grain = cv2.GaussianBlur(grain, (0, 0), rng.uniform(0.5, 1.0))[..., None] * 1.6
        colour_grain = rng.normal(0, sigma * 0.3, (h, w, 3)).astype(np.float32)
        out = out + grain + colour_grain
    if rng.random() < 0.35:
        out = cv2.GaussianBlur(out, (0, 0), rng.uniform(0.3, 0.8))
    out = np.clip(out, 0, 1)
    if jpeg_quality is None and rng.random() < 0.8:
        jpeg_quality = int(rng.integers(35, 96))
    if jpeg_quality:
        out = jpeg(out, jpeg_quality)
    return out


def jpeg(rgb, quality):
    bgr = cv2.cvtColor((rgb * 255 + 0.5).astype(np.uint8), cv2.COLOR_RGB2BGR)
    ok, data = cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, int(quality)])
    assert ok
    back = cv2.imdecode(data, cv2.IMREAD_COLOR)
    return cv2.cvtColor(back, cv2.COLOR_BGR2RGB).astype(np.float32) / 255
