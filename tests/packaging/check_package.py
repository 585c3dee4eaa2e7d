"""The installation and the Debian package of a build, checked with the real tools.

    check_package.py install --build DIR --identifier ID --description TEXT --version V
    check_package.py deb     --build DIR --identifier ID --description TEXT --version V

`install` puts the build under a temporary prefix with `cmake --install` and checks what lands
there. `deb` has CPack build the package into a temporary folder, checks that it holds only files
under /usr, that dpkg-shlibdeps gave it its library dependencies and that its maintainer scripts
refresh the desktop caches, unpacks it with `dpkg-deb -x` and checks the tree like an
installation, and runs lintian, which must report no error (its warnings are printed).
Nothing is ever installed into the machine's own folders.
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from installed_files import PackageError, build_package, paths_outside_usr, problems  # noqa: E402


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(map(str, command))} ended with {done.returncode}:\n"
                         f"{done.stdout}{done.stderr}")
    return done.stdout


def check_install(options, scratch):
    prefix = scratch / "prefix"
    run("cmake", "--install", options.build, "--prefix", prefix)
    return problems(prefix, options.identifier, options.description, options.version)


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
    found += [f"unpacked tree: {p}" for p in problems(tree / "usr", options.identifier, options.description,
                                                        options.version)]

    lint = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", str(package)],
                          capture_output=True, text=True, check=False)
    print(f"lintian on {package.name}:\n{lint.stdout}{lint.stderr}")
    if lint.returncode != 0:
        found.append(f"lintian reports errors (exit {lint.returncode}); see above")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("install", "deb"))
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="halvoran-packaging-") as scratch:
        check = check_install if options.mode == "install" else check_deb
        found = check(options, Path(scratch))
    for problem in found:
        print(f"FAIL: {problem}")
    print("PASS" if not found else f"{len(found)} problem(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
