#!/usr/bin/env python3
"""Lets a generated reply scanner find the state its walk reached at the end
of the bytes without walking the whole match again.

    flex_walk.py generated.c out.c

Flex's matcher (full tables) records the last accepting state it passed and
where (yy_last_accepting_state/cpos), but when it reaches the end of its
buffer the end-of-buffer mark takes it to a state of its own, which also
accepts and takes that record over.  Wherever flex then needs the state at
the end of the bytes (a match that runs into the end of the bytes, which is
how every reply ends, or one that goes on in bytes that came later) it scans
the match again from its start (yy_get_previous_state).

This rewrites, line for line, the places of the generated C that the shared
reader hooks (protocol/scan_util.h, protocol/scan_reader.c):

  - with full tables, the matcher records accepting states from a copy of
    yy_accept in which the end-of-buffer state does not accept
    (tvx_walk_accept), so that the record survives the end of the buffer;
    a match starts with no record (TVX_MATCH_START);
  - where flex scans a match again to go on at the end of the bytes, it
    goes on from the record (TVX_STATE_AT_END): only the bytes behind the
    last accepting state are walked again;
  - the matcher's locals gain the state found there (TVX_WALK_LOCALS), for
    the actions that put a match back (TVX_END_STATE);
  - flex moves an unfinished match to the front of its buffer byte by byte
    even when it is there already: it moves it only when it is elsewhere.

Each place must be found exactly once, as flex writes it: a flex that
writes it otherwise fails the build here, never a scanner at run time.  The
output keeps the input's lines, so that its #line marks stay true.

Two kinds of scanner fail the build with a message of their own:

  - one that calls yymore(): its match starts before yy_bp by the text
    kept, and the walk would resume that many bytes too early;
  - one with full tables whose automaton never backs up: flex then keeps
    no record of accepting states, so there is nothing to resume from
    (and its end-of-buffer scan is already no longer than a match).
"""

import re
import sys

FULL = 'full'  # a place only full tables have

# (what flex writes, what it becomes, what the place is, FULL or None)
PLACES = [
    ('\tyy_state_type yy_current_state;\n\tchar *yy_cp, *yy_bp;\n\tint yy_act;\n',
     '\tyy_state_type yy_current_state; TVX_WALK_LOCALS\n\tchar *yy_cp, *yy_bp;\n\tint yy_act;\n',
     "the matcher's locals", None),
    ('\t\tyy_bp = yy_cp;\n',
     '\t\tyy_bp = yy_cp; TVX_MATCH_START\n',
     "a match's start", FULL),
    ('\t\twhile ( (yy_current_state = yy_nxt[yy_current_state][ yy_ec[YY_SC_TO_UI(*yy_cp)]  ]) > 0 )\n'
     '\t\t\t{\n\t\t\tif ( yy_accept[yy_current_state] )\n',
     '\t\twhile ( (yy_current_state = yy_nxt[yy_current_state][ yy_ec[YY_SC_TO_UI(*yy_cp)]  ]) > 0 )\n'
     '\t\t\t{\n\t\t\tif ( tvx_walk_accept[yy_current_state] )\n',
     "the matcher's record of accepting states", FULL),
    ('\t\t\t\tyyg->yy_c_buf_p =\n\t\t\t\t\tyyg->yytext_ptr + yy_amount_of_matched_text;\n\n'
     '\t\t\t\tyy_current_state = yy_get_previous_state( yyscanner );\n',
     '\t\t\t\tyyg->yy_c_buf_p =\n\t\t\t\t\tyyg->yytext_ptr + yy_amount_of_matched_text;\n\n'
     '\t\t\t\tyy_current_state = TVX_STATE_AT_END( yyscanner, yy_bp );\n',
     'a match that goes on in bytes that came later', None),
    ('\t\t\t\tyyg->yy_c_buf_p =\n\t\t\t\t&YY_CURRENT_BUFFER_LVALUE->yy_ch_buf[yyg->yy_n_chars];\n\n'
     '\t\t\t\tyy_current_state = yy_get_previous_state( yyscanner );\n',
     '\t\t\t\tyyg->yy_c_buf_p =\n\t\t\t\t&YY_CURRENT_BUFFER_LVALUE->yy_ch_buf[yyg->yy_n_chars];\n\n'
     '\t\t\t\tyy_current_state = TVX_STATE_AT_END( yyscanner, yy_bp );\n',
     'the last match at the end of the bytes', None),
    ('\tfor ( i = 0; i < number_to_move; ++i )\n\t\t*(dest++) = *(source++);\n',
     '\tif ( dest != source )\n\t\tmemmove( dest, source, (size_t) number_to_move );\n',
     'the move of an unfinished match to the front', None),
]

ACCEPT = re.compile(r'static const (flex_int(?:16|32)_t) yy_accept\[(\d+)\] =\n    \{([^}]*)\} ;\n')


def walk_accept(text):
    """Appends tvx_walk_accept, yy_accept without the end-of-buffer state,
    to the line that closes yy_accept."""
    end = re.findall(r'^#define YY_END_OF_BUFFER (\d+)$', text, re.M)
    tables = ACCEPT.findall(text)
    if len(end) != 1 or len(tables) != 1:
        raise ValueError('yy_accept or YY_END_OF_BUFFER: not found once')
    kind, size, body = tables[0]
    values = [int(v) for v in body.replace('\n', ' ').split(',') if v.strip()]
    if len(values) != int(size) or values.count(int(end[0])) != 1:
        raise ValueError('yy_accept: not %s entries with one end-of-buffer state' % size)
    values = [0 if v == int(end[0]) else v for v in values]
    copy = 'static const %s tvx_walk_accept[%s] = {%s};' % (kind, size, ','.join(map(str, values)))
    match = ACCEPT.search(text)
    return text[:match.end() - 1] + ' ' + copy + text[match.end() - 1:]


# Flex gives YY_MORE_ADJ a value other than 0 only to a scanner that calls
# yymore(), and records accepting states only for an automaton that backs up.
MORE = re.compile(r'^#define YY_MORE_ADJ (?!0$)', re.M)
BACKS_UP = 'yy_last_accepting_state = yy_current_state;'


def rewrite(text):
    if MORE.search(text):
        raise ValueError('the scanner calls yymore(), which the resumed walk does not follow '
                         '(it would resume too early by the text kept); remove yymore() from its rules')
    full = re.search(r'static const flex_int(16|32)_t yy_nxt\[\]\[', text) is not None
    if full and BACKS_UP not in text:
        raise ValueError('the automaton never backs up, so flex keeps no record of accepting states '
                         'for the walk to resume from; build this scanner without %option full '
                         '(and without TVX_SCAN_FULL_TABLES)')
    for old, new, what, only in PLACES:
        count = text.count(old)
        if only == FULL and not full:
            continue
        if count != 1:
            raise ValueError('%s: found %d times, not once' % (what, count))
        if old.count('\n') != new.count('\n'):
            raise ValueError('%s: the rewrite changes the line count' % what)
        text = text.replace(old, new)
    if full:
        text = walk_accept(text)
    return text


def main():
    if len(sys.argv) != 3:
        sys.stderr.write('usage: flex_walk.py generated.c out.c\n')
        return 2
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding='utf-8', errors='surrogateescape') as f:
        text = f.read()
    try:
        text = rewrite(text)
    except ValueError as e:
        sys.stderr.write('%s: %s\n' % (source, e))
        return 1
    # Flex's marks for its own lines name the file it wrote.
    mark = '"%s"' % source
    lines = [line[:-len(mark)] + '"%s"' % target if line.startswith('#line ') and line.endswith(mark) else line
             for line in text.split('\n')]
    with open(target, 'w', encoding='utf-8', errors='surrogateescape') as f:
        f.write('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main())
