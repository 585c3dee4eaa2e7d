"""What an installation of the program holds, relative to its prefix, the checks of those
files, and the Debian package of a build: what the install-tree test, the package test and the
end-to-end scenario share."""

import configparser
import struct
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

PROGRAM = "halvoran-desktop"
SCHEME = "halvoran"
ICON_SIZES = (32, 128, 256)
SUMMARY = "Desktop client of the Halvoran power station monitoring service"
SUMMARY_RU = "Настольный клиент сервиса мониторинга электростанций Halvoran"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
# What `update-desktop-database` writes beside the entries it indexes.
DESKTOP_DATABASE = "share/applications/mimeinfo.cache"


def expected_files(identifier):
    """Every file an installation puts under its prefix."""
    files = {
        f"bin/{PROGRAM}",
        f"share/applications/{identifier}.desktop",
        f"share/metainfo/{identifier}.metainfo.xml",
        f"share/doc/{PROGRAM}/copyright",
        f"share/doc/{PROGRAM}/changelog.gz",
    }
    files.update(f"share/icons/hicolor/{size}x{size}/apps/{identifier}.png" for size in ICON_SIZES)
    return files


def files_under(prefix):
    prefix = Path(prefix)
    return {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir()}


def desktop_entry(prefix, identifier):
    """The [Desktop Entry] group of the installed entry, keys as written."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read(Path(prefix) / "share/applications" / f"{identifier}.desktop", encoding="utf-8")
    return dict(parser["Desktop Entry"])


def png_size(path):
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def problems(prefix, identifier, version, extra_files=()):
    """What is wrong with the installation under `prefix` (an empty list when nothing is);
    `extra_files` are expected there besides the installed ones (the desktop's caches)."""
    prefix = Path(prefix)
    found = []
    files = files_under(prefix)
    expected = expected_files(identifier) | set(extra_files)
    if files != expected:
        found.append(f"files: missing {sorted(expected - files)}, unexpected {sorted(files - expected)}")
        return found

    program = prefix / "bin" / PROGRAM
    if not program.stat().st_mode & 0o111:
        found.append(f"{program} is not executable")

    for size in ICON_SIZES:
        icon = prefix / f"share/icons/hicolor/{size}x{size}/apps/{identifier}.png"
        if png_size(icon) != (size, size):
            found.append(f"{icon} is {png_size(icon)}, not {size} x {size}")

    entry = desktop_entry(prefix, identifier)
    for key, value in (
            ("Type", "Application"),
            ("Name", "Halvoran"),
            ("Comment", SUMMARY),
            ("Comment[ru]", SUMMARY_RU),
            ("Keywords", "monitoring;power station;power plant;alarm;energy;"),
            ("Keywords[ru]", "мониторинг;электростанция;авария;энергетика;"),
            ("Exec", f"{PROGRAM} %u"),
            ("Icon", identifier),
            ("MimeType", f"x-scheme-handler/{SCHEME};"),
            ("StartupNotify", "true"),
            ("StartupWMClass", identifier),
            ("Categories", "Network;Monitor;"),
            ("X-GNOME-SingleWindow", "true"),
            ("Terminal", "false"),
    ):
        if entry.get(key) != value:
            found.append(f"desktop entry: {key}={entry.get(key)!r}, expected {value!r}")

    component = ElementTree.parse(prefix / "share/metainfo" / f"{identifier}.metainfo.xml").getroot()
    for path, value in (
            ("id", identifier),
            ("name", "Halvoran"),
            ("summary", SUMMARY),
            (f"summary[@{XML_LANG}='ru']", SUMMARY_RU),
            ("launchable[@type='desktop-id']", f"{identifier}.desktop"),
            ("provides/binary", PROGRAM),
            ("provides/mediatype", f"x-scheme-handler/{SCHEME}"),
    ):
        if component.findtext(path) != value:
            found.append(f"metainfo: {path} is {component.findtext(path)!r}, expected {value!r}")
    languages = [p.get(XML_LANG) for p in component.findall("description/p")]
    if languages != [None, "ru"]:
        found.append(f"metainfo: description paragraphs in {languages}, expected English, then Russian")
    releases = [release.get("version") for release in component.findall("releases/release")]
    if releases != [version]:
        found.append(f"metainfo: releases {releases}, expected [{version!r}]")
    return found


def parse_gio_mime(output):
    """What `gio mime TYPE` printed: its default application and its lists, by heading."""
    found = {"Default application": [], "Registered applications": []}
    heading = None
    for line in output.splitlines():
        if line.startswith("Default application"):
            found["Default application"].append(line.rsplit(": ", 1)[-1])
        elif line.endswith(":") and not line.startswith("\t"):
            heading = line[:-1]
            found.setdefault(heading, [])
        elif heading and line.startswith("\t"):
            found[heading].append(line.strip())
    return found


class PackageError(Exception):
    pass


def build_package(build, into):
    """Has CPack build the Debian package of the build folder `build` into the folder `into`;
    gives the package's path."""
    done = subprocess.run(["cpack", "-G", "DEB", "-B", str(into), "--config", str(Path(build) / "CPackConfig.cmake")],
                          cwd=build, capture_output=True, text=True, timeout=240, check=False)
    if done.returncode != 0:
        raise PackageError(f"cpack ended with {done.returncode}: {done.stdout}{done.stderr}")
    packages = sorted(Path(into).glob("*.deb"))
    if len(packages) != 1:
        raise PackageError(f"CPack made {[p.name for p in packages]}, not one package")
    return packages[0]


def paths_outside_usr(package):
    """The paths that `dpkg-deb -c` lists in `package` outside /usr."""
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True, check=True).stdout
    names = [line.split()[-1] for line in listing.splitlines()]
    return [name for name in names if name not in ("./", "./usr/") and not name.startswith("./usr/")]
