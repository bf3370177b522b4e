#!/usr/bin/env python3
"""Generates the 68000 state handlers from the step lists in groups/*.txt.

Every state is described once, as a list of steps; this program emits the
start half (<name>_df), the resume half (<name>_dp), the handler tables, the
packed decode table and a table of what each state promises (cycles, access
sequence, largest substate) for the tests. See README.md for the language.

usage: m68kgen.py OUTDIR GROUPFILE...
"""
import os
import re
import shlex
import sys

NSTATES = 1535



SELF_ASSIGN = re.compile(r'\s*([A-Za-z_]\w*)\s*=\s*\1\s*;\s*')


def bare(cond):
    """A condition without the parentheses that enclose all of it."""
    c = cond.strip()
    while c.startswith('(') and c.endswith(')'):
        depth = 0
        for i, ch in enumerate(c):
            depth += ch == '('
            depth -= ch == ')'
            if depth == 0 and i < len(c) - 1:
                return c
        c = c[1:-1].strip()
    return c

class GenError(Exception):
    pass


# ---------------------------------------------------------------- parsing

class Macro:
    def __init__(self, name, params, lines, where):
        self.name, self.params, self.lines, self.where = name, params, lines, where


def strip_comment(line):
    # '#' starts a comment unless it is inside quotes
    out, q = [], None
    for ch in line:
        if q:
            if ch == q:
                q = None
        elif ch in "\"'":
            q = ch
        elif ch == '#':
            break
        out.append(ch)
    return ''.join(out).rstrip()


def read_files(paths):
    """Returns (macros, top-level lines) over all files; macros are global."""
    macros, top = {}, []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            raw = f.read().split('\n')
        i = 0
        while i < len(raw):
            where = f'{os.path.basename(path)}:{i + 1}'
            line = strip_comment(raw[i])
            i += 1
            if not line.strip():
                continue
            words = line.split()
            if words[0] == 'macro':
                name, params = words[1], words[2:]
                body = []
                while True:
                    if i >= len(raw):
                        raise GenError(f'{where}: macro {name} has no endmacro')
                    l2 = strip_comment(raw[i])
                    i += 1
                    if l2.strip() == 'endmacro':
                        break
                    if l2.strip():
                        body.append((l2, f'{os.path.basename(path)}:{i}'))
                if name in macros:
                    raise GenError(f'{where}: macro {name} defined twice')
                macros[name] = Macro(name, params, body, where)
            else:
                top.append((line, where))
    return macros, top


def substitute(text, env):
    def rep(m):
        key = m.group(1) or m.group(2)
        if key not in env:
            raise GenError(f'unknown macro parameter ${key}')
        return env[key]
    text = re.sub(r'\$\{(\w+)\}|\$(\w+)', rep, text)

    # $[expr] is integer arithmetic on the substituted text, $[x:expr] the
    # same written as a 4-digit hex number.
    def arith(m):
        hexa, expr = m.group(1), m.group(2)
        expr = re.sub(r'\b[A-Za-z_]\w*\b', lambda w: env.get(w.group(0), w.group(0)), expr)
        if not re.fullmatch(r'[0-9a-fA-FxX+\-*|&<>() ]+', expr):
            raise GenError(f'bad arithmetic $[{expr}]')
        v = eval(expr, {'__builtins__': {}})
        return f'0x{v:04X}' if hexa else str(v)
    return re.sub(r'\$\[(x:)?([^\]]*)\]', arith, text)


def expand(lines, macros, depth=0):
    """Expands `use NAME args` lines recursively."""
    if depth > 20:
        raise GenError('macros nest too deeply')
    out = []
    for line, where in lines:
        s = line.strip()
        if s.startswith('use ') or s == 'use':
            try:
                words = shlex.split(s)
            except ValueError as e:
                raise GenError(f'{where}: {e}')
            name, args = words[1], words[2:]
            if name not in macros:
                raise GenError(f'{where}: unknown macro {name}')
            m = macros[name]
            if len(args) != len(m.params):
                raise GenError(f'{where}: macro {name} takes {len(m.params)} arguments, got {len(args)}')
            env = dict(zip(m.params, args))
            body = []
            for l2, w2 in m.lines:
                try:
                    body.append((substitute(l2, env), f'{w2} (from {where})'))
                except GenError as e:
                    raise GenError(f'{w2}: {e}')
            out.extend(expand(body, macros, depth + 1))
        else:
            out.append((line, where))
    return out


# ------------------------------------------------------------- state model

ACCESS_KINDS = {
    # token: (direction, default space, default status, is word, seq letter)
    'np':   ('r', 1, 0x12, True),
    'nr.b': ('r', 0, 0x11, False),
    'nr.w': ('r', 0, 0x11, True),
    'nr':   ('r', 0, 0x11, True),
    'nR':   ('r', 0, 0x11, True),
    'pr.b': ('r', 1, 0x12, False),
    'pr.w': ('r', 1, 0x12, True),
    'pr':   ('r', 1, 0x12, True),
    'pR':   ('r', 1, 0x12, True),
    'nw.b': ('w', None, 0x01, False),
    'nw.w': ('w', None, 0x01, True),
    'nw':   ('w', None, 0x01, True),
    'nW':   ('w', None, 0x01, True),
    'ns':   ('w', None, 0x09, True),
    'nS':   ('w', None, 0x09, True),
    'nV':   ('r', 0, 0x19, True),
    'nv':   ('r', 0, 0x19, True),
    'ni':   ('r', 2, 0x1B, True),
}
SPACE_NAMES = {0: 'data_space', 1: 'program_space', 2: 'cpu_space'}


class Access:
    def __init__(self, token, addr, data, opts, where):
        self.token, self.addr, self.data, self.where = token, addr, data, where
        d, space, status, word = ACCESS_KINDS[token]
        self.dir, self.word = d, word
        self.space = int(opts.pop('space', space)) if d == 'r' else None
        self.status = int(opts.pop('status', hex(status)), 0)
        self.site = None
        self.late = False
        self.nostop = 'nostop' in opts
        opts.pop('nostop', None)
        self.redo = int(opts.pop('redo')) if 'redo' in opts else None
        self.into = opts.pop('into', None)
        s = opts.pop('site', None)
        if s == 'late':
            self.late = True
        elif s is not None:
            self.site = int(s)
        if opts:
            raise GenError(f'{where}: unknown options {sorted(opts)}')


class State:
    def __init__(self, num, name, value, mask, attrs, where):
        self.num, self.name, self.value, self.mask = num, name, value, mask
        self.attrs, self.where = attrs, where
        self.steps = []   # list of (kind, payload, where)
        self.accesses = []


BLOCK_OPEN = ('if', 'loop')


def parse_state_header(line, where):
    try:
        words = shlex.split(line)
    except ValueError as e:
        raise GenError(f'{where}: {e}')
    if len(words) < 3:
        raise GenError(f'{where}: state NUM NAME [VALUE MASK] [key=value ...]')
    num, name = int(words[1], 0), words[2]
    rest = words[3:]
    value = mask = None
    if len(rest) >= 2 and '=' not in rest[0] and '=' not in rest[1]:
        value, mask = int(rest[0], 0), int(rest[1], 0)
        rest = rest[2:]
    attrs = {}
    for w in rest:
        if '=' not in w:
            raise GenError(f'{where}: attribute "{w}" is not key=value')
        k, v = w.split('=', 1)
        attrs[k] = v
    if not re.fullmatch(r'[a-z_][a-z0-9_]*', name):
        raise GenError(f'{where}: bad handler name {name}')
    return State(num, name, value, mask, attrs, where)


ACCESS_RE = re.compile(r'^(np|nr\.b|nr\.w|nr|nR|pr\.b|pr\.w|pr|pR|nw\.b|nw\.w|nw|nW|ns|nS|nV|nv|ni)(\s|$)')


def parse_access(s, where):
    """`TOKEN [ADDR] [<- DATA] [-> DEST] [key=value ...]`.

    ADDR, DATA and DEST are C++ expressions written without blanks or in
    parentheses / quotes; options are key=value words or bare flags."""
    m = ACCESS_RE.match(s)
    token = m.group(1)
    rest = s[len(token):].strip()
    opts = {}
    # options: trailing words of the form key=value or bare flags
    words = split_expr_words(rest, where)
    addr = data = None
    i = 0
    exprs = []
    while i < len(words):
        w = words[i]
        if w == '<-':
            data = words[i + 1]
            i += 2
            continue
        if w == '->':
            opts['into'] = words[i + 1]
            i += 2
            continue
        mo = re.fullmatch(r'(space|status|redo|site)=(\S+)', w)
        if mo:
            opts[mo.group(1)] = mo.group(2)
        elif w == 'nostop':
            opts['nostop'] = '1'
        elif w.startswith('@'):
            opts['site'] = w[1:]
        else:
            exprs.append(w)
        i += 1
    if len(exprs) > 1:
        raise GenError(f'{where}: too many address expressions in "{s}"')
    if exprs:
        addr = exprs[0]
    d = ACCESS_KINDS[token][0]
    if d == 'w' and data is None:
        raise GenError(f'{where}: write without "<- DATA"')
    if token != 'np' and addr is None:
        raise GenError(f'{where}: {token} needs an address')
    return Access(token, addr, data, opts, where)


def split_expr_words(text, where):
    """Splits on blanks outside parentheses, brackets and quotes."""
    words, cur, depth, q = [], [], 0, None
    for ch in text:
        if q:
            if ch == q:
                q = None
            else:
                cur.append(ch)
            continue
        if ch in '"\'':
            q = ch
            continue
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
        if ch.isspace() and depth == 0:
            if cur:
                words.append(''.join(cur))
                cur = []
            continue
        cur.append(ch)
    if depth != 0 or q:
        raise GenError(f'{where}: unbalanced brackets or quotes in "{text}"')
    if cur:
        words.append(''.join(cur))
    return words


def parse_states(top):
    states = []
    cur = None
    for line, where in top:
        s = line.strip()
        if not s:
            continue
        w0 = s.split()[0]
        if w0 == 'state':
            if cur is not None:
                raise GenError(f'{where}: state inside state {cur.name} (missing endstate)')
            cur = parse_state_header(s, where)
            continue
        if w0 == 'endstate':
            if cur is None:
                raise GenError(f'{where}: endstate outside a state')
            states.append(cur)
            cur = None
            continue
        if cur is None:
            raise GenError(f'{where}: step outside a state: {s}')
        cur.steps.append(parse_step(s, where))
    if cur is not None:
        raise GenError(f'{cur.where}: state {cur.name} has no endstate')
    return states


def parse_step(s, where):
    if ACCESS_RE.match(s):
        return ('access', parse_access(s, where), where)
    w = s.split(None, 1)
    head, arg = w[0], (w[1] if len(w) > 1 else '')
    if head == 'n' and not arg:
        return ('cycles', '2', where)
    if head == 'nn' and not arg:
        return ('cycles', '4', where)
    if head == 'cycles':
        return ('cycles', arg, where)
    if head in ('decode', 'priv', 'else', 'endif', 'endloop') and not arg:
        return (head, None, where)
    if head == 'end':
        flags = arg.split()
        for fl in flags:
            if fl not in ('noftu', 'notrace'):
                raise GenError(f'{where}: unknown end flag {fl}')
        return ('end', flags, where)
    if head in ('if', 'elif', 'loop') and not (s.endswith(';') or s.endswith('}')):
        if not arg:
            raise GenError(f'{where}: {head} needs a condition')
        return (head, arg, where)
    # a C++ statement
    if not (s.endswith(';') or s.endswith('}')):
        raise GenError(f'{where}: not a step and not a C++ statement (missing ";"): {s}')
    return ('code', s, where)


def number_sites(st):
    accesses = [p for k, p, w in st.steps if k == 'access']
    used = {a.site for a in accesses if a.site is not None}
    n = 1
    for a in accesses:
        if a.site is None and not a.late:
            while n in used:
                n += 1
            a.site = n
            used.add(n)
    for a in accesses:
        if a.late:
            while n in used:
                n += 1
            a.site = n
            used.add(n)
    sites = [a.site for a in accesses]
    if len(set(sites)) != len(sites):
        raise GenError(f'{st.where}: state {st.name} has two accesses with one site number')
    st.accesses = accesses
    st.max_sub = 2 * max(sites) if sites else 0
    for a in accesses:
        if a.redo is not None and a.redo not in sites:
            raise GenError(f'{a.where}: redo={a.redo} names no access site')


# ------------------------------------------------------------- emission

def emit_access(a, out, ind, resume):
    k = a.site
    p = ' ' * ind
    addr = a.addr if a.addr is not None else 'au'
    out.append(f'{p}// {a.token} {k}')
    out.append(f'{p}aob = {addr}; access_status = 0x{a.status:02X};')
    if a.dir == 'w':
        if a.word:
            out.append(f'{p}dbout = uint16_t({a.data});')
        else:
            out.append(f'{p}dbout = uint16_t(({a.data}) & 0xFF) * 0x0101;')
    if resume:
        out.append(f'{p[:-2]}r{k}:')
    if a.dir == 'r':
        fn = 'read_word' if a.word else 'read_byte'
        out.append(f'{p}{fn}({SPACE_NAMES[a.space]});')
    else:
        fn = 'write_word' if a.word else 'write_byte'
        out.append(f'{p}{fn}();')
    if a.nostop:
        out.append(f'{p}icount -= 4;')
    else:
        redo = a.redo if a.redo is not None else k
        out.append(f'{p}if (stop_after({2 * redo - 1}, {2 * k})) return;')
    if resume:
        out.append(f'{p[:-2]}d{k}:;')
    if a.word:
        halt = 'true' if (a.status & 0x20) else 'false'
        out.append(f'{p}if (odd_fault({halt})) return;')
    if a.token == 'np':
        out.append(f'{p}irc = edb; dbin = edb; au += 2;')
    elif a.into:
        out.append(f'{p}{a.into} = edb;')


def emit_body(st, resume):
    out = []
    ind = 2
    stack = []
    for kind, pay, where in st.steps:
        p = ' ' * ind
        if kind == 'access':
            emit_access(pay, out, ind, resume)
        elif kind == 'cycles':
            out.append(f'{p}icount -= {pay};')
        elif kind == 'code':
            if not SELF_ASSIGN.fullmatch(pay):  # a macro's "pc = pc;" does nothing
                out.append(f'{p}{pay}')
        elif kind == 'decode':
            out.append(f'{p}ird = ir; if (next_state != 5) next_state = irq_request;')
        elif kind == 'priv':
            out.append(f'{p}if (!(sr & 0x2000)) {{ inst_state = 7; inst_substate = 0; return; }}')
        elif kind == 'end':
            ftu = 'noftu' not in pay
            trace = 'notrace' not in pay
            out.append(f'{p}finish({"true" if ftu else "false"}, {"true" if trace else "false"}); return;')
        elif kind == 'if':
            out.append(f'{p}if ({bare(pay)}) {{')
            stack.append('if')
            ind += 2
        elif kind == 'elif':
            if not stack or stack[-1] != 'if':
                raise GenError(f'{where}: elif without if')
            out.append(f'{" " * (ind - 2)}}} else if ({bare(pay)}) {{')
        elif kind == 'else':
            if not stack or stack[-1] != 'if':
                raise GenError(f'{where}: else without if')
            out.append(f'{" " * (ind - 2)}}} else {{')
        elif kind == 'endif':
            if not stack or stack.pop() != 'if':
                raise GenError(f'{where}: endif without if')
            ind -= 2
            out.append(f'{" " * ind}}}')
        elif kind == 'loop':
            out.append(f'{p}while ({bare(pay)}) {{')
            stack.append('loop')
            ind += 2
        elif kind == 'endloop':
            if not stack or stack.pop() != 'loop':
                raise GenError(f'{where}: endloop without loop')
            ind -= 2
            out.append(f'{" " * ind}}}')
        else:
            raise GenError(f'{where}: internal: {kind}')
    if stack:
        raise GenError(f'{st.where}: state {st.name}: unclosed {stack[-1]}')
    return out


def emit_state(st):
    lines = []
    lines.append(f'// state {st.num}: {st.attrs.get("form", st.name)}')
    if 'seq' in st.attrs:
        lines.append(f'// {st.attrs["seq"]}' + (f'  ({st.attrs["cycles"]} cycles)' if 'cycles' in st.attrs else ''))
    lines.append(f'void m68000_device::{st.name}_df() {{')
    lines.extend(emit_body(st, False))
    lines.append('}')
    lines.append('')
    lines.append(f'void m68000_device::{st.name}_dp() {{')
    lines.append('  switch (inst_substate) {')
    lines.append('  case 0: break;')
    for a in sorted(st.accesses, key=lambda a: a.site):
        lines.append(f'  case {2 * a.site - 1}: goto r{a.site};')
        lines.append(f'  case {2 * a.site}: goto d{a.site};')
    lines.append('  default: return;')
    lines.append('  }')
    lines.extend(emit_body(st, True))
    lines.append('}')
    lines.append('')
    return lines


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def generate(outdir, paths):
    macros, top = read_files(paths)
    states = parse_states(expand(top, macros))
    by_num = {}
    names = set()
    for st in states:
        if not 0 <= st.num < NSTATES:
            raise GenError(f'{st.where}: state number {st.num} out of range')
        if st.num in by_num:
            raise GenError(f'{st.where}: state {st.num} already defined at {by_num[st.num].where}')
        if st.name in names:
            raise GenError(f'{st.where}: handler name {st.name} used twice')
        if st.num >= 10 and st.value is None:
            raise GenError(f'{st.where}: instruction state {st.num} needs VALUE MASK')
        if st.value is not None and (st.value & ~st.mask) & 0xFFFF:
            raise GenError(f'{st.where}: value 0x{st.value:04X} has bits outside mask 0x{st.mask:04X}')
        if st.attrs.get('open') != '1' and (not st.steps or st.steps[-1][0] != 'end'):
            raise GenError(f'{st.where}: state {st.name} does not finish with `end` (add open=1 if meant)')
        names.add(st.name)
        by_num[st.num] = st
        number_sites(st)
    for n in range(10):
        if n not in by_num:
            raise GenError(f'exception state {n} is not described')
    # the packed decode table: ascending value, ascending state number
    instr = sorted((st for st in states if st.num >= 10), key=lambda s: s.num)
    for a, b in zip(instr, instr[1:]):
        if b.value < a.value or (b.value == a.value and not (a.mask & ~b.mask)):
            raise GenError(f'{b.where}: state {b.num} (0x{b.value:04X}) must come after state {a.num} '
                           f'(0x{a.value:04X}) in value order')

    os.makedirs(outdir, exist_ok=True)
    decl = ['// Generated by tools/m68kgen from tools/m68kgen/groups; do not edit.']
    for st in sorted(states, key=lambda s: s.num):
        decl.append(f'void {st.name}_df();')
        decl.append(f'void {st.name}_dp();')
    write_if_changed(os.path.join(outdir, 'm68000_handlers.inc'), '\n'.join(decl) + '\n')

    src = ['// Generated by tools/m68kgen from tools/m68kgen/groups; do not edit.',
           '#include "cpu/m68000/m68000.h"', '']
    for st in sorted(states, key=lambda s: s.num):
        src.extend(emit_state(st))
    fallback = by_num[6]
    for tbl, suffix in (('s_handlers_df', '_df'), ('s_handlers_dp', '_dp')):
        src.append(f'const m68000_device::handler m68000_device::{tbl}[{NSTATES}] = {{')
        for n in range(NSTATES):
            st = by_num.get(n, fallback)
            src.append(f'  &m68000_device::{st.name}{suffix},')
        src.append('};')
        src.append('')
    src.append('const uint16_t m68000_device::s_packed_decode_table[][3] = {')
    for st in instr:
        src.append(f'  {{0x{st.value:04X}, 0x{st.mask:04X}, {st.num}}},')
    src.append('  {0xA000, 0xF000, 8},')
    src.append('  {0xF000, 0xF000, 9},')
    src.append('  {0, 0, 0},')
    src.append('};')
    src.append('')
    src.append('const m68000_state_info m68000_device::s_state_info[] = {')
    for st in sorted(states, key=lambda s: s.num):
        cyc = st.attrs.get('cycles', '-1')
        seq = st.attrs.get('seq', '')
        form = st.attrs.get('form', '')
        val = st.value if st.value is not None else 0
        mask = st.mask if st.mask is not None else 0
        src.append(f'  {{{st.num}, {c_string(st.name)}, {c_string(form)}, 0x{val:04X}, 0x{mask:04X}, '
                   f'{int(cyc)}, {c_string(seq)}, {st.max_sub}}},')
    src.append('  {-1, nullptr, nullptr, 0, 0, 0, nullptr, 0},')
    src.append('};')
    write_if_changed(os.path.join(outdir, 'm68000_handlers.cpp'), '\n'.join(src) + '\n')


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        generate(argv[1], sorted(argv[2:], key=os.path.basename))
    except GenError as e:
        print(f'm68kgen: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
