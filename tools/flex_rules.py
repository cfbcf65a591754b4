"""Reads the rules of a flex scanner (.l): its definitions, each rule's line
and pattern, and, for a pattern, its literals and one text it matches.

Used by the fuzzers' dictionary generator (tools/fuzz_dict.py) and the
rule-coverage report (scripts/rule-report.py).  Knows the part of flex's
syntax the scanners use: definitions `NAME regex`, rules that start in the
first column (`<SC,...>pattern action`), actions in braces over several
lines, indented comments and code.
"""

import re


class Scanner:
    def __init__(self, path):
        self.path = path
        self.definitions = {}  # name -> regex text
        self.rules = []  # (line number, pattern text), in the file's order
        self._read()

    def _read(self):
        with open(self.path, encoding='utf-8', errors='surrogateescape') as f:
            lines = f.read().split('\n')
        section = 0
        depth = 0  # braces open in an action or a %top block
        code = False  # inside %{ ... %}
        comment = False  # inside a comment that began on an earlier line
        for number, line in enumerate(lines, 1):
            if depth > 0:
                depth += brace_balance(line)
                continue
            if code:
                code = not line.startswith('%}')
                continue
            if comment:
                comment = '*/' not in line
                continue
            if line.startswith('%%'):
                section += 1
                if section == 2:
                    break
                continue
            if line.startswith('%top{'):
                depth = 1 + brace_balance(line[5:])
                continue
            if line.startswith('%{'):
                code = True
                continue
            if not line or line[0] in ' \t/%':
                # blank, comment, indented code, option
                comment = '/*' in line and '*/' not in line[line.index('/*'):] if '/*' in line else False
                continue
            if section == 0:
                m = re.match(r'([A-Za-z_][A-Za-z0-9_-]*)[ \t]+(\S.*)$', line)
                if m:
                    self.definitions[m.group(1)] = pattern_end(m.group(2))[0]
                continue
            pattern, rest = pattern_end(line)
            self.rules.append((number, pattern))
            depth = brace_balance(rest)

    def keys(self):
        """Each rule's key: its pattern as written, "#2", "#3" ... behind a
        pattern that an earlier rule has too.  (line, key) in order."""
        seen = {}
        out = []
        for number, pattern in self.rules:
            seen[pattern] = seen.get(pattern, 0) + 1
            key = pattern if seen[pattern] == 1 else '%s #%d' % (pattern, seen[pattern])
            out.append((number, key))
        return out


def brace_balance(code):
    """Opened minus closed braces of C code, strings and comments aside."""
    balance = 0
    i = 0
    while i < len(code):
        c = code[i]
        if c in '"\'':
            j = i + 1
            while j < len(code) and code[j] != c:
                j += 2 if code[j] == '\\' else 1
            i = j + 1
            continue
        if code.startswith('/*', i):
            end = code.find('*/', i + 2)
            i = len(code) if end < 0 else end + 2
            continue
        if code.startswith('//', i):
            break
        balance += (c == '{') - (c == '}')
        i += 1
    return balance


def pattern_end(line):
    """Splits a rule or definition line after its pattern: flex ends a
    pattern at the first blank outside quotes and brackets."""
    i = 0
    quoted = False
    bracket = False
    while i < len(line):
        c = line[i]
        if c == '\\':
            i += 2
            continue
        if quoted:
            quoted = c != '"'
        elif bracket:
            if c == ']' and not (line[i - 1] == '[' or line[i - 2:i] == '[^'):
                bracket = False
        elif c == '"':
            quoted = True
        elif c == '[':
            bracket = True
        elif c in ' \t':
            break
        i += 1
    return line[:i], line[i:]


# ---- patterns ------------------------------------------------------------

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', 'v': '\v', 'f': '\f', 'a': '\a', 'b': '\b', '0': '\0'}


def escape_at(text, i):
    """The character of the escape at text[i] == '\\' and the index after it."""
    c = text[i + 1]
    if c == 'x':
        m = re.match(r'[0-9A-Fa-f]{1,2}', text[i + 2:])
        return chr(int(m.group(0), 16)), i + 2 + len(m.group(0))
    if c in '01234567':
        m = re.match(r'[0-7]{1,3}', text[i + 1:])
        return chr(int(m.group(0), 8)), i + 1 + len(m.group(0))
    return ESCAPES.get(c, c), i + 2


class Pattern:
    """A flex regex as a tree: ('lit', s), ('class', chars, negated),
    ('any',), ('seq', [..]), ('alt', [..]), ('rep', node, low, high)."""

    def __init__(self, text, definitions, depth=0):
        self.text = text
        self.definitions = definitions
        self.depth = depth
        self.i = 0
        if text.startswith('<') and not text.startswith('<<'):
            self.i = text.index('>') + 1  # start conditions
        if text.startswith('<<EOF>>', self.i):
            self.tree = ('seq', [])
            return
        self.tree = self._alt()

    def _alt(self):
        branches = [self._seq()]
        while self.i < len(self.text) and self.text[self.i] == '|':
            self.i += 1
            branches.append(self._seq())
        return branches[0] if len(branches) == 1 else ('alt', branches)

    def _seq(self):
        items = []
        while self.i < len(self.text) and self.text[self.i] not in '|)':
            atom = self._atom()
            if atom is not None:
                items.append(self._postfix(atom))
        return ('seq', items)

    def _postfix(self, atom):
        while self.i < len(self.text):
            c = self.text[self.i]
            if c in '*+?':
                self.i += 1
                atom = ('rep', atom, 0 if c != '+' else 1, 1 if c == '?' else None)
            elif c == '{' and re.match(r'\{\d', self.text[self.i:]):
                m = re.match(r'\{(\d+)(,(\d*))?\}', self.text[self.i:])
                self.i += len(m.group(0))
                low = int(m.group(1))
                high = low if m.group(2) is None else (int(m.group(3)) if m.group(3) else None)
                atom = ('rep', atom, low, high)
            else:
                break
        return atom

    def _atom(self):
        t = self.text
        c = t[self.i]
        if c == '"':
            out = []
            self.i += 1
            while t[self.i] != '"':
                if t[self.i] == '\\':
                    ch, self.i = escape_at(t, self.i)
                    out.append(ch)
                else:
                    out.append(t[self.i])
                    self.i += 1
            self.i += 1
            return ('lit', ''.join(out))
        if c == '[':
            return self._class()
        if c == '{':
            end = t.index('}', self.i)
            name = t[self.i + 1:end]
            self.i = end + 1
            if self.depth > 20 or name not in self.definitions:
                raise ValueError('unknown definition {%s}' % name)
            return Pattern(self.definitions[name], self.definitions, self.depth + 1).tree
        if c == '(':
            self.i += 1
            inner = self._alt()
            self.i += 1  # ')'
            return inner
        if c == '.':
            self.i += 1
            return ('class', '\n', True)
        if c in '^$/':
            self.i += 1  # anchors and trailing context: the text goes on
            return None
        if c == '\\':
            ch, self.i = escape_at(t, self.i)
            return ('lit', ch)
        self.i += 1
        return ('lit', c)

    def _class(self):
        t = self.text
        self.i += 1
        negated = t[self.i] == '^'
        if negated:
            self.i += 1
        chars = []
        first = True
        while first or t[self.i] != ']':
            first = False
            if t[self.i] == '\\':
                ch, self.i = escape_at(t, self.i)
            else:
                ch = t[self.i]
                self.i += 1
            if t[self.i] == '-' and t[self.i + 1] != ']':
                self.i += 1
                if t[self.i] == '\\':
                    high, self.i = escape_at(t, self.i)
                else:
                    high = t[self.i]
                    self.i += 1
                chars.extend(chr(x) for x in range(ord(ch), ord(high) + 1))
            else:
                chars.append(ch)
        self.i += 1
        return ('class', ''.join(chars), negated)

    def literals(self):
        """Every literal text of the pattern (definitions expanded)."""
        out = []

        def walk(node):
            kind = node[0]
            if kind == 'lit' and node[1]:
                out.append(node[1])
            elif kind in ('seq', 'alt'):
                for child in node[1]:
                    walk(child)
            elif kind == 'rep':
                walk(node[1])

        walk(self.tree)
        return out

    def sample(self):
        """One text the pattern matches, as a server would most likely send
        it: a blank where a blank may stand, optional parts present,
        repetitions as few as allowed (one at least for an optional blank)."""
        return sample(self.tree)


def blanks(node):
    """Whether the node is a class of blanks only ([ \t])."""
    return node[0] == 'class' and not node[2] and all(c in ' \t\v' for c in node[1])


def pick(chars, negated):
    """A character of the class: a blank where the class is of blanks, else
    a letter where one fits."""
    for c in ('a A0_x.\n' if negated else ' aA0_x.\n'):
        if (c in chars) != negated:
            return c
    if not negated:
        return chars[0]
    return next(chr(x) for x in range(32, 256) if chr(x) not in chars)


def sample(node):
    kind = node[0]
    if kind == 'lit':
        return node[1]
    if kind == 'class':
        return pick(node[1], node[2])
    if kind == 'seq':
        return ''.join(sample(child) for child in node[1])
    if kind == 'alt':
        return sample(node[1][0])
    low, high = node[2], node[3]
    inner = sample(node[1])
    if high == 1 or (low == 0 and blanks(node[1])):
        return inner
    return inner * low
