#!/usr/bin/python3
"""Writes a corpus of photo-like JPEG files for the transcoding benchmark.

Usage: make_corpus.py DIR [COUNT]

The pictures are smooth gradients with soft shapes and sensor-like noise, so
that they compress like photographs; sizes, qualities, subsampling and
progressive coding vary, and some pictures are grey. Deterministic: the same corpus every time.
"""
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

SIZES = [(640, 480), (1280, 960), (2048, 1536), (3000, 2000), (4000, 3000)]


def picture(w, h, rnd):
    base = Image.linear_gradient("L").resize((w, h))
    r = base.rotate(rnd.randint(0, 359), expand=False)
    g = base.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    b = base.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    img = Image.merge("RGB", (r, g, b))
    draw = ImageDraw.Draw(img)
    for _ in range(12):
        x, y = rnd.randint(0, w), rnd.randint(0, h)
        rad = rnd.randint(w // 20, w // 4)
        colour = tuple(rnd.randint(0, 255) for _ in range(3))
        draw.ellipse((x - rad, y - rad, x + rad, y + rad), fill=colour)
    img = img.filter(ImageFilter.GaussianBlur(radius=max(2, w // 200)))
    noise = Image.effect_noise((w, h), 12).convert("RGB")
    return Image.blend(img, noise, 0.08)


def main():
    out = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    out.mkdir(parents=True, exist_ok=True)
    rnd = random.Random(4711)
    for i in range(count):
        w, h = SIZES[i % len(SIZES)]
        img = picture(w, h, rnd)
        if i % 7 == 3:
            img = img.convert("L")  # some scans and monochrome photos are grey
        quality = rnd.choice([75, 85, 92, 98])
        progressive = i % 3 == 2
        subsampling = rnd.choice([0, 2])
        img.save(out / f"photo{i:03d}.jpg", quality=quality, progressive=progressive,
                 subsampling=subsampling, dpi=(300, 300))
    print(f"{count} files in {out}")


if __name__ == "__main__":
    main()
