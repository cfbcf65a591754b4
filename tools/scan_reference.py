#!/usr/bin/env python3
"""The reference form of a reply scanner, for the fuzzers.

    tools/scan_reference.py GENERATED.c OUT.c NAME

Copies the scanner's generated C (made from its .l file) with every name
the scanner defines renamed from NAME to NAME_ref (NAME_lex to
NAME_ref_lex, NAMElex_init to NAME_reflex_init, NAME_yy... to
NAME_ref_yy..., and the wrappers that TVX_SCANNER_DEFINE makes), the
handle type NAME_scanner kept.  Compiled with -DTVX_SCAN_REFERENCE, the copy
acts by the scanner's plain rules where the .l file has a fast path (see
tests/fuzz/README.md), and links beside the scanner itself.
"""

import re
import sys


def main():
    src, out, name = sys.argv[1:4]
    with open(src, encoding='utf-8', errors='surrogateescape') as f:
        text = f.read()
    ident = re.compile(r'\b' + re.escape(name) + r'(_|lex_)(\w*)')

    def rename(m):
        if m.group(1) == '_' and m.group(2) == 'scanner':
            return m.group(0)
        return name + '_ref' + m.group(1) + m.group(2)

    lines = []
    for line in text.split('\n'):
        if line.startswith('#line') or line.startswith('#include'):
            lines.append(line)
            continue
        line = ident.sub(rename, line)
        line = line.replace('TVX_SCANNER_DEFINE(%s,' % name, 'TVX_SCANNER_DEFINE(%s_ref,' % name)
        lines.append(line)
    with open(out, 'w', encoding='utf-8', errors='surrogateescape') as f:
        f.write('\n'.join(lines))


if __name__ == '__main__':
    main()
