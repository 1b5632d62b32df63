#!/usr/bin/env python3
"""Writes, from the WebView2 SDK's WebView2.h, one C++ base class per named
interface that implements every method of that interface and of the
interfaces it derives from (IUnknown aside) by reporting the call and
answering E_NOTIMPL, plus the list of the IIDs the interface answers to.
The test runtime derives from these and overrides only what the program
uses, so whatever else the program calls is refused as a runtime that lacks
it would, and is seen in the record.

  generate_not_implemented.py WebView2.h OUTPUT.hpp INTERFACE...
"""
import re
import sys

DECLARATION = re.compile(
    r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
METHOD = re.compile(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;',
                    re.S)
COMMENT = re.compile(r'/\*.*?\*/', re.S)


def interfaces(header):
    found = {}
    for name, base, body in DECLARATION.findall(header):
        methods = []
        for method, parameters in METHOD.findall(body):
            methods.append((method, unnamed(parameters)))
        found[name] = (base, methods)
    return found


def unnamed(parameters):
    """The parameter list with each name turned into a comment: the
    generated bodies use none of them."""
    text = ' '.join(COMMENT.sub(' ', parameters).split())
    if text in ('', 'void'):
        return ''
    out = []
    for parameter in text.split(','):
        parameter = parameter.strip()
        match = re.match(r'^(.*?)(\w+)\s*$', parameter)
        out.append(f'{match.group(1).strip()} /*{match.group(2)}*/')
    return ', '.join(out)


def chain(found, name):
    names = []
    while name in found:
        names.append(name)
        name = found[name][0]
    if name != 'IUnknown':
        sys.exit(f'{names[-1]} derives from {name}, which is not in the header')
    return names


def emit(found, name):
    names = chain(found, name)
    lines = [f'// {name} with every method refused.',
             f'class NotImplemented_{name} : public {name} {{',
             ' protected:',
             '  // Told of each refused call, by "Interface::Method".',
             '  virtual void unimplemented(const char* method) = 0;',
             '',
             ' public:']
    for interface in reversed(names):
        for method, parameters in found[interface][1]:
            lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({parameters}) override {{')
            lines.append(f'    unimplemented("{interface}::{method}");')
            lines.append('    return E_NOTIMPL;')
            lines.append('  }')
    lines.append('};')
    iids = ', '.join(f'&IID_{interface}' for interface in names)
    lines.append(f'inline const IID* const iids_of_{name}[] = {{{iids}}};')
    return '\n'.join(lines)


def main():
    header_path, output_path, *wanted = sys.argv[1:]
    with open(header_path, encoding='utf-8', errors='replace') as header:
        found = interfaces(header.read())
    missing = [name for name in wanted if name not in found]
    if missing:
        sys.exit('not in the header: ' + ', '.join(missing))
    parts = ['// Generated from WebView2.h by generate_not_implemented.py; do not edit.',
             '#pragma once', '', '#include "WebView2.h"', '',
             'namespace quellmar::standin {', '']
    parts += [emit(found, name) + '\n' for name in wanted]
    parts.append('}  // namespace quellmar::standin')
    with open(output_path, 'w', encoding='utf-8') as output:
        output.write('\n'.join(parts) + '\n')


if __name__ == '__main__':
    main()
