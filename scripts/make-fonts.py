#!/usr/bin/python3
"""Rebuilds the plug-in's three embedded fonts under resources/fonts/.

The fonts are the OFL families Share Tech and Assistant as the npm packages
@fontsource/share-tech and @fontsource/assistant ship them: WOFF2 files split by
character set. For each face this script merges every subset that the package lists
in its metadata.json (Assistant: latin, latin-ext and hebrew; Share Tech: latin), so
that every letter the family has is embedded; writes plain TrueType; and renames the
font so that the typeface carries the name the look-and-feel matches (the packages'
Assistant files call themselves "Assistant ExtraLight"). What no subset has is drawn
with a system font at run time.

The build never runs this: its output is committed. Run it to redo the fonts:

    /usr/bin/python3 scripts/make-fonts.py            # fetches the packages with npm pack
    /usr/bin/python3 scripts/make-fonts.py --packages DIR
        # DIR holds the unpacked packages as DIR/share-tech/ and DIR/assistant/

Needs Debian's python3-fonttools and python3-brotli (use /usr/bin/python3: another
python3 may come first on PATH).
"""

import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools.merge import Merger, Options
from fontTools.ttLib import TTFont

PACKAGE_VERSION = "5.3.0"

# package, file stem, weight, then the names written into the font
FACES = (
    dict(package="share-tech", stem="share-tech", weight=400,
         family="Share-Tech", subfamily="Regular", full="Share-Tech Regular",
         postscript="ShareTech-Regular", output="ShareTech-Regular.ttf"),
    dict(package="assistant", stem="assistant", weight=400,
         family="Assistant", subfamily="Regular", full="Assistant Regular",
         postscript="Assistant-Regular", output="Assistant-Regular.ttf"),
    dict(package="assistant", stem="assistant", weight=700,
         family="Assistant", subfamily="Bold", full="Assistant Bold",
         postscript="Assistant-Bold", output="Assistant-Bold.ttf"),
)

LICENCES = {"share-tech": "OFL-ShareTech.txt", "assistant": "OFL-Assistant.txt"}

# Typographic and WWS family/subfamily would override 1 and 2 in FreeType;
# 256 and up were only referenced by the style-attributes table, which is dropped.
DROPPED_NAME_IDS = {16, 17, 21, 22}


def fetch_packages(into: pathlib.Path) -> None:
    for package in sorted({face["package"] for face in FACES}):
        package_ref = f"@fontsource/{package}@{PACKAGE_VERSION}"
        tarball = subprocess.run(["npm", "pack", "--silent", package_ref], cwd=into, check=True,
                                 capture_output=True, text=True).stdout.strip().splitlines()[-1]
        with tarfile.open(into / tarball) as archive:
            extra = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(into / "unpacked" / package, **extra)
        shutil.move(str(into / "unpacked" / package / "package"), str(into / package))


def subsets_of(package_dir: pathlib.Path) -> list:
    # Latin first: where subsets share a character, and for the tables that are not
    # about glyphs, the merged font takes the first font's.
    subsets = json.loads((package_dir / "metadata.json").read_text())["subsets"]
    first = [subset for subset in ("latin", "latin-ext") if subset in subsets]
    return first + sorted(set(subsets) - set(first))


def merged_face(package_dir: pathlib.Path, stem: str, weight: int, work: pathlib.Path) -> TTFont:
    parts = []
    for subset in subsets_of(package_dir):
        source = package_dir / "files" / f"{stem}-{subset}-{weight}-normal.woff2"
        if not source.exists():
            sys.exit(f"{source.name} is listed in the package's metadata but missing")
        font = TTFont(source, recalcTimestamp=False)
        font.flavor = None
        plain = work / f"{stem}-{subset}-{weight}.ttf"
        font.save(plain)
        parts.append(plain)
        print(f"  {source.name}: {len(font.getBestCmap())} characters")

    if not parts:
        sys.exit(f"no subset of {stem} {weight} in {package_dir}")

    if len(parts) == 1:
        return TTFont(parts[0], recalcTimestamp=False)

    # The subsets of one face share metrics, so merging is a plain union of glyphs;
    # the style-attributes table of the variable original does not merge and means
    # nothing for a static face.
    merged = Merger(options=Options(drop_tables=["STAT"])).merge(parts)
    # The merger stamps the current time; keep the original's dates so that the
    # same packages always give the same bytes.
    original = TTFont(parts[0], recalcTimestamp=False)["head"]
    merged["head"].created = original.created
    merged["head"].modified = original.modified
    return merged


def rename(font: TTFont, face: dict) -> None:
    if "STAT" in font:
        del font["STAT"]
    table = font["name"]
    table.names = [record for record in table.names
                   if record.nameID not in DROPPED_NAME_IDS and record.nameID < 256]

    version = font["head"].fontRevision
    vendor = font["OS/2"].achVendID.strip() or "NONE"
    names = {
        1: face["family"],
        2: face["subfamily"],
        3: f"{version:.3f};{vendor};{face['postscript']}",
        4: face["full"],
        6: face["postscript"],
    }
    for name_id, text in names.items():
        table.removeNames(nameID=name_id)
        table.setName(text, name_id, 3, 1, 0x409)

    bold = face["subfamily"] == "Bold"
    os2 = font["OS/2"]
    os2.usWeightClass = face["weight"]
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | (0b100000 if bold else 0b1000000)
    font["head"].macStyle = (font["head"].macStyle & ~1) | (1 if bold else 0)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packages", type=pathlib.Path,
                        help="directory with the unpacked packages (default: npm pack)")
    parser.add_argument("--output", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "resources" / "fonts")
    args = parser.parse_args()

    args.output.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        packages = args.packages
        if packages is None:
            packages = work / "packages"
            packages.mkdir()
            fetch_packages(packages)

        for face in FACES:
            print(f"{face['output']}:")
            font = merged_face(packages / face["package"], face["stem"], face["weight"], work)
            rename(font, face)
            font.recalcTimestamp = False  # same input, same bytes
            font.save(args.output / face["output"])
            print(f"  {len(font.getBestCmap())} characters, "
                  f"{(args.output / face['output']).stat().st_size} bytes")

        for package, licence in LICENCES.items():
            shutil.copyfile(packages / package / "LICENSE", args.output / licence)


if __name__ == "__main__":
    main()
