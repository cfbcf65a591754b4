#!/usr/bin/env python3
"""Which rules of each scanner a corpus reaches.

    scripts/rule-report.py [--build build/asan] [--corpus tests/fuzz/corpus]
                           [--verbose] [--update] [fuzzer ...]

Replays each fuzzer's corpus (<corpus>/<fuzzer>/) through its rule-coverage
harness (<build>/rules_<name>, made by a fuzz build beside fuzz_<name>;
scripts/test.sh's is build/asan), and prints per scanner how many of its
rules fired and every rule that never did (with --verbose every rule and
how often it fired).

The record tests/fuzz/rules.txt holds, per scanner, the rules that the
seeds reach, keyed by each rule's pattern as written in the .l file, so
that it does not change with lines added or moved elsewhere.  The check
fails when
  - a rule is not reached: one the record holds (a seed lost its meaning
    after a rule changed) or a new one (it needs a seed), unless the record
    lists it as unreachable (no input makes it act; the reason beside it);
  - the record and the scanner differ: a recorded rule the scanner no
    longer has, a reached rule the record lacks or lists as unreachable.
After adding seeds for changed rules, --update writes the record anew from
the rules reached (a rule that no seed reaches stays a problem).

The reply fuzzers (fuzz_reply_*) read through many scanners and the code
behind them; for them the record tests/fuzz/reached.txt names the readers
("<source> <function>") that their seeds must reach.  Their seeds are
replayed through the fuzzer itself (-runs=0 -print_coverage=1), and every
reader listed must be among the functions covered.

Exit status: 0 all reached and recorded, 1 not, 2 a harness could not run.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import flex_rules  # noqa: E402

RECORD_HEAD = """\
# The rules of each scanner that the seeds (tests/fuzz/corpus/<fuzzer>/)
# reach, keyed by the rule's pattern as the .l file writes it ("#2" behind a
# pattern that an earlier rule of the scanner has too).  Checked by
# scripts/rule-report.py in the fuzz stage; written by its --update, which
# keeps the sections "[<scanner> unreachable]": rules that no input can
# make act, each below the comment that says why (written by hand).
"""


class Record:
    def __init__(self, path):
        self.reached = {}  # scanner -> set of keys
        self.unreachable = {}  # scanner -> {key: [comment lines]}, in order
        if os.path.exists(path):
            self._read(path)

    def _read(self, path):
        section = None
        comments = []
        with open(path, encoding='utf-8', errors='surrogateescape') as f:
            for line in f:
                line = line.rstrip('\n')
                if line.startswith('#'):
                    comments.append(line)
                    continue
                if not line:
                    comments = []
                elif line.startswith('[') and line.endswith(']'):
                    name = line[1:-1]
                    if name.endswith(' unreachable'):
                        section = self.unreachable.setdefault(name[:-len(' unreachable')], {})
                    else:
                        section = self.reached.setdefault(name, set())
                elif isinstance(section, dict):
                    section[line] = comments
                elif section is not None:
                    section.add(line)
                comments = []

    def write(self, path):
        with open(path, 'w', encoding='utf-8', errors='surrogateescape') as f:
            f.write(RECORD_HEAD)
            for name in sorted(set(self.reached) | set(self.unreachable)):
                f.write('\n[%s]\n' % name)
                for key in self.reached.get(name, []):
                    f.write(key + '\n')
                if self.unreachable.get(name):
                    f.write('\n[%s unreachable]\n' % name)
                    for key, comments in self.unreachable[name].items():
                        f.write(''.join(c + '\n' for c in comments) + key + '\n')


def replay(harness, corpus):
    """(scanner source, inputs, [count per rule]) of one harness run."""
    run = subprocess.run([harness, corpus], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         universal_newlines=True)
    if run.returncode != 0:
        raise RuntimeError('%s failed (%d):\n%s' % (harness, run.returncode, run.stderr[-3000:]))
    source, inputs, counts = None, 0, []
    for line in run.stdout.splitlines():
        words = line.split()
        if words[0] == 'scanner':
            source = words[1]
        elif words[0] == 'inputs':
            inputs = int(words[1])
        elif words[0] == 'rule':
            counts.append(int(words[2]))
    return source, inputs, counts


def read_reach(path):
    """{fuzzer: [(source, function)]} of the record of the reply fuzzers."""
    reach, section = {}, None
    if not os.path.exists(path):
        return reach
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            if line.startswith('[') and line.endswith(']'):
                section = reach.setdefault(line[1:-1], [])
            elif section is not None:
                source, function = line.split(None, 1)
                section.append((source, function))
    return reach


def function_name(text):
    """The bare name of a function as libFuzzer prints it: no namespace of
    its own file, return type, arguments or template arguments."""
    text = text.replace('(anonymous namespace)::', '')
    text = text.split('(', 1)[0].split('<', 1)[0]
    return text.split()[-1] if text.split() else text


def covered(fuzzer, corpus):
    """The (source, function) pairs that the corpus covers in the fuzzer."""
    run = subprocess.run([fuzzer, '-runs=0', '-print_coverage=1', corpus], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, universal_newlines=True, errors='replace')
    if run.returncode != 0:
        raise RuntimeError('%s failed (%d):\n%s' % (fuzzer, run.returncode, run.stdout[-3000:]))
    found = set()
    for line in run.stdout.splitlines():
        if not line.startswith('COVERED_FUNC:'):
            continue
        words = line.split()
        # COVERED_FUNC: hits: N edges: a/b <name ...> <file>:<line>
        where = words[-1].rsplit(':', 1)[0]
        source = os.path.relpath(os.path.normpath(where), ROOT)
        found.add((source, function_name(' '.join(words[5:-1]))))
    return found


def same_source(found, recorded):
    """Whether a covered source is the recorded one.  Objects from the shared
    compiler cache may name the checkout that first compiled them, so a path
    is taken as the recorded one when it ends in it."""
    return found == recorded or found.endswith(os.sep + recorded)


def check_reach(build, corpus, record, wanted):
    """Problems of the reply fuzzers: readers their seeds do not reach.  The
    fuzzers replay their seeds side by side (symbolizing the coverage is
    most of the time)."""
    problems = 0
    reach = {f: r for f, r in read_reach(record).items() if not wanted or f in wanted}
    built = {f: os.path.join(build, f) for f in reach if os.access(os.path.join(build, f), os.X_OK)}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        runs = {f: pool.submit(covered, b, os.path.join(corpus, f)) for f, b in built.items()}
        found = {f: run.result() for f, run in runs.items()}
    for fuzzer, readers in sorted(reach.items()):
        if fuzzer not in found:
            print('%s: not built' % fuzzer)
            problems += 1
            continue
        missing = [(s, f) for s, f in readers
                   if not any(same_source(src, s) and (name == f or name.endswith('::' + f))
                              for src, name in found[fuzzer])]
        print('%-24s %3d of %3d readers reached' % (fuzzer, len(readers) - len(missing), len(readers)))
        for source, function in missing:
            print('    NEVER REACHED: %s %s' % (source, function))
        problems += len(missing)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'asan'))
    ap.add_argument('--corpus', default=os.path.join(ROOT, 'tests', 'fuzz', 'corpus'))
    ap.add_argument('--record', default=os.path.join(ROOT, 'tests', 'fuzz', 'rules.txt'))
    ap.add_argument('--reach', default=os.path.join(ROOT, 'tests', 'fuzz', 'reached.txt'),
                    help='the readers the reply fuzzers must reach')
    ap.add_argument('--verbose', action='store_true', help='every rule and how often it fired')
    ap.add_argument('--update', action='store_true', help='write the record from the rules reached')
    ap.add_argument('fuzzers', nargs='*', help='fuzz_<name> (default: every harness of the build)')
    args = ap.parse_args()

    # A harness stands beside its fuzzer; a test of the same tree may have
    # a name that starts like a harness's.
    def program(name):
        return os.access(os.path.join(args.build, name), os.X_OK)
    replies = [f for f in args.fuzzers if f.startswith('fuzz_reply_')]
    args.fuzzers = [f for f in args.fuzzers if not f.startswith('fuzz_reply_')]
    problems = 0
    if replies or not args.fuzzers:
        try:
            problems += check_reach(args.build, args.corpus, args.reach, replies)
        except (OSError, RuntimeError) as e:
            print(e)
            return 2
    if replies and not args.fuzzers:
        return 1 if problems else 0
    fuzzers = args.fuzzers or sorted('fuzz_' + f[len('rules_'):] for f in os.listdir(args.build)
                                     if f.startswith('rules_') and program(f) and program('fuzz_' + f[len('rules_'):]))
    if not fuzzers:
        print('no rule-coverage harness in %s' % args.build)
        return 2
    record = Record(args.record)
    for fuzzer in fuzzers:
        harness = os.path.join(args.build, 'rules_' + fuzzer[len('fuzz_'):])
        corpus = os.path.join(args.corpus, fuzzer)
        if not os.path.isdir(corpus):
            print('%s: no corpus %s' % (fuzzer, corpus))
            problems += 1
            continue
        try:
            source, inputs, counts = replay(harness, corpus)
        except (OSError, RuntimeError) as e:
            print('%s: %s' % (fuzzer, e))
            return 2
        scanner = flex_rules.Scanner(os.path.join(ROOT, source))
        keys = scanner.keys()
        if len(keys) != len(counts):
            print('%s: %s has %d rules, the harness counted %d' % (fuzzer, source, len(keys), len(counts)))
            return 2
        name = os.path.splitext(os.path.basename(source))[0]
        known = record.reached.get(name, set())
        dead = record.unreachable.get(name, {})
        reached = [key for (_, key), n in zip(keys, counts) if n]
        print('%-24s %-28s %4d inputs  %3d of %3d rules reached%s' %
              (fuzzer, source, inputs, len(reached), len(keys),
               ' (%d unreachable)' % len(dead) if dead else ''))
        for (line, key), n in zip(keys, counts):
            if n == 0 and key in dead:
                print('    unreachable: line %d  %s' % (line, key))
            elif n == 0:
                why = 'reached before' if key in known else 'new, needs a seed'
                print('    NEVER REACHED (%s): line %d  %s' % (why, line, key))
                problems += 1
            elif key in dead and not args.update:
                print('    recorded as unreachable, yet reached: line %d  %s' % (line, key))
                problems += 1
            elif args.verbose:
                print('    %8d  line %d  %s' % (n, line, key))
            elif key not in known and not args.update:
                print('    reached, not in the record: line %d  %s' % (line, key))
                problems += 1
        rules = {key for _, key in keys}
        for key in sorted((known | set(dead)) - rules):
            if not args.update:
                print('    in the record, no longer a rule of the scanner: %s' % key)
                problems += 1
        if args.update:
            record.reached[name] = reached
            record.unreachable[name] = {key: c for key, c in dead.items() if key in rules and key not in reached}
    if args.update:
        record.write(args.record)
        print('record written: %s' % os.path.relpath(args.record, ROOT))
    if problems:
        print('rule coverage: %d problem(s); after adding seeds for changed rules, '
              'scripts/rule-report.py --update writes the record anew' % problems)
        return 1
    print('rule coverage: every rule that can act is reached, as recorded')
    return 0


if __name__ == '__main__':
    sys.exit(main())
