#!/usr/bin/env python3
"""Generates the code of settings records from their descriptions (*.rec).

    gen_records.py OUTDIR file.rec [file.rec ...]

For each record it writes
    OUTDIR/include/tavrix/<record>_rec.h   public declarations (PHP markers)
    OUTDIR/rec/<record>_rec_impl.h          the record struct and field indexes
    OUTDIR/rec/<record>_rec.cpp             the description table and functions
The description format is documented in docs/records.md.
"""
import os
import re
import shlex
import sys

KINDS = {
    # kind: (engine kind, C type of the value, getter, setter)
    'string': ('REC_STRING', 'const char *', 'rec_str_get', 'rec_str_set'),
    'string-nosave': ('REC_STRING_NO_SAVE', 'const char *', 'rec_str_get', 'rec_str_set'),
    'eset': ('REC_STRING', 'const char *', 'rec_str_get', 'rec_str_set'),
    'list': ('REC_LIST', 'const char *', 'rec_str_get', 'rec_str_set'),
    'int': ('REC_INT', 'int', 'rec_int_get', 'rec_int_set'),
    'int-nosave': ('REC_INT_NO_SAVE', 'int', 'rec_int_get', 'rec_int_set'),
    'bool': ('REC_BOOL', 'int', 'rec_int_get', 'rec_int_set'),
    'bool-nosave': ('REC_BOOL_NO_SAVE', 'int', 'rec_int_get', 'rec_int_set'),
    'll': ('REC_LL', 'long long', 'rec_ll_get', 'rec_ll_set'),
    'lld': ('REC_LL', 'double', 'rec_ll_double_get', 'rec_ll_double_set'),
    'word': ('REC_STRING', 'const char *', 'rec_str_get', 'rec_str_set'),
    'services': ('REC_SERVICES', None, None, None),
}

FIELD_OPTIONS = {'memory-only', 'nophp', 'noget', 'noset', 'inherit', 'boolstr', 'getphp', 'setphp', 'nokey', 'skipadd',
                 'required', 'keep-inherited', 'inherit-nophp'}
OPERATIONS = ('load', 'save', 'reset', 'destroy')
RESETS = {'in-place': 'REC_RESET_IN_PLACE', 'lists': 'REC_RESET_LISTS', 'fresh': 'REC_RESET_FRESH'}
LIST_OPTIONS = {'inherited-title', 'nophp', 'value-nophp', 'no-by-name', 'get-name', 'get-name-empty', 'name-setter',
                'remove-takes-name', 'keep-removed'}
# The functions of a list that `nophp=a,b,...` keeps out of PHP.
LIST_FUNCTIONS = {'add', 'remove', 'by-name', 'name-get', 'get-name', 'name-set'}
# The item lists of the web services (server/web_items.h): host-name
# resolvers and URL redirects.
ITEM_KINDS = ('resolvers', 'redirects')


def kind_mask(names, where):
    bits = []
    for n in names.split(','):
        if not re.fullmatch(r'[A-Z][A-Z0-9_]*', n):
            raise DescError(f'{where}: {n!r} is not a context kind (ACCOUNT, DOMAIN, ...)')
        bits.append(f'(1ull << CONTEXT_{n})')
    return ' | '.join(bits)


class NamedList:
    def __init__(self, args, where):
        if len(args) < 6:
            raise DescError(f'{where}: list STEM ENTRY-TYPE "LIST ..." "ADD ... %s" "REMOVE ... %s" ARG [options]')
        self.stem, self.entry, self.list_cmd, self.add_fmt, self.remove_fmt, self.arg = args[:6]
        self.options = set()
        self.add_arg = 'name'
        self.getter_errname = None
        self.commands = f'{self.entry}_command'
        self.nophp = set()
        self.reset_key = None
        for o in args[6:]:
            if o.startswith('nophp='):
                self.nophp = set(o[6:].split(','))
                if not self.nophp <= LIST_FUNCTIONS:
                    raise DescError(f'{where}: nophp= takes some of {", ".join(sorted(LIST_FUNCTIONS))}')
            elif o.startswith('add-arg='):
                self.add_arg = o[8:]
            elif o.startswith('commands='):
                self.commands = o[9:]
            elif o == 'name-getter' or o.startswith('name-getter='):
                self.getter_errname = o[12:] or self.arg
            elif o.startswith('reset='):
                self.reset_key = o[6:]
            elif o in LIST_OPTIONS:
                self.options.add(o)
            else:
                raise DescError(f'{where}: unknown list option {o!r}')
        for fmt in (self.add_fmt, self.remove_fmt):
            if fmt.count('%s') != 1 or fmt.count('%') != 1:
                raise DescError(f'{where}: {fmt!r} must hold exactly one %s')


class DescError(Exception):
    pass


class Setting:
    def __init__(self, key, kind, acc, options, where):
        if kind not in KINDS:
            raise DescError(f'{where}: unknown kind {kind!r} (one of {", ".join(KINDS)})')
        self.key, self.kind, self.acc = key, kind, acc
        self.since = self.until = 0
        self.flags = set()
        self.set_key = None
        self.rekey = -1
        self.save_until = 0
        self.in_kinds = self.not_in_kinds = '0'
        self.owner_kinds = self.not_owner_kinds = '0'
        self.not_owner_since = 0
        for opt in options:
            m = re.fullmatch(r'(since|until)=(\d+)', opt)
            if m:
                setattr(self, m.group(1), int(m.group(2)))
            elif re.fullmatch(r'set=[A-Za-z][A-Za-z0-9_-]*', opt):
                self.set_key = opt[4:]
            elif re.fullmatch(r'key=\d+', opt):
                self.rekey = int(opt[4:])
            elif re.fullmatch(r'saveuntil=\d+', opt):
                self.save_until = int(opt[10:])
            elif opt.startswith('in='):
                self.in_kinds = kind_mask(opt[3:], where)
            elif opt.startswith('notin='):
                self.not_in_kinds = kind_mask(opt[6:], where)
            elif opt.startswith('owner='):
                self.owner_kinds = kind_mask(opt[6:], where)
            elif opt.startswith('notowner='):
                kinds, _, since = opt[9:].partition('@')
                if since and not since.isdigit():
                    raise DescError(f'{where}: notowner=KIND,...@N takes a major version after @')
                self.not_owner_kinds = kind_mask(kinds, where)
                self.not_owner_since = int(since or 0)
            elif opt in FIELD_OPTIONS:
                self.flags.add(opt)
            else:
                raise DescError(f'{where}: unknown option {opt!r}')
        # The setter checks a value against the SET it travels in, whose key
        # it takes as one word.
        if 'noset' not in self.flags and not re.fullmatch(r'[^\s\'"]+', self.set_key or key):
            raise DescError(f'{where}: a setting with a setter needs a one-word SET key (set=KEY)')
        if 'inherit-nophp' in self.flags and 'inherit' not in self.flags:
            raise DescError(f'{where}: inherit-nophp needs inherit')
        if kind == 'services' and acc == '-' and 'inherit' in self.flags:
            raise DescError(f'{where}: an inheriting services setting needs an accessor stem')


class Record:
    def __init__(self, path):
        self.path = path
        self.name = None
        self.errname = None
        self.module = None
        self.prefix = None
        self.settings = []
        self.members = []
        self.operations = {}
        self.php_ops = set()
        self.services = []
        self.hooks = {'init': None, 'destroy': None, 'child-load': [], 'child-save': []}
        self.ignore_unknown = False
        self.unquoted_inherited = False
        self.missing_zero = False
        self.row = False
        self.includes = []
        self.save_all = False
        self.refuse_marks = False
        self.empty_off = False
        self.empty_zero = False
        self.no_set = False
        self.save_check = None
        self.tag_only = False
        self.comments = {}
        self.save_errname = None
        self.keep_denied = False
        self.stay = False
        self.reset = 'in-place'
        self.narrow = None
        self.load_first = None
        self.checked_destroy = False
        self.lists = []
        self.inherit_owner = '0'
        self.inherit_since = 0
        self.items = None
        self.items_nophp = set()
        self.parse()

    def parse(self):
        with open(self.path) as fh:
            lines = fh.readlines()
        for n, raw in enumerate(lines, 1):
            where = f'{self.path}:{n}'
            line = raw.split('#', 1)[0].strip() if not raw.strip().startswith('member') else raw.strip()
            if not line:
                continue
            try:
                words = shlex.split(line, posix=True)
            except ValueError as e:
                raise DescError(f'{where}: {e}')
            head, args = words[0], words[1:]
            if head == 'record':
                self.name = args[0]
            elif head in ('errname', 'module', 'prefix'):
                setattr(self, head, args[0])
            elif head == 'operations':
                for a in args:
                    if a not in OPERATIONS:
                        raise DescError(f'{where}: unknown operation {a!r}')
                    self.operations[a] = True
            elif head == 'php':
                for a in args:
                    if a not in OPERATIONS:
                        raise DescError(f'{where}: unknown operation {a!r}')
                    self.php_ops.add(a)
            elif head == 'service':
                self.services.append(args[0])
            elif head == 'unknown-keys':
                if args != ['ignore'] and args != ['fail']:
                    raise DescError(f'{where}: unknown-keys takes ignore or fail')
                self.ignore_unknown = args[0] == 'ignore'
            elif head == 'unquoted-inherited':
                self.unquoted_inherited = True
            elif head == 'save-all':
                self.save_all = True
            elif head == 'save-errname':
                self.save_errname = args[0]
            elif head == 'tag-only':
                self.tag_only = True
            elif head == 'save-check':
                self.save_check = args[0]
            elif head == 'empty-switch-off':
                self.empty_off = True
            elif head == 'empty-number-zero':
                self.empty_zero = True
            elif head == 'no-set':
                self.no_set = True
            elif head == 'refuse-marks':
                self.refuse_marks = True
            elif head == 'keep-when-denied':
                self.keep_denied = True
            elif head == 'stay-on-refusal':
                self.stay = True
            elif head == 'destroy-checked':
                self.checked_destroy = True
            elif head == 'reset':
                if len(args) != 1 or args[0] not in RESETS:
                    raise DescError(f'{where}: reset takes one of {", ".join(RESETS)}')
                self.reset = args[0]
            elif head == 'inherit-owner':
                if not args or len(args) > 2 or (len(args) == 2 and not re.fullmatch(r'since=\d+', args[1])):
                    raise DescError(f'{where}: inherit-owner KIND,... [since=N]')
                self.inherit_owner = kind_mask(args[0], where)
                self.inherit_since = int(args[1][6:]) if len(args) == 2 else 0
            elif head == 'services-narrow':
                self.narrow = args[0]
            elif head == 'child-load-first':
                self.load_first = args[0]
            elif head == 'list':
                self.lists.append(NamedList(args, where))
            elif head == 'items':
                kinds = [a for a in args if not a.startswith('nophp=')]
                if not kinds or any(k not in ITEM_KINDS for k in kinds) or len(set(kinds)) != len(kinds):
                    raise DescError(f'{where}: items takes {" and/or ".join(ITEM_KINDS)} [nophp=remove]')
                self.items = [k for k in ITEM_KINDS if k in kinds]
                for a in args:
                    if a.startswith('nophp='):
                        self.items_nophp = set(a[6:].split(','))
                        if not self.items_nophp <= {'remove'}:
                            raise DescError(f'{where}: items takes nophp=remove only')
            elif head == 'missing-zero':
                self.missing_zero = True
            elif head == 'row':
                self.row = True
            elif head in ('init', 'destroy-extra'):
                self.hooks['init' if head == 'init' else 'destroy'] = args[0]
            elif head in ('child-load', 'child-save'):
                self.hooks[head].extend(args)
            elif head == 'include':
                self.includes.append(args[0])
            elif head == 'member':
                self.members.append(line[len('member'):].strip())
            elif head == 'field':
                if len(args) < 3:
                    raise DescError(f'{where}: field KEY KIND ACCESSOR [options]')
                self.settings.append(Setting(args[0], args[1], args[2], args[3:], where))
            else:
                raise DescError(f'{where}: unknown line {head!r}')
        if not self.name:
            raise DescError(f'{self.path}: no "record" line')
        if os.path.splitext(os.path.basename(self.path))[0] != self.name:
            raise DescError(f'{self.path}: the file must be named after its record ({self.name}.rec)')
        self.errname = self.errname or self.name
        self.module = self.module or self.name
        self.prefix = self.prefix or self.name
        if self.items and (self.hooks['init'] or self.hooks['destroy'] or self.hooks['child-load'] or
                           self.hooks['child-save']):
            raise DescError(f'{self.path}: a record with items takes its hooks from them')
        if self.items:
            n = self.name
            self.hooks = {'init': f'{n}_items_init', 'destroy': f'{n}_items_destroy',
                          'child-load': [f'{n}_items_load'], 'child-save': [f'{n}_items_save']}
        if len(self.hooks['child-load']) > 3 or len(self.hooks['child-save']) > 2:
            raise DescError(f'{self.path}: at most 3 child-load and 2 child-save hooks')
        if self.row:
            if any(s.kind not in ('string', 'll') or 'noset' not in s.flags for s in self.settings):
                raise DescError(f'{self.path}: a row record has string and ll settings only, all noset')
            if (len(self.settings) > 12 or sum(s.kind == 'll' for s in self.settings) > 4 or self.lists or
                    self.items or any(self.hooks.values()) or self.members):
                raise DescError(f'{self.path}: a row record has at most 12 settings (4 of them ll), '
                                'no lists, items, hooks or members')
        # Settings gated apart may share a key when they keep no key while
        # disabled (nokey).
        keys = [s.key.lower() for s in self.settings if 'nokey' not in s.flags]
        if len(set(keys)) != len(keys):
            raise DescError(f'{self.path}: a key appears twice')


def cname(acc):
    return re.sub(r'[^A-Za-z0-9_]', '_', acc).upper()


def ctype_of(rec):
    """The record's C type: its typedef, or the bare tag where the name is
    also a function of the C library (log)."""
    return f'struct {rec.name}' if rec.tag_only else rec.name


def declarations(rec):
    """(php, C declaration, body) for every generated function."""
    r, p, t = rec.name, rec.prefix, ctype_of(rec)
    out = []
    for i, s in enumerate(rec.settings):
        if s.kind == 'services' and s.acc == '-':
            continue
        _, ctype, getter, setter = KINDS[s.kind]
        idx = f'{cname(r)}_F_{cname(s.acc)}'
        rec_arg = 'record'
        if rec.row:
            getter = {'rec_str_get': 'rec_row_str_get', 'rec_ll_get': 'rec_row_ll_get'}[getter]
            rec_arg = 'record ? &record->row : nullptr'
        php_get = ('nophp' not in s.flags) or ('getphp' in s.flags)
        php_set = ('nophp' not in s.flags) or ('setphp' in s.flags)
        if s.kind == 'services':
            # The set is lent and changed through its own functions: no setter.
            if 'noget' not in s.flags:
                out.append((php_get, f'services *{p}_{s.acc}_get({t} *record)',
                            f'return rec_services_get(&{r}_desc, record, {idx});'))
        elif 'noget' not in s.flags:
            if 'boolstr' in s.flags:
                out.append((php_get, f'const char *{p}_{s.acc}_get({t} *record)',
                            f'return rec_bool_str_get(&{r}_desc, record, {idx});'))
            elif rec.missing_zero and not ctype.endswith('*'):
                out.append((php_get, f'{ctype} {p}_{s.acc}_get({t} *record)',
                            f'if (!record) {{\n        err_arg({r}_desc.module, __LINE__, {r}_desc.name);\n'
                            f'        return 0;\n    }}\n    return {getter}(&{r}_desc, {rec_arg}, {idx});'))
            else:
                out.append((php_get, f'{ctype}{"" if ctype.endswith("*") else " "}{p}_{s.acc}_get({t} *record)',
                            f'return {getter}(&{r}_desc, {rec_arg}, {idx});'))
        if 'noset' not in s.flags and s.kind != 'services':
            if 'memory-only' in s.flags:
                rec.comments[f'{p}_{s.acc}_set'] = f'/* {s.key} is read from the server but never sent: its setter changes the value in memory only. */'
            out.append((php_set, f'int {p}_{s.acc}_set({t} *record, {ctype}{"" if ctype.endswith("*") else " "}value)',
                        f'return {setter}(&{r}_desc, record, {idx}, value);'))
        if 'inherit' in s.flags:
            php_inherit = 'inherit-nophp' not in s.flags
            out.append((php_get and php_inherit, f'int {p}_{s.acc}_is_inherited({t} *record)',
                        f'return rec_is_inherited(&{r}_desc, record, {idx});'))
            out.append((php_set and php_inherit, f'int {p}_{s.acc}_inherit({t} *record, session *s)',
                        f'return rec_inherit(&{r}_desc, record, s, {idx});'))
    ops = rec.operations
    if ops.get('load'):
        out.append(('load' in rec.php_ops, f'{t} *{r}_load(session *s, context_list *chain)',
                    f'return static_cast<{t} *>(rec_load(&{r}_desc, s, chain));'))
    if ops.get('save'):
        out.append(('save' in rec.php_ops, f'int {r}_save({t} *record, session *s)',
                    f'return rec_save(&{r}_desc, record, s);'))
    if ops.get('reset'):
        out.append(('reset' in rec.php_ops, f'int {r}_reset({t} *record, session *s)',
                    f'return rec_reset(&{r}_desc, record, s);'))
    if ops.get('destroy'):
        if rec.checked_destroy:
            out.append(('destroy' in rec.php_ops, f'int {r}_destroy({t} *record)',
                        f'return rec_destroy_checked(&{r}_desc, record);'))
        else:
            out.append(('destroy' in rec.php_ops, f'void {r}_destroy({t} *record)',
                        f'rec_destroy(&{r}_desc, record);'))
    for n, l in enumerate(rec.lists):
        e = l.entry

        def php(fn, l=l):
            return 'nophp' not in l.options and fn not in l.nophp

        out.append((php('add'), f'int {e}_add({t} *record, const char *name)',
                    f'return rec_list_add(&{r}_desc, record, {n}, name);'))
        if 'remove-takes-name' in l.options:
            out.append((php('remove'), f'int {e}_remove({t} *record, const char *name)',
                        f'return rec_list_remove_by_name(&{r}_desc, record, {n}, name);'))
        else:
            out.append((php('remove'), f'int {e}_remove({t} *record, {e} *entry)',
                        f'return rec_list_remove(&{r}_desc, record, {n}, entry);'))
        if 'no-by-name' not in l.options and 'remove-takes-name' not in l.options:
            out.append((php('by-name'), f'int {e}_remove_by_name({t} *record, const char *name)',
                        f'return rec_list_remove_by_name(&{r}_desc, record, {n}, name);'))
        if l.reset_key:
            out.append((False, f'int {e}_reset({r} *record, session *s)',
                        f'return rec_list_reset(&{r}_desc, record, {n}, s, {c_string(l.reset_key)}) < 0 ? -1 : 1;'))
        if l.getter_errname:
            out.append((php('name-get'), f'const char *{e}_name_get({e} *entry)',
                        'if (!entry) {\n        ERR_ARG("' + l.getter_errname + '");\n        return nullptr;\n    }\n'
                        '    return entry->name;'))
        if 'get-name' in l.options or 'get-name-empty' in l.options:
            missing = '""' if 'get-name-empty' in l.options else 'nullptr'
            out.append((php('get-name'), f'const char *{e}_get_name({e} *entry)',
                        f'return entry ? entry->name : {missing};'))
        if 'name-setter' in l.options:
            out.append((php('name-set'), f'int {e}_name_set({e} *entry, const char *name)',
                        f'return rec_list_entry_rename(&{r}_desc, {n}, entry, name, '
                        f'{c_string(l.getter_errname or l.arg)});'))
    out += item_declarations(rec)
    for svc in rec.services:
        out.append((True, f'int start_{svc}_service({t} *record, session *s)',
                    'return rec_service_command(record, s, "START SERVICE\\r\\n");'))
        out.append((True, f'int stop_{svc}_service({t} *record, session *s)',
                    'return rec_service_command(record, s, "STOP SERVICE\\r\\n");'))
    return out


# One item kind of the web services: its type, its key, the stem of its
# owner functions, the values its add and change take, and the names of
# its lookup and keyed functions.
ITEMS = {
    'resolvers': dict(type='hostname_resolver', load='hostname_resolvers_load', key='host',
                      add='const char *host, const char *domain', add_args='host, domain',
                      change='const char *domain', change_args='domain',
                      by_key=True),
    'redirects': dict(type='url_redirect', load=None, key='address',
                      add='const char *address, int port, const char *host', add_args='address, port, host',
                      change='const char *host, int port', change_args='host, port',
                      by_key=False),
}


def item_declarations(rec):
    """The owner functions of the record's item lists (web_items.h)."""
    if not rec.items:
        return []
    r, t = rec.name, ctype_of(rec)
    out = []
    for kind in rec.items:
        k = ITEMS[kind]
        it, key, stem = k['type'], k['key'], f'{r}_{k["type"]}'
        w = f'&{r}_web, web_{kind}'
        out.append((True, f'{it} *{stem}_add({t} *record, {k["add"]})',
                    f'return static_cast<{it} *>(web_{kind}_add(&{r}_web, record, {k["add_args"]}));'))
        out.append(('remove' not in rec.items_nophp, f'int {stem}_remove({t} *record, {it} *item)',
                    f'return web_item_remove({w}, record, item);'))
        out.append((True, f'{it} *{stem}_get_by_{key}({t} *record, const char *{key})',
                    f'return static_cast<{it} *>(web_item_find({w}, record, {key}));'))
        out.append((True, f'int {stem}_change({it} *item, {k["change"]})',
                    f'return web_{kind}_change(item, {k["change_args"]});'))
        if k['by_key']:
            out.append((True, f'int {stem}_change_by_{key}({t} *record, const char *{key}, const char *newdom)',
                        f'return web_resolvers_change_by_host(&{r}_web, record, {key}, newdom);'))
        out.append((True, f'int {stem}_remove_by_{key}({t} *record, const char *{key})',
                    f'return web_item_remove_by_key({w}, record, {key});'))
        if k['load']:
            out.append((False, f'int {r}_{k["load"]}({t} *record, session *s)',
                        f'return web_items_read({w}, record, s);'))
    return out


def item_iterators(rec):
    """(prefix, value type, list) of the iterator families of the items."""
    if not rec.items:
        return []
    out = [(f'{rec.name}_{ITEMS[k]["type"]}', ITEMS[k]['type'], k) for k in rec.items]
    return out + [(f'{rec.name}_command', 'pending_command', 'queue')]


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def c_line(text):
    """A C string of the text followed by CR LF."""
    return c_string(text)[:-1] + '\\r\\n"'


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as fh:
            if fh.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w') as fh:
        fh.write(text)


def generate(rec, outdir):
    r = rec.name
    guard = f'TAVRIX_{cname(r)}_REC_H'
    decls = declarations(rec)
    pub = [f'/* Generated from {os.path.basename(rec.path)}: do not edit. */',
           f'#ifndef {guard}', f'#define {guard}', '',
           '#include "tavrix/api.h"', '#include "tavrix/context.h"', '#include "tavrix/session.h"']
    if any(s.kind == 'services' and s.acc != '-' and 'noget' not in s.flags for s in rec.settings):
        pub.append('#include "tavrix/services.h"')
    pub += ['',
           'TVX_BEGIN_DECLS', '', f'struct {r};' if rec.tag_only else f'typedef struct {r} {r};', '']
    for l in rec.lists:
        e = l.entry
        pub += [f'typedef struct {e} {e};', f'typedef struct {e}_iterator {e}_iterator;',
                f'typedef struct {l.commands}_iterator {l.commands}_iterator;']
    if rec.lists or rec.items:
        pub += ['typedef struct pending_command pending_command;', '']
    for prefix, value, _ in item_iterators(rec):
        if value != 'pending_command':
            pub.insert(pub.index('TVX_BEGIN_DECLS'), f'#include "tavrix/{value}_rec.h"')
        pub.append(f'typedef struct {prefix}_iterator {prefix}_iterator;')
    for php, decl, _ in decls:
        name = re.search(r'(\w+)\(', decl).group(1)
        if name in rec.comments:
            pub.append(rec.comments[name])
        pub.append(f'{"TVX_PHP " if php else ""}TVX_API {decl};')
    for l in rec.lists:
        e, c, p = l.entry, l.commands, ('TVX_PHP ' if 'nophp' not in l.options else '')
        vp = '' if 'value-nophp' in l.options else p
        pub += ['', f'/* The entries of {l.stem}, and the changes of them not sent yet. */',
                f'{p}TVX_API {e}_iterator *{e}_iterator_begin({ctype_of(rec)} *record);',
                f'{p}TVX_API int {e}_iterator_has_value({e}_iterator *it);',
                f'{vp}TVX_API {e} *{e}_iterator_value({e}_iterator *it);',
                f'{p}TVX_API int {e}_iterator_next({e}_iterator *it);',
                f'{p}TVX_API int {e}_iterator_destroy({e}_iterator *it);',
                f'TVX_API {c}_iterator *{c}_iterator_begin({ctype_of(rec)} *record);',
                f'TVX_API int {c}_iterator_has_value({c}_iterator *it);',
                f'TVX_API pending_command *{c}_iterator_value({c}_iterator *it);',
                f'TVX_API int {c}_iterator_next({c}_iterator *it);',
                f'TVX_API int {c}_iterator_destroy({c}_iterator *it);']
    if rec.items:
        pub += ['', '/* The walks over the items, and over the changes of them not sent yet. */']
    for prefix, value, _ in item_iterators(rec):
        p = '' if value == 'pending_command' else 'TVX_PHP '
        pub += [f'{p}TVX_API {prefix}_iterator *{prefix}_iterator_begin({ctype_of(rec)} *record);',
                f'{p}TVX_API int {prefix}_iterator_has_value({prefix}_iterator *it);',
                f'{p}TVX_API {value} *{prefix}_iterator_value({prefix}_iterator *it);',
                f'{p}TVX_API int {prefix}_iterator_next({prefix}_iterator *it);',
                f'{p}TVX_API int {prefix}_iterator_destroy({prefix}_iterator *it);']
    pub += ['', 'TVX_END_DECLS', '', '#endif', '']
    write_if_changed(os.path.join(outdir, 'include', 'tavrix', f'{r}_rec.h'), '\n'.join(pub))

    impl = [f'// Generated from {os.path.basename(rec.path)}: do not edit.', '#pragma once', '',
            f'#include "protocol/{"row" if rec.row else "record"}.h"', f'#include "tavrix/{r}_rec.h"']
    if rec.lists:
        impl.append('#include "protocol/named_list.h"')
    if rec.items:
        impl.append('#include "server/web_items.h"')
    impl += [f'#include "{h}"' for h in rec.includes]
    impl += ['',
            f'struct {r} {{', '    rec_head head;']
    impl += [f'    {m}' for m in rec.members]
    if rec.items:
        impl.append('    web_items items;  // resolvers, redirects and the queue of their changes')
    for l in rec.lists:
        impl += [f'    list_header {l.stem};        // {l.entry} entries', f'    list_header {l.stem}_queue;  // pending_command*: their changes not sent yet']
        if 'keep-removed' in l.options:
            impl.append(f'    list_header {l.stem}_removed;  // removed {l.entry} entries, kept until the destroy')
    if rec.row:
        impl[impl.index('    rec_head head;')] = '    rec_row row; // its texts follow it in the same allocation'
    else:
        impl.append(f'    field fields[{len(rec.settings) + 1}];')
    impl += ['};', '',
             f'enum {r}_field_index {{']
    impl += [f'    {cname(r)}_F_{cname(s.acc) if s.acc != "-" else cname(s.key)} = {i},'
             for i, s in enumerate(rec.settings)]
    impl += [f'    {cname(r)}_F_COUNT = {len(rec.settings)}', '};', '',
             f'extern const rec_desc {r}_desc;', '']
    for l in rec.lists:
        impl.append(f'struct {l.entry} : tvx_named {{}};')
    if rec.lists:
        impl.append('')
    hooks = [h for h in [rec.hooks['init'], rec.hooks['destroy']] if h]
    if hooks or rec.hooks['child-load'] or rec.hooks['child-save']:
        impl.append('// Hand-written hooks of this record.')
    if rec.load_first:
        impl.append(f'int {rec.load_first}(void *record, session *s);')
    if rec.save_check:
        impl.append(f'int {rec.save_check}(void *record, session *s);')
    if rec.hooks['init']:
        impl.append(f'int {rec.hooks["init"]}(void *record, int major);')
    if rec.hooks['destroy']:
        impl.append(f'void {rec.hooks["destroy"]}(void *record);')
    for h in rec.hooks['child-load']:
        impl.append(f'int {h}(void *record, session *s);')
    for h in rec.hooks['child-save']:
        impl.append(f'int {h}(void *record, session *s, response_scanner *scanner);')
    impl.append('')
    write_if_changed(os.path.join(outdir, 'rec', f'{r}_rec_impl.h'), '\n'.join(impl))

    src = [f'// Generated from {os.path.basename(rec.path)}: do not edit.',
           f'#define TVX_MODULE {c_string(rec.module)}',
           f'#include "{r}_rec_impl.h"', '', '#include <cstddef>', '']
    if rec.missing_zero:
        src += ['#include "tavrix/error.h"', '']
    if rec.items:
        src += [f'// The owner of the item lists, and the hooks that run them.',
                f'static const web_owner {r}_web = {{{c_string(rec.errname)}, offsetof({ctype_of(rec)}, items), '
                f'{"true" if "resolvers" in rec.items else "false"}}};',
                f'int {r}_items_init(void *record, int) {{ return web_items_init(&{r}_web, record); }}',
                f'void {r}_items_destroy(void *record) {{ web_items_destroy(&{r}_web, record); }}',
                f'int {r}_items_load(void *record, session *s) {{ return web_items_load(&{r}_web, record, s); }}',
                f'int {r}_items_save(void *record, session *s, response_scanner *scanner) {{',
                f'    return web_items_save(&{r}_web, record, s, scanner);', '}', '']
    src += [
           f'static const rec_setting {r}_settings[] = {{']
    for s in rec.settings:
        flags = []
        if 'inherit' in s.flags:
            flags.append('REC_INHERITABLE')
        if s.kind == 'eset':
            flags.append('REC_ESET')
        if s.kind == 'word':
            flags.append('REC_WORD')
        if s.kind == 'lld':
            flags.append('REC_DOUBLE')
        if 'nokey' in s.flags:
            flags.append('REC_NO_KEY')
        if 'skipadd' in s.flags:
            flags.append('REC_NOT_WHILE_ADDING')
        if 'required' in s.flags:
            flags.append('REC_REQUIRED')
        if 'keep-inherited' in s.flags:
            flags.append('REC_KEEP_INHERITED')
        src.append(f'    {{{c_string(s.key)}, {KINDS[s.kind][0]}, {s.since}, {s.until}, '
                   f'{" | ".join(flags) if flags else "0"}, {c_string(s.set_key) if s.set_key else "nullptr"}, '
                   f'{s.rekey}, {s.in_kinds}, {s.not_in_kinds}, {s.save_until}, '
                   f'{s.owner_kinds}, {s.not_owner_kinds}, {s.not_owner_since}}},')
    cl = rec.hooks['child-load'] + ['nullptr'] * (3 - len(rec.hooks['child-load']))
    cs = rec.hooks['child-save'] + ['nullptr'] * (2 - len(rec.hooks['child-save']))
    if rec.lists:
        src += ['};', '', f'static const rec_list {r}_lists[] = {{']
        for l in rec.lists:
            src.append(f'    {{offsetof({ctype_of(rec)}, {l.stem}), offsetof({ctype_of(rec)}, {l.stem}_queue), '
                       f'{c_line(l.list_cmd)}, {c_line(l.add_fmt)}, '
                       f'{c_line(l.remove_fmt)}, {c_string(l.entry)}, {c_string(l.arg)}, '
                       f'{"true" if "inherited-title" in l.options else "false"}, {c_string(l.add_arg)}, '
                       f'{f"offsetof({ctype_of(rec)}, {l.stem}_removed)" if "keep-removed" in l.options else "0"}}},')
    src += ['};', '',
            f'const rec_desc {r}_desc = {{',
            f'    {c_string(r)}, {c_string(rec.errname)}, {c_string(rec.module)}, sizeof({ctype_of(rec)}), '
            f'{"0" if rec.row else f"offsetof({ctype_of(rec)}, fields)"},',
            f'    {len(rec.settings)}, {r}_settings,',
            f'    {"true" if rec.ignore_unknown else "false"}, {"true" if rec.unquoted_inherited else "false"},',
            f'    {rec.hooks["init"] or "nullptr"},',
            f'    {{{", ".join(cl)}}},',
            f'    {{{", ".join(cs)}}},',
            f'    {rec.hooks["destroy"] or "nullptr"},',
            f'    {"true" if rec.save_all else "false"}, {"true" if rec.stay else "false"}, '
            f'{rec.load_first or "nullptr"}, {RESETS[rec.reset]},',
            f'    {rec.narrow or "nullptr"}, {r + "_lists" if rec.lists else "nullptr"}, {len(rec.lists)},',
            f'    {"true" if rec.refuse_marks else "false"}, {"true" if rec.keep_denied else "false"}, '
            f'{c_string(rec.save_errname) if rec.save_errname else "nullptr"}, {"true" if rec.empty_off else "false"}, '
            f'{rec.save_check or "nullptr"},',
            f'    {rec.inherit_owner}, {rec.inherit_since}, {"true" if rec.empty_zero else "false"}, '
            f'{"true" if rec.no_set else "false"},',
            '};', '']
    for l in rec.lists:
        src.append(f'TVX_LIST_ITERATOR({l.entry}, {ctype_of(rec)}, {c_string(rec.errname)}, {l.entry}, &owner->{l.stem});')
        src.append(f'TVX_LIST_ITERATOR({l.commands}, {ctype_of(rec)}, {c_string(rec.errname)}, pending_command, '
                   f'&owner->{l.stem}_queue);')
    for prefix, value, which in item_iterators(rec):
        src.append(f'TVX_LIST_ITERATOR({prefix}, {ctype_of(rec)}, {c_string(rec.errname)}, {value}, '
                   f'&owner->items.{which});')
    src += ['', 'extern "C" {', '']
    for _, decl, body in decls:
        src += [f'{decl} {{', f'    {body}', '}', '']
    src += ['} // extern "C"', '']
    write_if_changed(os.path.join(outdir, 'rec', f'{r}_rec.cpp'), '\n'.join(src))


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    outdir = argv[1]
    try:
        records = [Record(p) for p in argv[2:]]
    except (DescError, IndexError) as e:
        print(f'gen_records: {e}', file=sys.stderr)
        return 1
    for rec in records:
        generate(rec, outdir)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
