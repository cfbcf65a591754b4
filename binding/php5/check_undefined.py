#!/usr/bin/env python3
"""Fails when a PHP 5 extension module needs a symbol that neither the PHP 5
engine nor a library the module depends on provides.

    check_undefined.py [--runtime LIB] EXPORTS_LIST MODULE [LOADER...]

The engine's symbols are the names of EXPORTS_LIST (the engine's export
list); the module's other undefined symbols must be defined by the shared
libraries it names (DT_NEEDED, found as the dynamic loader finds them), or
by LIB, the sanitizer runtime that a clang sanitizer build leaves to the
process; weak references may stay open.  Anything else would fail when the engine loads
the module, or on the first call into it.

The libraries are listed by the dynamic loader itself: ldd, or for a module
of another architecture the command LOADER (the target's loader under its
emulator, e.g. "qemu-i386 /lib/ld-linux.so.2"), run with --list, since the
kernel need not run the target's programs itself.
"""
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def main(exports, module, loader, runtime):
    with open(exports, encoding="utf-8") as f:
        engine = set(re.findall(r"([A-Za-z_]\w*)\s*;", f.read()))
    libraries = [runtime] if runtime else []
    listing = run(*loader, "--list", module) if loader else run("ldd", module)
    for line in listing.splitlines():
        m = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if m:
            libraries.append(m.group(1))
    provided = set()
    for library in libraries:
        for sym in run("nm", "-D", "--defined-only", library).splitlines():
            parts = sym.split()
            if len(parts) >= 3:
                provided.add(parts[2].split("@", 1)[0])
    missing = []
    for line in run("nm", "-D", "--undefined-only", module).splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0].lower() in ("w", "v"):
            continue
        name = parts[-1].split("@", 1)[0]
        if name in engine or name in provided:
            continue
        missing.append(name)
    if missing:
        for name in sorted(missing):
            print("%s: undefined symbol %s (neither the engine's nor a library's it depends on)" % (module, name),
                  file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    args = sys.argv[1:]
    runtime = None
    if args[:1] == ["--runtime"]:
        runtime, args = args[1], args[2:]
    sys.exit(main(args[0], args[1], args[2:], runtime))
