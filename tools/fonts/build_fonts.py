#!/usr/bin/python3
"""Builds the editor's three embedded fonts from Debian font packages.

Each font is a subset of an open typeface, its missing glyphs taken from DejaVu Sans (scaled
to the face's units per em), renamed to the family name the editor uses:
  roundo     Quicksand Medium          (fonts-quicksand)
  teko       Roboto Condensed Bold     (fonts-roboto-unhinted)
  teko-semi  Roboto Condensed Medium   (fonts-roboto-unhinted)
Layout tables and hinting are dropped: the toolkit rasterises glyph by glyph.
The codepoint set must stay inside the glyph ranges of pelm-common/src/gui/fonts.cpp.

Usage: build_fonts.py OUT_DIR
"""
import copy
import shutil
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.scaleUpem import scale_upem

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FACES = [
    ("roundo", "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf", "Medium",
     "/usr/share/doc/fonts-quicksand/copyright"),
    ("teko", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf", "Bold",
     "/usr/share/doc/fonts-roboto-unhinted/copyright"),
    ("teko-semi", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Medium.ttf", "SemiBold",
     "/usr/share/doc/fonts-roboto-unhinted/copyright"),
]
# Licence texts that a Debian copyright file names but does not hold.
COMMON_LICENCES = {"Apache-2.0": "/usr/share/common-licenses/Apache-2.0"}
# Fixed creation and modification time (seconds since 1904): the same inputs give the same bytes.
FIXED_TIME = 3_800_000_000

# Latin-1 signs left to the toolkit's default font: the editor never writes them.
LATIN1_LEFT_OUT = {0xA4, 0xA6, 0xA8, 0xAA, 0xAF, 0xB2, 0xB3, 0xB4, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE}
CODEPOINTS = sorted(
    set(range(0x20, 0x7F))
    | (set(range(0xA0, 0x100)) - LATIN1_LEFT_OUT)
    | set(range(0x100, 0x180))  # Latin Extended-A: Slovak and Czech letters
    | {0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022,
       0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122, 0x2212}
    | set(range(0x2190, 0x2194))  # arrows
    | {0x25B2, 0x25B4, 0x25B6, 0x25B8, 0x25BC, 0x25BE, 0x25C0, 0x25C2, 0x25CF}  # triangles, dot
    | {0x2713, 0x2715})


def subset_font(font, codepoints):
    opts = subset.Options()
    opts.layout_features = []
    opts.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "MATH", "FFTM"]
    opts.hinting = False
    opts.notdef_outline = True
    opts.name_IDs = ["*"]
    opts.glyph_names = True
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=codepoints)
    sub.subset(font)


def transplant(dst, src, prefix):
    """Adds every glyph of src that dst's cmap lacks, with its cmap entries and metrics."""
    dst_cmap = dst.getBestCmap()
    src_cmap = src.getBestCmap()
    wanted = {u: g for u, g in src_cmap.items() if u not in dst_cmap}
    names = {}
    order = dst.getGlyphOrder()
    src_glyf = src["glyf"]

    def add(name):
        if name in names:
            return names[name]
        new = prefix + name
        names[name] = new
        glyph = copy.deepcopy(src_glyf[name])
        if glyph.isComposite():
            for comp in glyph.components:
                comp.glyphName = add(comp.glyphName)
        dst["glyf"].glyphs[new] = glyph
        dst["hmtx"].metrics[new] = src["hmtx"].metrics[name]
        order.append(new)
        return new

    for u, g in sorted(wanted.items()):
        new = add(g)
        for table in dst["cmap"].tables:
            if table.isUnicode():
                table.cmap[u] = new
    dst.setGlyphOrder(order)
    dst["glyf"].glyphOrder = order
    return len(wanted)


def rename(font, family, style):
    name = font["name"]
    full = f"{family} {style}"
    ps = f"{family}-{style}"
    for rec in list(name.names):
        if rec.nameID in (1, 16):
            rec.string = family
        elif rec.nameID in (2, 17):
            rec.string = style
        elif rec.nameID in (3, 4):
            rec.string = full
        elif rec.nameID == 6:
            rec.string = ps


def write_licence(copyright_file, target):
    text = Path(copyright_file).read_text()
    for key, path in COMMON_LICENCES.items():
        if f"License: {key}" in text and "Licensed under the Apache License" not in text:
            text += f"\n\n{Path(path).read_text()}"
    target.write_text(text)


def build(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    for family, path, style, licence in FACES:
        face = TTFont(path)
        subset_font(face, CODEPOINTS)
        have = set(face.getBestCmap())
        missing = [u for u in CODEPOINTS if u not in have]
        dv = TTFont(DEJAVU)
        subset_font(dv, missing)
        if dv["head"].unitsPerEm != face["head"].unitsPerEm:
            scale_upem(dv, face["head"].unitsPerEm)
        added = transplant(face, dv, "dv.")
        rename(face, family, style)
        face["head"].created = FIXED_TIME
        face["head"].modified = FIXED_TIME
        face.recalcTimestamp = False
        target = out_dir / f"{family}.ttf"
        face.save(target)
        write_licence(licence, out_dir / f"{family}.LICENSE")
        check = TTFont(target)
        print(f"{family}: {target.stat().st_size} bytes, {len(check.getGlyphOrder())} glyphs, "
              f"{added} from DejaVu Sans")
    shutil.copyfile("/usr/share/doc/fonts-dejavu-core/copyright", out_dir / "dejavu-sans.LICENSE")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build(Path(sys.argv[1]))
