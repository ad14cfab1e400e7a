#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not use.

The layers, each using only those below it: app > sections > document > package > xml >
base; html beside document, using only base and platform; platform beside base, used from
package up. main.cpp sits above them all.
"""
import os
import re
import sys

MAY_USE = {
    'base': {'base'},
    'platform': {'platform', 'base'},
    'xml': {'xml', 'base'},
    'package': {'package', 'xml', 'base', 'platform'},
    'document': {'document', 'package', 'xml', 'base', 'platform'},
    'html': {'html', 'base', 'platform'},
    'sections': {'sections', 'document', 'package', 'xml', 'base', 'platform'},
    'app': {'app', 'sections', 'document', 'html', 'package', 'xml', 'base', 'platform'},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.MULTILINE)


def main():
    src = sys.argv[1]
    wrong = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(folder, name)
            parts = os.path.relpath(path, src).split(os.sep)
            if len(parts) == 1:
                continue
            layer = parts[0]
            if layer not in MAY_USE:
                wrong.append(f'{path}: folder {layer}/ is no layer')
                continue
            with open(path, encoding='utf-8') as f:
                for used in INCLUDE.findall(f.read()):
                    if used not in MAY_USE[layer]:
                        wrong.append(f'{path}: {layer} includes {used}/')
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
