"""The installation and the Debian package of a build, checked with the real tools.

    check_package.py install --build DIR --identifier ID --version V
    check_package.py deb     --build DIR --identifier ID --version V

`install` puts the build under temporary prefixes with `cmake --install` and checks what lands
there: the files, the desktop database the install refreshed (with that prefix first on
XDG_DATA_DIRS, `gio mime` names the entry as the handler of halvoran:// links), and the icon
cache, refreshed where the prefix's theme has an index. `deb` has CPack build the package into a
temporary folder, checks that it holds only files under /usr, that dpkg-shlibdeps gave it its
library dependencies and that its maintainer scripts refresh the desktop caches, unpacks it with
`dpkg-deb -x` and checks the tree like an installation, checks the program's hardening with
`hardening-check`, and runs `lintian --pedantic`, which must report no error and none of the
hardening, section and desktop-entry tags below (its other findings are printed).
Nothing is ever installed into the machine's own folders.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from installed_files import (  # noqa: E402
    DESKTOP_DATABASE, PROGRAM, SCHEME, PackageError, build_package, parse_gio_mime, paths_outside_usr, problems)

# lintian tags the package must not earn.
REFUSED_TAGS = ("hardening-no-bindnow", "hardening-no-fortify-functions", "hardening-no-relro", "hardening-no-pie",
                "binary-has-unneeded-section", "desktop-entry-lacks-keywords-entry")
HICOLOR = "share/icons/hicolor"


def run(*command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env, check=False)
    if done.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(map(str, command))} ended with {done.returncode}:\n"
                         f"{done.stdout}{done.stderr}")
    return done.stdout


def check_install(options, scratch):
    found = []
    # A prefix like ~/.local, whose hicolor theme has no index, and one whose theme has one.
    for name, with_index in (("prefix", False), ("themed-prefix", True)):
        prefix = scratch / name
        extra = {DESKTOP_DATABASE}
        if with_index:
            index = prefix / HICOLOR / "index.theme"
            index.parent.mkdir(parents=True)
            shutil.copyfile("/usr/share/icons/hicolor/index.theme", index)
            extra |= {f"{HICOLOR}/index.theme", f"{HICOLOR}/icon-theme.cache"}
        run("cmake", "--install", options.build, "--prefix", prefix)
        found += [f"{name}: {p}" for p in problems(prefix, options.identifier, options.version, extra)]
        found += [f"{name}: {p}" for p in link_handler_problems(prefix, options.identifier, scratch)]
        cache = prefix / HICOLOR / "icon-theme.cache"
        if with_index and cache.exists() and options.identifier.encode() not in cache.read_bytes():
            found.append(f"{name}: the icon cache does not list {options.identifier}")
    return found


def link_handler_problems(prefix, identifier, scratch):
    """What `gio mime` says against the entry handling halvoran:// links, with `prefix` first on
    XDG_DATA_DIRS, its bin/ on PATH (GIO passes over entries whose program it cannot find) and the
    user's own folders and choices out of the way."""
    mime = f"x-scheme-handler/{SCHEME}"
    entry = f"{identifier}.desktop"
    env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    env.update(PATH=f"{prefix / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
               XDG_DATA_DIRS=f"{prefix / 'share'}:/usr/local/share:/usr/share",
               XDG_DATA_HOME=str(scratch / "data-home"), XDG_CONFIG_HOME=str(scratch / "config-home"),
               XDG_CONFIG_DIRS=str(scratch / "config-dirs"))
    told = parse_gio_mime(run("gio", "mime", mime, env=env))
    if told["Default application"] != [entry] or entry not in told["Registered applications"]:
        return [f"gio mime {mime}: default {told['Default application']}, registered "
                f"{told['Registered applications']}; expected {entry}"]
    return []


def check_deb(options, scratch):
    try:
        package = build_package(options.build, scratch / "package")
    except PackageError as error:
        return [str(error)]
    found = []

    outside = paths_outside_usr(package)
    if outside:
        found.append(f"package holds paths outside /usr: {outside}")

    depends = run("dpkg-deb", "-f", package, "Depends")
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"):
        if library not in depends:
            found.append(f"Depends lacks {library}: {depends.strip()!r}")

    for script in ("postinst", "postrm"):
        text = run("dpkg-deb", "-I", package, script)
        for command in ("update-desktop-database", "gtk-update-icon-cache"):
            if command not in text:
                found.append(f"{script} does not run {command}")

    tree = scratch / "tree"
    run("dpkg-deb", "-x", package, tree)
    found += [f"unpacked tree: {p}" for p in problems(tree / "usr", options.identifier, options.version)]

    # Debian 12's build flags bring no control-flow protection, so it is not asked for.
    hardening = subprocess.run(["hardening-check", "--nocfprotection", str(tree / "usr/bin" / PROGRAM)],
                               capture_output=True, text=True, check=False)
    print(hardening.stdout + hardening.stderr)
    if hardening.returncode != 0:
        found.append(f"hardening-check finds the program lacking (exit {hardening.returncode}); see above")

    lint = subprocess.run(["lintian", "--pedantic", "-I", "--fail-on", "error", "--tag-display-limit", "0",
                           str(package)], capture_output=True, text=True, check=False)
    print(f"lintian on {package.name}:\n{lint.stdout}{lint.stderr}")
    if lint.returncode != 0:
        found.append(f"lintian reports errors (exit {lint.returncode}); see above")
    tags = set(re.findall(r"^[A-Z]: [^:\s]+(?: [a-z]+)?: (\S+)", lint.stdout, re.MULTILINE))
    found += [f"lintian reports {tag}" for tag in REFUSED_TAGS if tag in tags]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("install", "deb"))
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    missing = [tool for tool in ("cmake", "gio", "dpkg-deb", "lintian", "hardening-check") if not shutil.which(tool)]
    if missing:
        print(f"FAIL: this machine lacks {', '.join(missing)} (scripts/setup test installs them)")
        return 1
    with tempfile.TemporaryDirectory(prefix="halvoran-packaging-") as scratch:
        check = check_install if options.mode == "install" else check_deb
        found = check(options, Path(scratch))
    for problem in found:
        print(f"FAIL: {problem}")
    print("PASS" if not found else f"{len(found)} problem(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
