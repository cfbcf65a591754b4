#!/usr/bin/env python3
"""The PHP wrapper generator (binding/gen_php.py) on small header sets."""

import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GEN = os.path.join(ROOT, "binding", "gen_php.py")
TYPES = os.path.join(ROOT, "binding", "common", "types.txt")

_spec = importlib.util.spec_from_file_location("gen_php", GEN)
gen_php = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_php)


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def type_index(name):
    with open(TYPES) as f:
        return [l.strip() for l in f if l.strip()].index("_p_" + name)


class Generator(unittest.TestCase):
    def run_gen(self, *headers):
        """Writes the headers (file name -> text), runs the generator; returns
        (exit status, stderr, wrappers, function list)."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        inc = os.path.join(tmp.name, "tavrix")
        os.makedirs(inc)
        for i, text in enumerate(headers):
            with open(os.path.join(inc, "h%d.h" % i), "w") as f:
                f.write(text)
        out = os.path.join(tmp.name, "w.inc")
        names = os.path.join(tmp.name, "names.txt")
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = gen_php.main(["generate", "--types", TYPES, "--out", out, "--names", names,
                               inc, os.path.join(tmp.name, "missing")])
        return rc, err.getvalue(), read(out), read(names)

    def test_argument_and_result_kinds(self):
        rc, err, w, names = self.run_gen(
            "/* Functions that are also PHP functions carry TVX_PHP in front of TVX_API. */\n"
            "#define TVX_PHP\n"
            "TVX_API int not_for_php(session *s);\n"
            "TVX_PHP TVX_API session *session_open(int ssl, const char *ip, int port, const char *u, const char *p);\n"
            "TVX_PHP TVX_API void session_close(struct session *);\n"
            "TVX_PHP TVX_API const char *session_lastErr(session*s);  /* trailing comment */\n"
            "TVX_PHP TVX_API long long big_get(const domain *d, long long v, double x, char *t);\n"
            "TVX_PHP TVX_API double ratio(void);\n"
            "TVX_PHP TVX_API int listener_destroy(void *p);\n")
        self.assertEqual(rc, 0, err)
        s, d, l = type_index("session"), type_index("domain"), type_index("listener")
        self.assertEqual(names, "session_open session_open 5\nsession_close session_close 1\n"
                                "session_lasterr session_lastErr 1\nbig_get big_get 4\nratio ratio 0\n"
                                "listener_destroy listener_destroy 1\n")
        self.assertNotIn("not_for_php", w)
        self.assertIn('#include "tavrix/h0.h"', w)
        self.assertIn("#define TVX_WRAP_COUNT 6", w)
        for needle in [
            # session_open: conversions left to right, a record result
            '    TVX_W_INT(0, a1, "ssl");\n    TVX_W_STRING(1, a2, "ip");\n    TVX_W_INT(2, a3, "port");\n'
            '    TVX_W_STRING(3, a4, "u");\n    TVX_W_STRING(4, a5, "p");\n'
            "    r = (void *)session_open(a1, a2, a3, a4, a5);\n    TVX_W_RELEASE();\n"
            "    TVX_W_RETURN_RECORD(r, %d);\n" % s,
            # the type error names the library's spelling, counted from 1
            'TVX_W_RECORD(0, a1, %d, "session", "Type error in argument 1 of session_lastErr. '
            'Expected SWIGTYPE_p_session");' % s,
            "    session_close((struct session *)a1);\n    TVX_W_RELEASE();\n    TVX_W_RETURN_VOID();\n",
            "    TVX_W_RETURN_STRING(r);\n",
            'TVX_W_RECORD(0, a1, %d, "domain", "Type error in argument 1 of big_get. Expected SWIGTYPE_p_domain");' % d,
            '    TVX_W_LONGLONG(1, a2, "v");\n    TVX_W_DOUBLE(2, a3, "x");\n    TVX_W_STRING(3, a4, "t");\n'
            "    r = big_get((const domain *)a1, a2, a3, (char *)a4);\n",
            "    TVX_W_RETURN_LONGLONG(r);\n",
            "    TVX_W_BEGIN(0);\n    r = ratio();\n    TVX_W_RELEASE();\n    TVX_W_RETURN_DOUBLE(r);\n",
            # the untyped destroy function: its own type, the p_void text
            'TVX_W_ANY_RECORD(0, a1, %d, "listener", "Type error in argument 1 of listener_destroy. '
            'Expected SWIGTYPE_p_p_void");\n    r = listener_destroy(a1);' % l,
            'TVX_W_ENTRY("session_lasterr", session_lastErr, 1)',
            # reflection names: the C names; a parameter without one is argN
            "TVX_W_ARGINFO_BEGIN(session_open, 5)\nTVX_W_ARGINFO_ARG(ssl)\nTVX_W_ARGINFO_ARG(ip)\n"
            "TVX_W_ARGINFO_ARG(port)\nTVX_W_ARGINFO_ARG(u)\nTVX_W_ARGINFO_ARG(p)\nTVX_W_ARGINFO_END()\n",
            "TVX_W_ARGINFO_BEGIN(session_close, 1)\nTVX_W_ARGINFO_ARG(arg1)\nTVX_W_ARGINFO_END()\n",
            "TVX_W_ARGINFO_BEGIN(ratio, 0)\nTVX_W_ARGINFO_END()\n",
        ]:
            self.assertIn(needle, w)
        self.assertTrue(w.rstrip().endswith("TVX_W_TABLE_END"))

    def test_fast_wrappers_after_the_wrappers(self):
        rc, err, w, names = self.run_gen(
            "TVX_PHP TVX_API long long big_get(const domain *d, long long v, double x, char *t, int n);\n"
            "TVX_PHP TVX_API session *session_open(int ssl, const char *ip);\n"
            "TVX_PHP TVX_API void listener_destroy(void *p);\n")
        self.assertEqual(rc, 0, err)
        s, d, l = type_index("session"), type_index("domain"), type_index("listener")
        fast = w[w.index("#ifdef TVX_W_FAST_FUNCTION\n"):w.index("#endif\n")]
        # one fast wrapper per function, in header order, behind every wrapper
        self.assertNotIn("TVX_W_FUNCTION", fast)
        self.assertNotIn("TVX_W_FAST", w[:w.index("#ifdef TVX_W_FAST_FUNCTION")] + w[w.index("#endif\n"):])
        self.assertEqual(fast.count("TVX_W_FAST_FUNCTION("), 3)
        self.assertLess(fast.index("(big_get)"), fast.index("(session_open)"))
        self.assertLess(fast.index("(session_open)"), fast.index("(listener_destroy)"))
        for needle in [
            "TVX_W_FAST_FUNCTION(big_get)\n{\n    void *a1;\n    long long a2;\n    double a3;\n"
            "    const char *a4;\n    int a5;\n    long long r;\n    TVX_W_FAST_BEGIN(big_get, 5);\n"
            "    TVX_W_FAST_RECORD(big_get, 0, a1, %d);\n    TVX_W_FAST_LONGLONG(big_get, 1, a2);\n"
            "    TVX_W_FAST_DOUBLE(big_get, 2, a3);\n    TVX_W_FAST_STRING(big_get, 3, a4);\n"
            "    TVX_W_FAST_INT(big_get, 4, a5);\n"
            "    r = big_get((const domain *)a1, a2, a3, (char *)a4, a5);\n    TVX_W_RETURN_LONGLONG(r);\n}\n" % d,
            "    r = (void *)session_open(a1, a2);\n    TVX_W_RETURN_RECORD(r, %d);\n}\n" % s,
            "    TVX_W_FAST_ANY_RECORD(listener_destroy, 0, a1, %d);\n    listener_destroy(a1);\n"
            "    TVX_W_RETURN_VOID();\n}\n" % l,
        ]:
            self.assertIn(needle, fast)

    def test_refusals_name_the_function(self):
        cases = [
            ("TVX_PHP TVX_API int f(unsigned x);", "function f: argument 1: unsupported type 'unsigned'"),
            ("TVX_PHP TVX_API char g(int x);", "function g: result: unsupported type 'char'"),
            ("TVX_PHP TVX_API int h(float x);", "function h: argument 1: unsupported type 'float'"),
            ("TVX_PHP TVX_API int i(session **x);", "function i: argument 1: unsupported type 'session * *'"),
            ("TVX_PHP TVX_API int j(session s);", "function j: argument 1: unsupported type 'session'"),
            ("TVX_PHP TVX_API int k(int (*cb)(int));", "a TVX_PHP declaration must stand on one line"),
            ("TVX_PHP TVX_API nosuchrecord *l(void);", "function l: result: record type 'nosuchrecord' is not in types.txt"),
            ("TVX_PHP TVX_API int m(void *p);", "function m: argument 1: unsupported type 'void *'"),
            ("TVX_PHP TVX_API void *n(session *s);", "function n: result: unsupported type 'void *'"),
            ("TVX_PHP TVX_API int o(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j);",
             "function o: 10 arguments, at most 9"),
            ("TVX_PHP TVX_API int p(int a,\n    int b);", "a TVX_PHP declaration must stand on one line"),
            ("TVX_PHP TVX_API int dup(int a);\nTVX_PHP TVX_API int dup(int a);", "function dup is declared again"),
            ("TVX_PHP TVX_API int Same(int a);\nTVX_PHP TVX_API int same(int a);", "PHP name same is taken"),
            ("TVX_PHP TVX_API int swig_tavrix_get_newobject(int a);", "PHP name swig_tavrix_get_newobject is taken"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                rc, err, w, names = self.run_gen(text + "\n")
                self.assertEqual(rc, 1)
                self.assertIn(message, err)
                self.assertIn("h0.h:", err)
                self.assertEqual(w, "")

    def test_headers_in_file_name_order(self):
        rc, err, w, names = self.run_gen("TVX_PHP TVX_API int b_first(void);\n",
                                         "TVX_PHP TVX_API int b_second(int x);\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(names, "b_first b_first 0\nb_second b_second 1\n")


if __name__ == "__main__":
    unittest.main()
