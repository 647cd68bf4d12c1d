"""ONNX export for OpenCV's DNN module, with a check that OpenCV computes what torch computes."""
import time

import cv2
import numpy as np
import torch

from .onnx_fix import inline_identity_initializers

TILE = 256
OVERLAP = 32


def export_onnx(model, path):
    model.eval()
    example = torch.rand(1, 3, TILE, TILE)
    torch.onnx.export(model, example, path, opset_version=11, input_names=["input"],
                      output_names=["prob"], do_constant_folding=True)
    inline_identity_initializers(path)


def opencv_matches_torch(model, path, seed=0):
    """Largest absolute difference between OpenCV's and torch's output on a photo-like input."""
    rng = np.random.default_rng(seed)
    x = cv2.GaussianBlur(rng.random((TILE, TILE, 3)).astype(np.float32), (0, 0), 2)
    x = np.ascontiguousarray(x.transpose(2, 0, 1)[None])
    net = cv2.dnn.readNetFromONNX(path)
    net.setInput(x, "input")
    theirs = net.forward("prob")
    with torch.no_grad():
        ours = model.eval()(torch.from_numpy(x)).numpy()
    return float(np.abs(theirs - ours).max())


def tile_origins(length):
    step = TILE - OVERLAP
    last = max(length - TILE, 0)
    origins = list(range(0, last + 1, step))
    if origins[-1] != last:
        origins.append(last)
    return origins


def opencv_tiled_seconds(path, height=768, width=1024, repeats=3):
    """Best of a few runs of OpenCV DNN over a height x width picture in the engine's tiles."""
    cv2.setNumThreads(2)
    net = cv2.dnn.readNetFromONNX(path)
    tile = np.random.default_rng(1).random((1, 3, TILE, TILE)).astype(np.float32)
    count = len(tile_origins(height)) * len(tile_origins(width))
    net.setInput(tile)
    net.forward()
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(count):
            net.setInput(tile)
            net.forward()
        best = min(best, time.perf_counter() - start)
    return best, count
