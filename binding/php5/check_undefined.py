#!/usr/bin/env python3
"""Fails when a PHP 5 extension module needs a symbol that neither the PHP 5
engine nor a system library provides.

    check_undefined.py EXPORTS_LIST MODULE

The engine's symbols are the names of EXPORTS_LIST (the engine's export
list); symbols bound to a versioned system library (name@VERSION), the
sanitizer runtimes and the toolchain's weak hooks are fine.  Anything else
would fail when the engine loads the module, or on the first call into it.
"""
import re
import subprocess
import sys

ALLOWED = re.compile(r"^(__asan_|__ubsan_|__sanitizer_|__lsan_|__tsan_|_ITM_|__gmon_start__$|__cxa_finalize$)")


def main(exports, module):
    with open(exports, encoding="utf-8") as f:
        engine = set(re.findall(r"([A-Za-z_]\w*)\s*;", f.read()))
    out = subprocess.run(["nm", "-D", "--undefined-only", module], check=True, capture_output=True,
                         text=True).stdout
    missing = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name = parts[-1]
        if "@" in name or name in engine or ALLOWED.match(name):
            continue
        missing.append(name)
    if missing:
        for name in sorted(missing):
            print("%s: undefined symbol %s (not the engine's, not a system library's)" % (module, name),
                  file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
