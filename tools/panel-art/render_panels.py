#!/usr/bin/python3
"""Renders the panel pictures of both boards and the widget kit's sprites.

Everything is drawn from the fader tables and layout points below (the same figures as
pelm-v91/src/panel/fader_table.h and panel_skin.h), so the printed slots, scales, buttons and
LED sit where the editor draws and hit-tests them. The frequency legends are the band centres
and the LEVEL legend follows the LEVEL fader law, both read from the C++ sources
(solver/src/m11/band_data.cpp, plugins/pelm-v91/src/lib/value_texts.{h,cpp}), so the printed
scale agrees with the readout. Deterministic: fixed seeds, no time stamps.

Usage: render_panels.py PANEL_DIR WIDGET_DIR
  PANEL_DIR   gets pelmv91-{bg,byp-off,byp-on,link-on,link-off,led}-{l,r}.png
  WIDGET_DIR  gets droven-knob-{level,range,fine,desp,mix}.png and droven-power.png
"""
import math
import re
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

W, H = 3945, 658
UNITS_W = 348.0
PX = W / UNITS_W  # pixels per panel unit

FONT_BOLD = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf"
FONT_MED = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Medium.ttf"
FONT_LOGO = "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf"

# Fader table of the left board: (id, x); y 11.3, w 1.6, h 36.4.
LEFT_X = [66.2, 73.664, 81.129, 88.593, 96.057, 103.521, 110.986, 118.45, 125.914, 133.379,
          140.843, 148.307, 155.771, 163.236, 170.7, 178.164, 185.629, 193.093, 200.557, 208.021,
          215.486, 222.95, 230.414, 237.879, 245.343, 252.807, 260.271, 267.736, 275.2]
SLOT_Y, SLOT_W, SLOT_H = 11.3, 1.6, 36.4
LEFT_FADERS = [(f"band_{29 - k}", x) for k, x in enumerate(LEFT_X)] + [("level", 291.2)]
RIGHT_FADERS = [(i, 348.0 - x - SLOT_W) for i, x in reversed(LEFT_FADERS)]

LAYOUT = {
    "l": dict(bypass_pos=(309.5, 34.3), bypass_size=(9, 5.4), led_pos=(314, 14),
              power_pos=(32.565, 47.466), power_size=(4.685, 2.45),
              logo_pos=(25.367, 3.599), logo_size=(29.166, 20.309), faders=LEFT_FADERS),
    "r": dict(bypass_pos=(29.5, 34.3), bypass_size=(9, 5.4), led_pos=(34, 14),
              power_pos=(300.565, 47.466), power_size=(4.685, 2.45),
              logo_pos=(293.367, 3.599), logo_size=(29.166, 20.309), faders=RIGHT_FADERS),
}

ROOT = Path(__file__).resolve().parents[2]


def cpp_numbers(path, name):
    """The numbers of the brace-enclosed initialiser of `name` in a C++ source."""
    text = (ROOT / path).read_text()
    m = re.search(re.escape(name) + r"[^=]*=\s*\{(.*?)\};", text, re.S)
    if m is None:
        sys.exit(f"{path}: no table {name}")
    body = re.sub(r"//[^\n]*", "", m.group(1))
    return [float(v.rstrip("f")) for v in re.findall(r"[-+]?\d+(?:\.\d*)?(?:e[-+]?\d+)?f?", body)]


BANDS_HZ = cpp_numbers("solver/src/m11/band_data.cpp", "BAND_CENTRES")
LEVEL_TABLE = cpp_numbers("plugins/pelm-v91/src/lib/value_texts.h", "LEVEL_FADER_TABLE")
LEVEL_TRIM = float(re.search(r"kTrim\s*=\s*([-+0-9.e]+)f",
                             (ROOT / "plugins/pelm-v91/src/lib/value_texts.cpp").read_text()).group(1))
assert len(BANDS_HZ) == 29 and len(LEVEL_TABLE) == 21


def level_db(p):
    """The LEVEL readout at fader position p (0 bottom, 1 top): the table over 20 steps from the
    top, linear between its points, trimmed so 0.0 dB falls on the default position 0.5514."""
    x = (1.0 - min(max(p, 0.0), 1.0)) * 20.0
    i = min(max(int(math.floor(x)), 0), 19)
    return LEVEL_TABLE[i] + (x - i) * (LEVEL_TABLE[i + 1] - LEVEL_TABLE[i]) + LEVEL_TRIM


def level_position(db):
    lo, hi = 0.0, 1.0
    for _ in range(40):
        mid = (lo + hi) / 2
        if db > level_db(mid):
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


# Text sizes, panel units. At the editor's 80 % width on a display of one pixel per point a
# unit is about 3 pixels: the legends a user reads there are at least 2.2 units.
FREQ_TEXT = 2.6
SCALE_TEXT = 2.3
LEVEL_TEXT = 2.2

INK = (226, 223, 212)
INK_DIM = (150, 148, 140)
RED_INK = (214, 58, 46)


def px(v):
    return v * PX


def freq_text(hz):
    if hz >= 1000:
        k = hz / 1000
        return f"{k:g}k"
    return f"{hz:g}"


def font(path, units):
    return ImageFont.truetype(path, max(6, int(round(px(units)))))


def brushed(rng, w, h, base, amp, streak):
    """Brushed metal: grain along x, slowly varying, on a soft vertical light gradient."""
    cols = max(2, w // 48)
    coarse = rng.normal(0.0, 1.0, (h, cols)).astype(np.float32)
    xs = np.linspace(0, cols - 1, w, dtype=np.float32)
    i0 = np.floor(xs).astype(int)
    i1 = np.minimum(i0 + 1, cols - 1)
    f = xs - i0
    grain = coarse[:, i0] * (1 - f) + coarse[:, i1] * f
    rows = rng.normal(0.0, 1.0, (h, 1)).astype(np.float32)
    rows = np.convolve(rows[:, 0], np.ones(3) / 3, mode="same")[:, None]
    y = np.linspace(-1, 1, h, dtype=np.float32)[:, None]
    light = 1.0 - 0.10 * y - 0.06 * y * y
    v = base * light + amp * grain + streak * rows
    return np.clip(v, 0, 255)


def face_image(rng):
    v = brushed(rng, W, H, 50.0, 2.2, 2.6)
    img = np.stack([v * 0.97, v * 0.985, v * 1.02], axis=-1)
    return img


def draw_rack_ears(arr, rng):
    ear = int(px(11.0))
    for x0 in (0, W - ear):
        v = brushed(rng, ear, H, 168.0, 4.0, 5.0)
        arr[:, x0:x0 + ear, :] = np.stack([v, v * 0.995, v * 0.985], axis=-1)
        # Bevel towards the face.
        edge = x0 + ear - 1 if x0 == 0 else x0
        arr[:, edge, :] *= 0.55


def draw_screw_holes(draw):
    ear = px(11.0)
    for cx in (ear / 2, W - ear / 2):
        for cy in (px(9.0), H - px(9.0)):
            rx, ry = px(2.6), px(1.5)
            draw.rounded_rectangle([cx - rx, cy - ry, cx + rx, cy + ry], radius=ry, fill=(18, 18, 19))
            draw.rounded_rectangle([cx - rx, cy - ry + 3, cx + rx, cy + ry], radius=ry, fill=(34, 34, 36))


def draw_slot(arr, x, y, w, h):
    """Fader slot: a dark cut with its shadow on the upper left and a lit lower edge."""
    x0, x1 = int(round(px(x))), int(round(px(x + w)))
    y0, y1 = int(round(px(y))), int(round(px(y + h)))
    pad = int(px(0.55))
    # Escutcheon: slightly raised darker plate around the cut.
    arr[y0 - pad:y1 + pad, x0 - pad:x1 + pad, :] *= 0.78
    arr[y1 + pad - 2:y1 + pad, x0 - pad:x1 + pad, :] = np.minimum(arr[y1 + pad - 2:y1 + pad, x0 - pad:x1 + pad, :] * 1.9, 255)
    arr[y0:y1, x0:x1, :] = (9, 9, 10)
    sh = int(px(0.25))
    arr[y0:y0 + sh, x0:x1, :] = (3, 3, 3)
    arr[y0:y1, x0:x0 + 2, :] = (4, 4, 4)
    arr[y1 - 2:y1, x0:x1, :] = (70, 70, 72)


def db_y(v):
    """Cap centre for normalised value v (1 at top): y + 1.7 .. y + h - 1.7."""
    top, bottom = SLOT_Y + 1.7, SLOT_Y + SLOT_H - 1.7
    return bottom - (bottom - top) * v


def db_text(db):
    return f"{db:+d}" if db != 0 else "0"


def draw_ticks(draw, x, yy, major, zero):
    """Tick marks on both sides of the slot at x, at height yy (pixels)."""
    cx = px(x + SLOT_W / 2)
    half = px(0.9 if major else 0.55)
    for side in (-1, 1):
        a = cx + side * px(1.35)
        draw.line([(a, yy), (a + side * half * 2, yy)], fill=INK if major else INK_DIM, width=3 if zero else 2)


def draw_scales(draw, faders):
    """The band faders' scale: the band law, (gain + 12) / 24, every 3 dB."""
    big = font(FONT_MED, SCALE_TEXT)
    small = font(FONT_MED, 1.8)
    bands = [x for i, x in faders if i != "level"]
    first, last = min(bands), max(bands)
    for db in range(-12, 13, 3):
        yy = px(db_y((db + 12) / 24))
        major = db % 6 == 0
        for x in bands:
            draw_ticks(draw, x, yy, major, db == 0)
        if major:
            for gx, anchor in ((px(first + SLOT_W / 2 - 3.5), "rm"), (px(last + SLOT_W / 2 + 3.5), "lm")):
                draw.text((gx, yy), db_text(db), font=big, fill=INK, anchor=anchor)
    draw.text((px(first + SLOT_W / 2 - 3.5), px(db_y(1.0) - 2.6)), "dB", font=small, fill=INK_DIM, anchor="rm")


def draw_level_scale(draw, faders):
    """The LEVEL fader's own scale: its law, every 3 dB from +12 down to -15, the even sixes
    labelled on the board's outer side (0 dB at the default position)."""
    x = next(v for i, v in faders if i == "level")
    bands = [v for i, v in faders if i != "level"]
    outer = 1 if x > max(bands) else -1
    f = font(FONT_MED, LEVEL_TEXT)
    for db in range(12, -16, -3):
        yy = px(db_y(level_position(db)))
        major = db % 6 == 0
        draw_ticks(draw, x, yy, major, db == 0)
        if major:
            gx = px(x + SLOT_W / 2 + outer * 3.5)
            draw.text((gx, yy), db_text(db), font=f, fill=INK, anchor="lm" if outer > 0 else "rm")


def draw_band_labels(draw, faders):
    f = font(FONT_BOLD, FREQ_TEXT)
    for i, x in faders:
        cx = px(x + SLOT_W / 2)
        if i == "level":
            draw.text((cx, px(9.0)), "LEVEL", font=font(FONT_BOLD, FREQ_TEXT), fill=RED_INK, anchor="mm")
            continue
        n = int(i.split("_")[1])
        draw.text((cx, px(9.0)), freq_text(BANDS_HZ[n - 1]), font=f, fill=INK, anchor="mm")
        draw.text((cx, px(SLOT_Y + SLOT_H + 1.6)), str(n), font=font(FONT_MED, 1.1), fill=INK_DIM, anchor="mm")
    bands = [x for i, x in faders if i != "level"]
    mid = px((min(bands) + max(bands) + SLOT_W) / 2)
    draw.text((mid, px(4.6)), "FREQUENCY  \u2014  Hz", font=font(FONT_MED, 2.0), fill=INK_DIM, anchor="mm")


def draw_logo(draw, lay):
    (x, y), (w, h) = lay["logo_pos"], lay["logo_size"]
    draw.rounded_rectangle([px(x), px(y), px(x + w), px(y + h)], radius=px(1.0), outline=(92, 92, 96), width=3)
    draw.text((px(x + w / 2), px(y + h * 0.36)), "DROVEN", font=font(FONT_LOGO, 5.6), fill=INK, anchor="mm")
    draw.line([(px(x + 3), px(y + h * 0.6)), (px(x + w - 3), px(y + h * 0.6))], fill=RED_INK, width=4)
    draw.text((px(x + w / 2), px(y + h * 0.75)), "PELM-V91", font=font(FONT_BOLD, 3.2), fill=INK, anchor="mm")
    draw.text((px(x + w / 2), px(y + h * 0.9)), "29-BAND GRAPHIC EQUALIZER", font=font(FONT_MED, 1.35),
              fill=INK_DIM, anchor="mm")


def draw_bypass_well(draw, lay):
    (x, y), (w, h) = lay["bypass_pos"], lay["bypass_size"]
    draw.rounded_rectangle([px(x - 0.25), px(y - 0.25), px(x + w + 0.25), px(y + h + 0.25)],
                           radius=px(0.5), fill=(14, 14, 15))
    draw.text((px(x + w / 2), px(y - 2.6)), "EQ IN", font=font(FONT_BOLD, 1.6), fill=INK, anchor="mm")


def draw_led_socket(draw, lay):
    cx, cy = lay["led_pos"]
    r = px(1.5)
    draw.ellipse([px(cx) - r * 1.35, px(cy) - r * 1.35, px(cx) + r * 1.35, px(cy) + r * 1.35], fill=(22, 22, 23))
    draw.ellipse([px(cx) - r, px(cy) - r, px(cx) + r, px(cy) + r], fill=(70, 16, 14))
    draw.ellipse([px(cx) - r * 0.45, px(cy) - r * 0.7, px(cx) - r * 0.05, px(cy) - r * 0.3], fill=(120, 50, 46))
    draw.text((px(cx), px(cy + 3.4)), "CLIP", font=font(FONT_BOLD, 1.6), fill=INK, anchor="mm")


def draw_power_well(draw, lay):
    (x, y), (w, h) = lay["power_pos"], lay["power_size"]
    draw.rounded_rectangle([px(x - 0.3), px(y - 0.3), px(x + w + 0.3), px(y + h + 0.3)],
                           radius=px(h / 2 + 0.3), fill=(14, 14, 15))
    draw.text((px(x + w / 2), px(y - 1.6)), "POWER", font=font(FONT_BOLD, 1.5), fill=INK, anchor="mm")


def render_photo(side):
    lay = LAYOUT[side]
    rng = np.random.default_rng(91 if side == "l" else 92)
    arr = face_image(rng)
    draw_rack_ears(arr, rng)
    for _, x in lay["faders"]:
        draw_slot(arr, x, SLOT_Y, SLOT_W, SLOT_H)
    img = Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(img)
    draw_screw_holes(draw)
    draw_scales(draw, lay["faders"])
    draw_level_scale(draw, lay["faders"])
    draw_band_labels(draw, lay["faders"])
    draw_logo(draw, lay)
    draw_bypass_well(draw, lay)
    draw_led_socket(draw, lay)
    draw_power_well(draw, lay)
    return img


def crop_units(photo, x0, y0, x1, y1, size):
    box = (int(round(px(x0))), int(round(px(y0))), int(round(px(x1))), int(round(px(y1))))
    return photo.crop(box).resize(size, Image.LANCZOS)


def render_bypass(photo, lay, on):
    (x, y), (w, h) = lay["bypass_pos"], lay["bypass_size"]
    img = crop_units(photo, x - 0.5, y - 1.4, x + w + 0.5, y + h + 1.7, (113, 96))
    d = ImageDraw.Draw(img)
    s = 113 / 10.0  # pixels per unit in the picture
    bx0, by0 = 0.5 * s, 1.4 * s
    bx1, by1 = bx0 + w * s, by0 + h * s
    d.rounded_rectangle([bx0 - 2, by0 + 2, bx1 + 2, by1 + 4], radius=7, fill=(6, 6, 6))
    body = (58, 58, 61) if not on else (66, 66, 69)
    d.rounded_rectangle([bx0, by0, bx1, by1], radius=6, fill=body, outline=(96, 96, 100), width=2)
    d.line([(bx0 + 6, by0 + 3), (bx1 - 6, by0 + 3)], fill=(120, 120, 126), width=2)
    lamp = (84, 230, 96) if on else (30, 52, 32)
    cx, cy = (bx0 + bx1) / 2, by0 + 0.33 * (by1 - by0)
    d.rounded_rectangle([cx - 24, cy - 5, cx + 24, cy + 5], radius=4, fill=lamp)
    if on:
        glow = Image.new("RGB", img.size, (0, 0, 0))
        ImageDraw.Draw(glow).rounded_rectangle([cx - 28, cy - 9, cx + 28, cy + 9], radius=6, fill=(40, 120, 50))
        img = Image.blend(img, Image.composite(glow, img, glow.convert("L").point(lambda v: 255 if v else 0)), 0.35)
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([cx - 24, cy - 5, cx + 24, cy + 5], radius=4, fill=lamp)
    d.text((cx, by0 + 0.72 * (by1 - by0)), "EQ", font=ImageFont.truetype(FONT_BOLD, 18), fill=INK, anchor="mm")
    return img


def render_power(photo, lay, lit):
    (x, y), (w, h) = lay["power_pos"], lay["power_size"]
    img = crop_units(photo, x - 0.8, y - 0.8, x + w + 0.8, y + h + 0.8, (71, 46))
    d = ImageDraw.Draw(img)
    s = 71 / (w + 1.6)
    bx0, by0 = 0.8 * s, 0.8 * s
    bx1, by1 = bx0 + w * s, by0 + h * s
    r = (by1 - by0) / 2
    d.rounded_rectangle([bx0 - 1, by0 + 1, bx1 + 1, by1 + 3], radius=r + 1, fill=(5, 5, 5))
    if lit:
        d.rounded_rectangle([bx0 - 3, by0 - 3, bx1 + 3, by1 + 3], radius=r + 3, outline=(120, 30, 24), width=2)
    d.rounded_rectangle([bx0, by0, bx1, by1], radius=r, fill=(232, 62, 44) if lit else (72, 26, 24),
                        outline=(150, 150, 150) if lit else (90, 90, 92), width=2)
    d.line([(bx0 + r, by0 + 5), (bx1 - r, by0 + 5)], fill=(255, 170, 150) if lit else (110, 60, 56), width=2)
    return img


def render_led():
    n = 102
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    c = (n - 1) / 2
    r = np.hypot(xx - c, yy - c) / (n / 2)
    core = np.clip(1.0 - r / 0.30, 0, 1)
    glow = np.exp(-(r / 0.42) ** 2) * (r < 1.0)
    a = np.clip(core * 1.0 + glow * 0.85, 0, 1)
    rr = np.clip(255 * (0.9 + 0.1 * core), 0, 255)
    gg = np.clip(40 + 200 * core ** 2, 0, 255)
    bb = np.clip(30 + 170 * core ** 3, 0, 255)
    rgba = np.stack([rr, gg, bb, 255 * a], axis=-1)
    rgba[r >= 1.0] = 0
    return Image.fromarray(np.round(rgba).astype(np.uint8), "RGBA")


def render_knob_sheet(pointer, skirt, seed):
    """15 x 14 frames of 128 x 128, frames 0..200 from -135 to +135 degrees."""
    n = 128
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    c = (n - 1) / 2
    dx, dy = xx - c, yy - c
    r = np.hypot(dx, dy)
    body_r, cap_r = 52.0, 38.0
    light = np.clip(0.55 - (dx + dy) / (2.6 * body_r), 0.15, 1.0)
    base = np.zeros((n, n, 4), np.float32)
    skirt_mask = np.clip(body_r - r + 0.5, 0, 1)
    cap_mask = np.clip(cap_r - r + 0.5, 0, 1)
    for ch in range(3):
        sk = skirt[ch] * (0.6 + 0.6 * light)
        cp = 40 + 150 * light
        base[..., ch] = sk * (1 - cap_mask) + cp * cap_mask
    shadow = np.clip(1 - (r - body_r) / 8, 0, 1) * (r > body_r)
    base[..., 3] = 255 * np.maximum(skirt_mask, 0.45 * shadow)
    sheet = np.zeros((14 * n, 15 * n, 4), np.uint8)
    for frame in range(201):
        ang = np.deg2rad(-135 + 270 * frame / 200)
        ux, uy = np.sin(ang), -np.cos(ang)
        along = dx * ux + dy * uy
        across = np.abs(dx * uy - dy * ux)
        mark = np.clip(2.2 - across, 0, 1) * (along > 12) * (along < cap_r - 3)
        f = base.copy()
        for ch in range(3):
            f[..., ch] = f[..., ch] * (1 - mark) + pointer[ch] * mark
        row, col = divmod(frame, 15)
        sheet[row * n:(row + 1) * n, col * n:(col + 1) * n] = np.round(np.clip(f, 0, 255)).astype(np.uint8)
    return Image.fromarray(sheet, "RGBA")


def render_power_sprite():
    img = Image.new("RGBA", (128, 256), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for k, lit in enumerate((False, True)):
        oy = 128 * k
        d.ellipse([14, oy + 14, 114, oy + 114], fill=(30, 30, 32, 255), outline=(90, 90, 94, 255), width=4)
        col = (255, 72, 48, 255) if lit else (96, 40, 36, 255)
        d.arc([38, oy + 40, 90, oy + 92], start=300, end=240, fill=col, width=8)
        d.line([(64, oy + 30), (64, oy + 66)], fill=col, width=8)
    return img


def save(img, path):
    img.save(path, optimize=True)
    print(f"{path.name}: {img.size[0]} x {img.size[1]} {img.mode}, {path.stat().st_size} bytes")


def main(panel_dir, widget_dir):
    panel_dir.mkdir(parents=True, exist_ok=True)
    widget_dir.mkdir(parents=True, exist_ok=True)
    for side in ("l", "r"):
        lay = LAYOUT[side]
        photo = render_photo(side)
        save(photo, panel_dir / f"pelmv91-bg-{side}.png")
        save(render_bypass(photo, lay, False), panel_dir / f"pelmv91-byp-off-{side}.png")
        save(render_bypass(photo, lay, True), panel_dir / f"pelmv91-byp-on-{side}.png")
        save(render_power(photo, lay, True), panel_dir / f"pelmv91-link-on-{side}.png")
        save(render_power(photo, lay, False), panel_dir / f"pelmv91-link-off-{side}.png")
        led = render_led()
        if side == "r":
            led = led.transpose(Image.FLIP_LEFT_RIGHT)
        save(led, panel_dir / f"pelmv91-led-{side}.png")
    knobs = [("level", (240, 240, 236), (40, 40, 44)), ("range", (255, 200, 60), (48, 48, 52)),
             ("fine", (240, 240, 236), (70, 70, 76)), ("desp", (232, 60, 44), (44, 44, 48)),
             ("mix", (120, 200, 255), (52, 52, 58))]
    for k, (key, pointer, skirt) in enumerate(knobs):
        save(render_knob_sheet(pointer, skirt, k), widget_dir / f"droven-knob-{key}.png")
    save(render_power_sprite(), widget_dir / "droven-power.png")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(Path(sys.argv[1]), Path(sys.argv[2]))
