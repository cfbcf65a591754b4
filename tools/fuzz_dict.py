#!/usr/bin/env python3
"""Writes the libFuzzer dictionary of a scanner from its .l file.

    fuzz_dict.py scanner.l [scanner.l ...] out.dict

With several scanners (a fuzzer whose input goes through each of them), the
dictionary holds the entries of all, each once.

The entries: every literal of the scanner's definitions and rules (titles,
heads, status words, keys, prompts), and for every pattern one whole text it
matches, so that a title made of a definition and a literal ({TL}"domains
for the server:"), a head of words between blanks and bars, or a status
line with its prompt is one entry, not pieces that libFuzzer has no reason
to join.  Entries longer than libFuzzer takes (64 bytes) are left out; the
seeds carry those.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flex_rules  # noqa: E402

MAX_ENTRY = 64


def quote(text):
    out = []
    for byte in text.encode('latin-1'):
        c = chr(byte)
        if c in '"\\' or not 32 <= byte < 127:
            out.append('\\x%02X' % byte)
        else:
            out.append(c)
    return '"%s"' % ''.join(out)


def entries(scanner):
    found = []
    patterns = [scanner.definitions[name] for name in scanner.definitions]
    patterns += [pattern for _, pattern in scanner.rules]
    for text in patterns:
        pattern = flex_rules.Pattern(text, scanner.definitions)
        found += pattern.literals()
        found.append(pattern.sample())
    seen = set()
    for text in found:
        if text.strip() and len(text) <= MAX_ENTRY and text not in seen:
            seen.add(text)
            yield text


def main():
    if len(sys.argv) < 3:
        sys.exit('usage: fuzz_dict.py scanner.l [scanner.l ...] out.dict')
    sources, out = sys.argv[1:-1], sys.argv[-1]
    lines = ['# Made from %s by tools/fuzz_dict.py.' % ', '.join(os.path.basename(s) for s in sources)]
    seen = set()
    for source in sources:
        for text in entries(flex_rules.Scanner(source)):
            if text not in seen:
                seen.add(text)
                lines.append(quote(text))
    tmp = out + '.tmp'
    with open(tmp, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, out)


if __name__ == '__main__':
    main()
