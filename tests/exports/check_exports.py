#!/usr/bin/env python3
"""Every function and variable that a public header exports must be in the
shared library's dynamic symbol table under its plain name.

A name that a header declares with ORXDllExport (functions) or
extern ORXDllVariable (variables) but that the library does not define, or
defines without default visibility or with C++ linkage, is reported and fails
the check. The one exception: a function declared inside a namespace (the
generated-type engine's entry points, which the libraries above the core
call) is a C++ function and is looked for under its qualified name.

The headers are run through the compiler's preprocessor (all in one
translation unit) so that declarations produced by macros are seen exactly as
the compiler sees them; the line markers tell which header each line belongs
to. Both export macros expand to visibility("default"), which is what is
searched for. Macros themselves and static inline functions export nothing
and are skipped.

usage: check_exports.py <c++ compiler> <src dir> <shared library> [<shared library> ...]

With several libraries (once other deliverables exist), a name passes when
any of them exports it.
"""

import os
import re
import subprocess
import sys
import tempfile

VISIBILITY = 'visibility("default")'


# Modules that are libraries of their own with a C++ interface: their
# classes are exported with C++ linkage, so they are not checked here.
CXX_INTERFACE_MODULES = ('zephc',)


def public_headers(src_dir):
    out = []
    for root, _dirs, files in os.walk(src_dir):
        if os.path.relpath(root, src_dir).split(os.sep)[0] in CXX_INTERFACE_MODULES:
            continue
        for name in files:
            if name.endswith('.h') and not name.endswith('_impl.h'):
                out.append(os.path.realpath(os.path.join(root, name)))
    return sorted(out)


def preprocess(cxx, src_dir, headers):
    """Returns {header path: text of its own lines after preprocessing}."""
    with tempfile.NamedTemporaryFile('w', suffix='.cpp', delete=False) as tu:
        for h in headers:
            tu.write('#include "%s"\n' % h)
        tu_name = tu.name
    try:
        res = subprocess.run([cxx, '-std=c++20', '-E', '-I', src_dir, tu_name],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True)
    finally:
        os.unlink(tu_name)
    if res.returncode != 0:
        sys.stderr.write(res.stderr)
        raise SystemExit('preprocessing the public headers failed')
    wanted = set(headers)
    per_file = {}
    current = None
    marker = re.compile(r'^# \d+ "([^"]*)"')
    for line in res.stdout.splitlines():
        m = marker.match(line)
        if m:
            path = os.path.realpath(m.group(1)) if os.path.exists(m.group(1)) else m.group(1)
            current = path if path in wanted else None
            continue
        if current is not None:
            per_file.setdefault(current, []).append(line)
    return {k: '\n'.join(v) for k, v in per_file.items()}


TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|::|\S')


def statements(text):
    """Splits preprocessed text into top-level declarations: (token list,
    whether it sits inside a namespace). Bodies of records and inline
    functions are skipped; extern "C" and namespace block openers are dropped
    so that their contents count as top level."""
    tokens = TOKEN.findall(text)
    stmt = []
    blocks = []  # 'namespace' or 'extern' per open block
    i = 0
    while i < len(tokens):
        t = tokens[i]
        in_namespace = 'namespace' in blocks
        if t == ';':
            if stmt:
                yield stmt, in_namespace
            stmt = []
        elif t == '{':
            if stmt[-2:] == ['extern', '"C"'] or (stmt and stmt[0] == 'namespace'):
                blocks.append('namespace' if stmt[0] == 'namespace' else 'extern')
                stmt = []
            else:
                depth = 1
                i += 1
                while i < len(tokens) and depth:
                    if tokens[i] == '{':
                        depth += 1
                    elif tokens[i] == '}':
                        depth -= 1
                    i += 1
                i -= 1
                stmt.append('{...}')
                # A function definition ends at its closing brace.
                if len(stmt) >= 2 and stmt[-2] in (')', 'noexcept', 'const'):
                    yield stmt, in_namespace
                    stmt = []
        elif t == '}':
            stmt = []  # end of an extern "C" or namespace block
            if blocks:
                blocks.pop()
        else:
            stmt.append(t)
        i += 1


def strip_attributes(tokens):
    out = []
    i = 0
    while i < len(tokens):
        if tokens[i] in ('__attribute__', 'alignas', '__declspec'):
            i += 1
            depth = 0
            while i < len(tokens):
                if tokens[i] == '(':
                    depth += 1
                elif tokens[i] == ')':
                    depth -= 1
                    if depth == 0:
                        i += 1
                        break
                i += 1
            continue
        out.append(tokens[i])
        i += 1
    return out


IDENT = re.compile(r'^[A-Za-z_]\w*$')
QUALIFIERS = {'const', 'volatile', 'restrict', '__restrict', '__restrict__'}


def declared_names(tokens):
    """Names declared by one declaration (function or variables)."""
    tokens = strip_attributes(tokens)
    if tokens[:2] == ['extern', '"C"']:
        tokens = tokens[2:]
    if 'typedef' in tokens:
        return []
    try:
        first_paren = tokens.index('(')
    except ValueError:
        first_paren = -1
    if first_paren >= 0:
        if tokens[first_paren + 1] == '*':
            # Pointer to function (variable) or function returning one.
            for t in tokens[first_paren + 2:]:
                if t in QUALIFIERS:
                    continue
                return [t] if IDENT.match(t) else []
            return []
        name = tokens[first_paren - 1]
        return [name] if IDENT.match(name) else []
    # Variables: possibly several declarators separated by commas.
    names = []
    depth = 0
    last_ident = None
    for t in tokens + [',']:
        if t in ('[', '(', '{'):
            if depth == 0 and last_ident:
                names.append(last_ident)
                last_ident = None
            depth += 1
        elif t in (']', ')', '}'):
            depth -= 1
        elif depth == 0 and t in (',', '='):
            if last_ident:
                names.append(last_ident)
            last_ident = None
            if t == '=':
                depth = 1000  # skip the initialiser up to the next declarator
        elif depth == 1000 and t == ',':
            depth = 0
        elif depth == 0 and IDENT.match(t):
            last_ident = t
    return names


def exported_declarations(text):
    """Yields (name, whether it is a C++ name inside a namespace)."""
    for stmt, in_namespace in statements(text):
        joined = ' '.join(stmt)
        if 'visibility' not in stmt or VISIBILITY.replace('(', ' ( ').replace(')', ' )') not in joined:
            continue
        if 'static' in stmt or 'inline' in stmt:
            continue  # not exported, whatever the attribute says
        for name in declared_names(stmt):
            yield name, in_namespace


def defined_symbols(library):
    """The plain names the library defines, and the last part of the
    qualified name of every C++ function it defines."""
    syms = set()
    cxx_names = set()
    for demangle in (False, True):
        res = subprocess.run(['nm', '-D', '--defined-only'] + (['-C'] if demangle else []) + [library],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        if res.returncode != 0:
            sys.stderr.write(res.stderr)
            raise SystemExit('nm failed on %s' % library)
        for line in res.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) < 3:
                continue
            if not demangle:
                syms.add(parts[2].split('@')[0])
            elif '::' in parts[2] and '(' in parts[2]:
                cxx_names.add(parts[2][:parts[2].index('(')].rsplit('::', 1)[-1])
    return syms, cxx_names


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    cxx, src_dir, libraries = argv[1], os.path.realpath(argv[2]), argv[3:]
    headers = public_headers(src_dir)
    texts = preprocess(cxx, src_dir, headers)
    symbols = set()
    cxx_symbols = set()
    for library in libraries:
        found, cxx_found = defined_symbols(library)
        if not found:
            raise SystemExit('no defined dynamic symbols in %s' % library)
        symbols |= found
        cxx_symbols |= cxx_found
    declared = 0
    missing = []
    for header in headers:
        for name, in_namespace in exported_declarations(texts.get(header, '')):
            declared += 1
            # A C++ function of a namespace is exported under its mangled
            # name; everything else under its plain C name.
            if name not in (cxx_symbols if in_namespace else symbols):
                missing.append((os.path.relpath(header, src_dir), name))
    if declared == 0:
        raise SystemExit('no exported declaration found: the header scan is broken')
    print('%d exported declarations in %d public headers checked against %s'
          % (declared, len(headers), ', '.join(os.path.basename(l) for l in libraries)))
    for header, name in missing:
        print('NOT EXPORTED: %s (declared in %s)' % (name, header))
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
