#!/usr/bin/env python3
"""The rewrite of flex's generated matcher (tools/flex_walk.py) on small
scanners: it rewrites one that backs up, and fails with a message of its own
for one that calls yymore() or whose automaton never backs up.

    flex_walk_test.py <flex>
"""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WALK = os.path.join(ROOT, "tools", "flex_walk.py")
FLEX = "flex"

HEAD = "%option reentrant noyywrap nounput noinput never-interactive nodefault 8bit\n%option full ecs\n%%\n"
# "abc" backs up to "ab" when the "d" does not follow.
BACKS_UP = '"ab" { return 1; }\n"abcd" { return 2; }\n.|\\n { return 3; }\n'
NEVER_BACKS_UP = '[a-z]+ { return 1; }\n.|\\n { return 2; }\n'
MORE = '"ab" { yymore(); }\n"abcd" { return 2; }\n.|\\n { return 3; }\n'
MORE_NEVER_BACKS_UP = '"ab" { yymore(); }\n[a-z]+ { return 1; }\n.|\\n { return 2; }\n'


class FlexWalk(unittest.TestCase):
    def walk(self, rules, head=HEAD):
        """Generates the scanner and runs the rewrite on it; returns (exit
        status, stderr, input text, output text)."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        src, raw, out = (os.path.join(tmp.name, n) for n in ("s.l", "s.flex.c", "s.c"))
        with open(src, "w") as f:
            f.write(head + rules + "%%\n")
        subprocess.run([FLEX, "-o", raw, src], check=True)
        run = subprocess.run([sys.executable, WALK, raw, out], capture_output=True, text=True)
        with open(raw) as f:
            text = f.read()
        result = ""
        if os.path.exists(out):
            with open(out) as f:
                result = f.read()
        return run.returncode, run.stderr, text, result

    def test_rewrites_a_scanner_that_backs_up(self):
        rc, err, text, out = self.walk(BACKS_UP)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out.count("\n"), text.count("\n"))
        for mark in ("TVX_WALK_LOCALS", "TVX_MATCH_START", "tvx_walk_accept[yy_current_state]",
                     "TVX_STATE_AT_END( yyscanner, yy_bp )", "memmove( dest, source"):
            self.assertIn(mark, out)

    def test_refuses_what_it_cannot_follow(self):
        cases = [
            ("yymore", MORE, "calls yymore()"),
            ("yymore, never backs up", MORE_NEVER_BACKS_UP, "calls yymore()"),
            ("never backs up", NEVER_BACKS_UP, "never backs up"),
        ]
        for name, rules, message in cases:
            with self.subTest(name):
                rc, err, _, out = self.walk(rules)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)
                self.assertNotIn("found 0 times", err)
                self.assertEqual(out, "")

    def test_never_backing_up_is_fine_without_full_tables(self):
        rc, err, _, out = self.walk(NEVER_BACKS_UP, HEAD.replace("%option full ecs\n", ""))
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("TVX_STATE_AT_END( yyscanner, yy_bp )", out)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        FLEX = sys.argv.pop(1)
    unittest.main()
