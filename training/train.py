"""Train the damage detector and export it for the engine.

    /usr/bin/python3 -m training.train [--epochs N] [--smoke] ...

Run through scripts/train-detector, which installs what this needs.
"""
import argparse
import datetime
import json
import os
import subprocess
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

from . import dataset, export, metrics, photos
from .model import DamageUNet, parameter_count

# The loss weighs damage pixels up, so the best threshold usually lies well above one half.
THRESHOLDS = np.round(np.concatenate([np.arange(0.2, 0.9, 0.05), np.arange(0.9, 0.995, 0.01)]), 2)


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--epochs", type=int, default=10)
    p.add_argument("--crops", type=int, default=6000, help="training crops made once and cached")
    p.add_argument("--crop-size", type=int, default=160)
    p.add_argument("--batch", type=int, default=12)
    p.add_argument("--steps", type=int, default=250, help="batches per epoch")
    p.add_argument("--lr", type=float, default=3e-3)
    p.add_argument("--val-cases", type=int, default=24)
    p.add_argument("--epoch-val-cases", type=int, default=8,
                   help="1024 px cases scored after each epoch; all cases are scored at the end")
    p.add_argument("--seed", type=int, default=19)
    p.add_argument("--out-dir", default="resources/models")
    p.add_argument("--val-out", default="build/detector-val")
    p.add_argument("--cache", default="build/detector-cache")
    p.add_argument("--eval-bin", default="build/bench/photomend-eval-detector")
    p.add_argument("--export-only", action="store_true",
                   help="skip training: score and export the weights the last run left in the "
                        "cache folder")
    p.add_argument("--smoke", action="store_true",
                   help="a tiny run that checks the whole path in a few minutes; writes to the "
                        "cache folder, never over the model")
    return p.parse_args(argv)


def apply_smoke(args):
    args.epochs, args.crops, args.steps, args.val_cases, args.epoch_val_cases = 1, 64, 10, 4, 2
    args.out_dir = os.path.join(args.cache, "smoke-model")
    args.val_out = os.path.join(args.cache, "smoke-val")


def run_eval_program(path, val_dir):
    if not os.access(path, os.X_OK):
        print(f"baseline: {path} is not built; skipping the classical and edge-mask baselines")
        return
    print(f"baseline: {path} {val_dir}")
    result = subprocess.run([path, val_dir], capture_output=True, text=True)
    for line in (result.stdout + result.stderr).splitlines():
        print(f"baseline: {line}")


def augment(rng, images, labels):
    """Flips and quarter turns: damage and photos have no preferred orientation."""
    k = int(rng.integers(4))
    images, labels = np.rot90(images, k, axes=(1, 2)), np.rot90(labels, k, axes=(1, 2))
    if rng.random() < 0.5:
        images, labels = images[:, :, ::-1], labels[:, :, ::-1]
    x = torch.from_numpy(np.ascontiguousarray(images).transpose(0, 3, 1, 2)).float() / 255
    y = torch.from_numpy((np.ascontiguousarray(labels) > 0)[:, None].astype(np.float32))
    return x, y


def loss_fn(logits, target):
    """Weighted cross-entropy for the rare damage pixels, plus Dice so that thin marks count as
    a whole rather than as a handful of pixels."""
    bce = F.binary_cross_entropy_with_logits(logits, target, pos_weight=torch.tensor(4.0))
    prob = torch.sigmoid(logits)
    inter = (prob * target).sum()
    dice = 1 - (2 * inter + 1) / (prob.sum() + target.sum() + 1)
    return bce + dice


def predict(model, rgb):
    """Probability map of one RGB float picture, padded by reflection to a multiple of 16."""
    h, w = rgb.shape[:2]
    ph, pw = (-h) % 16, (-w) % 16
    x = np.pad(rgb, ((0, ph), (0, pw), (0, 0)), mode="reflect")
    with torch.no_grad():
        prob = model(torch.from_numpy(np.ascontiguousarray(x.transpose(2, 0, 1)))[None])
    return prob[0, 0, :h, :w].numpy()


def choose_threshold(probs, cases):
    """The threshold with the best mean F1 of scratches and dust on the validation cases."""
    best = None
    for t in THRESHOLDS:
        scores = metrics.evaluate([p >= t for p in probs], cases)
        mean_f1 = np.mean([s["f1"] for s in scores.values()])
        if best is None or mean_f1 > best[0]:
            best = (mean_f1, float(t), scores)
    return best[1], best[2]


def train(args):
    torch.manual_seed(args.seed)
    torch.set_num_threads(2)
    rng = np.random.default_rng(args.seed)
    started = time.time()
    all_photos, stamps = photos.cached_photos(args.cache)
    train_photos, val_photos = photos.split_photos(all_photos)
    print(f"photos: {len(train_photos)} training, {len(val_photos)} validation, "
          f"{len(stamps)} stamps ({time.time() - started:.0f} s)", flush=True)

    cases = dataset.validation_cases(val_photos, args.val_cases, args.seed + 1)
    dataset.write_val_cases(cases, args.val_out)
    print(f"validation: {len(cases)} cases written to {args.val_out}", flush=True)
    run_eval_program(args.eval_bin, args.val_out)

    images, labels = dataset.cached_crops(args.cache, train_photos, stamps, args.crops,
                                          args.crop_size, args.seed)
    print(f"crops: {len(images)} of {args.crop_size} px, damage on "
          f"{(labels > 0).mean() * 100:.2f}% of pixels ({time.time() - started:.0f} s)",
          flush=True)

    model = DamageUNet()
    print(f"model: {parameter_count(model)} parameters", flush=True)
    if args.export_only:
        model.load_state_dict(torch.load(weights_path(args)))
        validate_and_save(args, model, cases, "final", final=True)
        return
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr,
                                                total_steps=args.epochs * args.steps)
    epoch_cases = [c for c in cases if max(c.damaged.shape[:2]) <= dataset.WORK_LONG_SIDE]
    epoch_cases = epoch_cases[:args.epoch_val_cases]
    for epoch in range(1, args.epochs + 1):
        model.train()
        total = 0.0
        for _ in range(args.steps):
            idx = rng.integers(0, len(images), args.batch)
            x, y = augment(rng, images[idx], labels[idx])
            loss = loss_fn(model.logits(x), y)
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss)
        print(f"epoch {epoch}/{args.epochs} loss {total / args.steps:.4f} "
              f"({time.time() - started:.0f} s)", flush=True)
        # Each epoch's model is exported, so a usable one exists while a long run goes on.
        validate_and_save(args, model, epoch_cases, f"epoch {epoch}", final=False)
    validate_and_save(args, model, cases, "final", final=True)


def validate_and_save(args, model, cases, title, final):
    model.eval()
    probs = [predict(model, c.damaged) for c in cases]
    print(metrics.format_scores(f"{title} validation at 0.5",
                                metrics.evaluate([p >= 0.5 for p in probs], cases)))
    threshold, scores = choose_threshold(probs, cases)
    print(f"{title} threshold {threshold:.2f} (best mean F1 of both kinds on {len(cases)} cases): "
          + metrics.format_scores("validation", scores), flush=True)
    save(args, model, threshold, scores, final)


def save(args, model, threshold, scores, final):
    os.makedirs(args.out_dir, exist_ok=True)
    onnx_path = os.path.join(args.out_dir, "damage_detector.onnx")
    export.export_onnx(model, onnx_path)
    diff = export.opencv_matches_torch(model, onnx_path)
    print(f"exported {onnx_path}: {os.path.getsize(onnx_path)} bytes, OpenCV vs torch max abs "
          f"diff {diff:.2e}", flush=True)
    if diff > 1e-3:
        sys.exit("OpenCV's output differs from torch's; the export is not usable")
    if final:
        seconds, tiles = export.opencv_tiled_seconds(onnx_path)
        print(f"OpenCV DNN over 1024x768 in {tiles} tiles of {export.TILE}: {seconds:.2f} s "
              f"(best of 3, 2 threads)", flush=True)
    info = {
        "threshold": threshold,
        "tile": export.TILE,
        "overlap": export.OVERLAP,
        "input": "rgb01",
        "trained": datetime.date.today().isoformat(),
        "params": parameter_count(model),
        "validation": scores,
    }
    with open(os.path.join(args.out_dir, "damage_detector.json"), "w") as f:
        json.dump(info, f, indent=2)
        f.write("\n")
    os.makedirs(args.cache, exist_ok=True)
    torch.save(model.state_dict(), weights_path(args))


def weights_path(args):
    return os.path.join(args.cache, "damage_detector.pt")


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.smoke:
        apply_smoke(args)
    train(args)


if __name__ == "__main__":
    main()
