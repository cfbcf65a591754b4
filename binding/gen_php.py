#!/usr/bin/env python3
"""Writes the PHP wrappers of tavrix from the public headers.

Every function declared on one line that starts with `TVX_PHP TVX_API` becomes
a PHP function of the same name in lower case.  The output uses only the
macros of binding/common/wrap_contract.h, so every engine binding compiles the
same file.

    gen_php.py generate --types types.txt --out tavrix_wrappers.inc
                        --names php_functions.txt HEADER_DIR...
    gen_php.py check --names php_functions.txt --module ext.so [--count N] HEADER_DIR...

`generate` fails (exit 1, naming the function) on a C type it does not know.
`check` compares the function list with the headers and with the functions
that the built module defines, and prints how many PHP functions it has;
with --count it fails unless that is N (the two flag functions included).
"""

import argparse
import os
import re
import subprocess
import sys

MAX_ARITY = 9
FLAG_FUNCTIONS = ("swig_tavrix_alter_newobject", "swig_tavrix_get_newobject")
# The destroy functions whose record parameter is untyped (void *): each
# accepts only a record of the type its name says.
UNTYPED_DESTROY = {
    "listener_destroy": "listener",
    "udplistener_destroy": "udplistener",
    "ssl_control_destroy": "ssl_control",
    "hostname_resolver_destroy": "hostname_resolver",
    "account_class_destroy": "account_class",
    "access_control_destroy": "access_control",
}

DECL = re.compile(r"^\s*TVX_PHP\s+TVX_API\s+(?P<ret>[^()]*?)\b(?P<name>[A-Za-z_]\w*)\s*\((?P<params>[^()]*)\)\s*;\s*$")
KEYWORDS = {"const", "struct", "int", "long", "double", "char", "void", "unsigned", "signed", "short", "float"}


class GenError(Exception):
    pass


class Kind:
    """A C type as the wrappers see it."""

    def __init__(self, kind, ctype, record=None):
        self.kind = kind      # void int longlong double string record untyped
        self.ctype = ctype    # the type as declared, normalised
        self.record = record  # record type name for record/untyped
        self.name = None      # the parameter's C name (PHP reflection shows it)


class Function:
    def __init__(self, name, ret, params, where):
        self.name = name
        self.ret = ret
        self.params = params
        self.where = where

    @property
    def php_name(self):
        return self.name.lower()


def strip_comments(line):
    line = re.sub(r"/\*.*?\*/", " ", line)
    return line.split("//", 1)[0]


def tokens_of(text):
    return text.replace("*", " * ").split()


def classify(tokens, types, func, what, allow_void=False):
    """Maps the tokens of a type (without a parameter name) to a Kind."""
    stars = tokens.count("*")
    if stars and tokens[-stars:] != ["*"] * stars:
        raise GenError("function %s: %s: unsupported type '%s'" % (func, what, " ".join(tokens)))
    base = tokens[:len(tokens) - stars]
    ctype = " ".join(base) + (" " + "*" * stars if stars else "")
    if stars == 0:
        if base == ["void"] and allow_void:
            return Kind("void", "void")
        if base == ["int"]:
            return Kind("int", "int")
        if base == ["long", "long"]:
            return Kind("longlong", "long long")
        if base == ["double"]:
            return Kind("double", "double")
    elif stars == 1:
        if base in (["char"], ["const", "char"]):
            return Kind("string", ctype)
        if base == ["void"]:
            return Kind("untyped", "void *")
        rest = base[1:] if base and base[0] == "const" else base
        if rest and rest[0] == "struct":
            rest = rest[1:]
        if len(rest) == 1 and rest[0] not in KEYWORDS and re.match(r"^[A-Za-z_]\w*$", rest[0]):
            if rest[0] not in types:
                raise GenError("function %s: %s: record type '%s' is not in types.txt" % (func, what, rest[0]))
            return Kind("record", ctype, rest[0])
    raise GenError("function %s: %s: unsupported type '%s'" % (func, what, " ".join(tokens)))


def parse_param(text, types, func, pos):
    toks = tokens_of(text)
    if not toks:
        raise GenError("function %s: argument %d is empty" % (func, pos))
    # Take the parameter's name off when there is one ("int ssl", "session *s").
    name = None
    if (len(toks) >= 2 and toks[-1] not in KEYWORDS and re.match(r"^[A-Za-z_]\w*$", toks[-1])
            and toks[:-1] not in (["struct"], ["const"], ["const", "struct"])):
        name = toks[-1]
        toks = toks[:-1]
    kind = classify(toks, types, func, "argument %d" % pos)
    kind.name = name if name and name != "this" else "arg%d" % pos
    return kind


def parse_headers(dirs, types):
    """All PHP functions of the headers in `dirs`: (functions, headers used)."""
    functions, headers, seen, php_seen = [], [], {}, {}
    for d in dirs:
        if not os.path.isdir(d):
            continue
        for fname in sorted(os.listdir(d)):
            if not fname.endswith(".h"):
                continue
            path = os.path.join(d, fname)
            used = False
            with open(path, encoding="utf-8") as f:
                for lineno, raw in enumerate(f, 1):
                    if "TVX_PHP" not in raw or raw.lstrip().startswith(("#", "*", "/*", "//")):
                        continue
                    line = strip_comments(raw.rstrip("\n"))
                    if not line.strip().startswith("TVX_PHP"):
                        continue
                    where = "%s:%d" % (path, lineno)
                    m = DECL.match(line)
                    if not m:
                        raise GenError("%s: a TVX_PHP declaration must stand on one line as "
                                       "'TVX_PHP TVX_API <type> <name>(<args>);'" % where)
                    name = m.group("name")
                    try:
                        ret = classify(tokens_of(m.group("ret")), types, name, "result", allow_void=True)
                        if ret.kind == "untyped":
                            raise GenError("function %s: result: unsupported type 'void *'" % name)
                        ptext = m.group("params").strip()
                        params = []
                        if ptext and ptext != "void":
                            for i, p in enumerate(ptext.split(","), 1):
                                params.append(parse_param(p, types, name, i))
                        for i, p in enumerate(params, 1):
                            if p.kind == "untyped":
                                if name not in UNTYPED_DESTROY or len(params) != 1:
                                    raise GenError("function %s: argument %d: unsupported type 'void *' "
                                                   "(only the untyped destroy functions take one)" % (name, i))
                                own = UNTYPED_DESTROY[name]
                                if own not in types:
                                    raise GenError("function %s: record type '%s' is not in types.txt" % (name, own))
                                p.record = own
                        if len(params) > MAX_ARITY:
                            raise GenError("function %s: %d arguments, at most %d" % (name, len(params), MAX_ARITY))
                    except GenError as e:
                        raise GenError("%s: %s" % (where, e))
                    if name in seen:
                        raise GenError("%s: function %s is declared again (first at %s)" % (where, name, seen[name]))
                    if name.lower() in php_seen or name.lower() in FLAG_FUNCTIONS:
                        raise GenError("%s: PHP name %s is taken (by %s)" %
                                       (where, name.lower(), php_seen.get(name.lower(), "a flag function")))
                    seen[name] = where
                    php_seen[name.lower()] = name
                    functions.append(Function(name, ret, params, where))
                    used = True
            if used:
                headers.append("tavrix/" + fname)
    return functions, headers


def read_types(path):
    with open(path, encoding="utf-8") as f:
        names = [l.strip() for l in f if l.strip()]
    if names != sorted(names, key=lambda s: s.encode()):
        raise GenError("%s: the type names are not in byte order" % path)
    if len(set(names)) != len(names):
        raise GenError("%s: a type name occurs twice" % path)
    for n in names:
        if not n.startswith("_p_"):
            raise GenError("%s: type name %s does not start with _p_" % (path, n))
    return {n[3:]: i for i, n in enumerate(names)}


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def type_error(func, pos, expected):
    return c_string("Type error in argument %d of %s. Expected SWIGTYPE_p_%s" % (pos, func, expected))


CTYPES = {"int": "int", "longlong": "long long", "double": "double", "string": "const char *",
          "record": "void *", "untyped": "void *"}


def declare(ctype, name):
    return "    %s%s%s;" % (ctype, "" if ctype.endswith("*") else " ", name)


def locals_of(fn):
    """The typed locals of a wrapper: one per argument, then the result."""
    out = [declare(CTYPES[p.kind], "a%d" % i) for i, p in enumerate(fn.params, 1)]
    if fn.ret.kind != "void":
        out.append(declare(CTYPES[fn.ret.kind], "r"))
    return out


def call_arg(p, i):
    """Local a<i> as the library function takes argument i."""
    if p.kind == "record":
        return "(%s)a%d" % (p.ctype, i)
    if p.kind == "string" and not p.ctype.startswith("const"):
        return "(char *)a%d" % i
    return "a%d" % i


def call_and_return(fn, types, release):
    """The library call, then (with `release`) TVX_W_RELEASE, then the result."""
    call = "%s(%s)" % (fn.name, ", ".join(call_arg(p, i) for i, p in enumerate(fn.params, 1)))
    if fn.ret.kind == "void":
        out = ["    %s;" % call]
    elif fn.ret.kind == "record":
        out = ["    r = (void *)%s;" % call]
    else:
        out = ["    r = %s;" % call]
    if release:
        out.append("    TVX_W_RELEASE();")
    ret = {"void": "TVX_W_RETURN_VOID();", "int": "TVX_W_RETURN_INT(r);", "longlong": "TVX_W_RETURN_LONGLONG(r);",
           "double": "TVX_W_RETURN_DOUBLE(r);", "string": "TVX_W_RETURN_STRING(r);"}
    if fn.ret.kind == "record":
        out.append("    TVX_W_RETURN_RECORD(r, %d);" % types[fn.ret.record])
    else:
        out.append("    " + ret[fn.ret.kind])
    return out


def wrapper(fn, types):
    out = ["TVX_W_FUNCTION(%s)" % fn.name, "{"] + locals_of(fn)
    out.append("    TVX_W_BEGIN(%d);" % len(fn.params))
    for i, p in enumerate(fn.params, 1):
        j = i - 1
        if p.kind in ("int", "longlong", "double", "string"):
            out.append("    TVX_W_%s(%d, a%d, %s);" % (p.kind.upper(), j, i, c_string(p.name)))
        elif p.kind == "record":
            out.append("    TVX_W_RECORD(%d, a%d, %d, %s, %s);" % (j, i, types[p.record], c_string(p.record),
                                                                 type_error(fn.name, i, p.record)))
        elif p.kind == "untyped":
            out.append("    TVX_W_ANY_RECORD(%d, a%d, %d, %s, %s);" % (j, i, types[p.record], c_string(p.record),
                                                                     type_error(fn.name, i, "p_void")))
    out += call_and_return(fn, types, True)
    out.append("}")
    return "\n".join(out) + "\n"


def fast_wrapper(fn, types):
    """The wrapper's fast path: the same call when every argument is taken as
    it stands; anything else goes to the full wrapper, which starts over."""
    out = ["TVX_W_FAST_FUNCTION(%s)" % fn.name, "{"] + locals_of(fn)
    out.append("    TVX_W_FAST_BEGIN(%s, %d);" % (fn.name, len(fn.params)))
    for i, p in enumerate(fn.params, 1):
        if p.kind == "record":
            out.append("    TVX_W_FAST_RECORD(%s, %d, a%d, %d);" % (fn.name, i - 1, i, types[p.record]))
        elif p.kind == "untyped":
            out.append("    TVX_W_FAST_ANY_RECORD(%s, %d, a%d, %d);" % (fn.name, i - 1, i, types[p.record]))
        else:
            out.append("    TVX_W_FAST_%s(%s, %d, a%d);" % (p.kind.upper(), fn.name, i - 1, i))
    out += call_and_return(fn, types, False)
    out.append("}")
    return "\n".join(out) + "\n"


def render(functions, headers, types):
    out = ["/* Written by binding/gen_php.py from the public headers; do not edit. */",
           '#include "tavrix/alive.h"']
    out += ['#include "%s"' % h for h in headers]
    out += ["", "#define TVX_WRAP_COUNT %d" % len(functions), ""]
    for fn in functions:
        out.append(wrapper(fn, types))
    out.append("#ifdef TVX_W_FAST_FUNCTION")
    for fn in functions:
        out.append(fast_wrapper(fn, types))
    out.append("#endif")
    for fn in functions:
        out.append("TVX_W_ARGINFO_BEGIN(%s, %d)" % (fn.name, len(fn.params)))
        for p in fn.params:
            out.append("TVX_W_ARGINFO_ARG(%s)" % p.name)
        out.append("TVX_W_ARGINFO_END()")
    out.append("")
    out.append("TVX_W_TABLE_BEGIN")
    for fn in functions:
        out.append("TVX_W_ENTRY(%s, %s, %d)" % (c_string(fn.php_name), fn.name, len(fn.params)))
    out.append("TVX_W_TABLE_END")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def names_text(functions):
    return "".join("%s %s %d\n" % (f.php_name, f.name, len(f.params)) for f in functions)


def cmd_generate(a):
    types = read_types(a.types)
    functions, headers = parse_headers(a.dirs, types)
    write_if_changed(a.out, render(functions, headers, types))
    write_if_changed(a.names, names_text(functions))


def defined_functions(module):
    try:
        res = subprocess.run(["nm", "-D", "--defined-only", module], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as e:
        raise GenError("cannot list the symbols of %s: %s" % (module, e))
    names = set()
    for line in res.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in ("T", "W", "i"):
            names.add(parts[2].split("@", 1)[0])
    return names


INTERNAL = re.compile(r"^\s*TVX_INTERNAL\b[^(]*?\b(?P<name>[A-Za-z_]\w*)\s*\(")


def internal_names(dirs):
    """The helpers the public headers declare TVX_INTERNAL: never exported."""
    names = set()
    for d in dirs:
        if not os.path.isdir(d):
            continue
        for fname in sorted(os.listdir(d)):
            if fname.endswith(".h"):
                with open(os.path.join(d, fname), encoding="utf-8") as f:
                    for line in f:
                        m = INTERNAL.match(line)
                        if m:
                            names.add(m.group("name"))
    return names


def cmd_check(a):
    with open(a.names, encoding="utf-8") as f:
        listed = [l.split() for l in f if l.strip()]
    types = read_types(a.types)
    functions, _ = parse_headers(a.dirs, types)
    declared = [[f.php_name, f.name, str(len(f.params))] for f in functions]
    problems = []
    if listed != declared:
        lset = {tuple(x) for x in listed}
        dset = {tuple(x) for x in declared}
        for x in sorted(dset - lset):
            problems.append("declared but not in the PHP function table: %s" % x[1])
        for x in sorted(lset - dset):
            problems.append("in the PHP function table but not declared: %s" % x[1])
        if not problems:
            problems.append("the PHP function table is not in header order")
    exported = defined_functions(a.module)
    for php_name, name, _ in listed:
        if name not in exported:
            problems.append("the extension does not define %s (PHP function %s)" % (name, php_name))
    if "get_module" not in exported:
        problems.append("the extension does not export get_module")
    for name in sorted(internal_names(a.dirs) & exported):
        problems.append("the extension exports the internal helper %s" % name)
    total = len(listed) + len(FLAG_FUNCTIONS)
    if a.count is not None and total != a.count:
        problems.append("%d PHP functions, %d %s than the interface's %d" %
                        (total, abs(total - a.count), "more" if total > a.count else "fewer", a.count))
    if problems:
        for p in problems:
            print("tavrix: %s: %s" % (os.path.basename(a.module), p), file=sys.stderr)
        return 1
    print("tavrix: %d PHP functions" % total)
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--types", required=True)
    g.add_argument("--out", required=True)
    g.add_argument("--names", required=True)
    g.add_argument("dirs", nargs="+")
    c = sub.add_parser("check")
    c.add_argument("--types", required=True)
    c.add_argument("--names", required=True)
    c.add_argument("--module", required=True)
    c.add_argument("--count", type=int, help="the number of PHP functions the module must have")
    c.add_argument("dirs", nargs="+")
    a = ap.parse_args(argv)
    try:
        if a.cmd == "generate":
            cmd_generate(a)
            return 0
        return cmd_check(a)
    except GenError as e:
        print("gen_php: error: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
