#!/usr/bin/env python3
"""Feeds the catalogue generator the real data with one fault each and expects it to refuse.

usage: gen_catalogue_test.py GENERATOR CATALOGUE TOKENS_H
"""
import os
import subprocess
import sys
import tempfile


def replace_line(lines, starts, new):
    i = next(n for n, l in enumerate(lines) if l.startswith(starts))
    return lines[:i] + ([new] if new is not None else []) + lines[i + 1:]


def main(generator, catalogue, tokens_h):
    with open(catalogue, encoding='utf-8') as f:
        lines = f.read().split('\n')
    faults = {
        'duplicate id': (replace_line(lines, '2 2 I ', '1 2 I "Again"'), 'duplicate id 1'),
        'unsorted id': (replace_line(lines, '3 3 I ', '0 3 I "Back"'), 'unsorted id 0'),
        'one record less': (replace_line(lines, '4 4 I ', None), '871 records'),
        'severity counts': (replace_line(lines, '5 5 E ', '5 5 W "Warning"'), 'severities'),
        'text too long': (replace_line(lines, '1 1 E ', '1 1 E "' + 'x' * 1076 + '"'), '1076 characters'),
        'unknown token': (replace_line(lines, '1 1 E ', '1 1 E "Count %ZEMA_TOKID_COLCOUNT%"'), 'COLCOUNT'),
    }
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'table.cpp')
        good = subprocess.run([sys.executable, generator, catalogue, tokens_h, out], capture_output=True, text=True)
        if good.returncode != 0:
            print(f'the real catalogue was refused: {good.stderr}')
            failed += 1
        for name, (data, expected) in faults.items():
            path = os.path.join(tmp, 'catalogue.txt')
            with open(path, 'w', encoding='utf-8') as f:
                f.write('\n'.join(data))
            r = subprocess.run([sys.executable, generator, path, tokens_h, out], capture_output=True, text=True)
            if r.returncode == 0 or expected not in r.stderr:
                print(f'{name}: expected a refusal naming "{expected}", got rc {r.returncode}: {r.stderr}')
                failed += 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
