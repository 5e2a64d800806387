#!/usr/bin/env python3
"""Which lines of src/ each test file's tests cover, and which ones only they cover.

Used by `scripts/coverage.sh by-file`:
  coverage_by_file.py map BUILD_DIR             prints one line per test file: file<TAB>regex of its ctest tests
  coverage_by_file.py report OUT_DIR REPORT     reads OUT_DIR/<n>.json (gcovr JSON of file n's tests alone,
                                                n as in OUT_DIR/files.txt) and writes REPORT
"""
import collections
import json
import os
import re
import subprocess
import sys


def test_files(build_dir):
    """Maps each ctest test to the test source file that defines its suite, within its program's folder."""
    suites = {}
    for folder, _, names in os.walk('tests'):
        for name in names:
            if not name.endswith(('.cpp', '.h', '.inc')):
                continue
            path = os.path.join(folder, name)
            with open(path, errors='replace') as source:
                text = source.read()
            for match in re.finditer(r'\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,', text):
                suites.setdefault((path.split('/')[1], match.group(1)), path)
    listing = json.loads(subprocess.run(['ctest', '--test-dir', build_dir, '--show-only=json-v1'],
                                        capture_output=True, text=True, check=True).stdout)
    files = collections.defaultdict(list)
    for test in listing['tests']:
        labels = [p['value'] for p in test.get('properties', []) if p['name'] == 'LABELS']
        folder = labels[0][0] if labels else ''
        owner = None
        for part in test['name'].split('/'):  # Instantiation/Suite.Test/Parameter
            suite = part.split('.')[0]
            owner = suites.get((folder, suite)) or next((f for (_, s), f in suites.items() if s == suite), None)
            if owner:
                break
        files[owner or 'other:' + test['name']].append(test['name'])
    for owner in sorted(files):
        print('%s\t^(%s)$' % (owner, '|'.join(re.escape(name) for name in files[owner])))


def covered(path):
    with open(path) as data:
        report = json.load(data)
    lines = set()
    for entry in report['files']:
        name = re.sub(r'^.*?(src/)', r'\1', entry['file'])
        lines.update((name, line['line_number']) for line in entry['lines'] if line['count'] > 0)
    return lines


def report(out_dir, target):
    with open(os.path.join(out_dir, 'files.txt')) as listing:
        owners = [line.rstrip('\n') for line in listing]
    sets = {owner: covered(os.path.join(out_dir, '%d.json' % n)) for n, owner in enumerate(owners)}
    count = collections.Counter(line for lines in sets.values() for line in lines)
    out = ['# src/ lines covered by all test files together: %d' % len(count),
           '# per test file: lines only it covers / lines it covers; then those lines, by source file', '']
    for owner in sorted(sets, key=lambda o: -sum(1 for line in sets[o] if count[line] == 1)):
        alone = sorted(line for line in sets[owner] if count[line] == 1)
        out.append('%s: %d alone / %d' % (owner, len(alone), len(sets[owner])))
        by_source = collections.defaultdict(list)
        for source, number in alone:
            by_source[source].append(str(number))
        out.extend('    %s: %s' % (source, ' '.join(numbers)) for source, numbers in sorted(by_source.items()))
    with open(target, 'w') as written:
        written.write('\n'.join(out) + '\n')
    print('\n'.join(line for line in out if not line.startswith('    ')))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'map':
        test_files(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == 'report':
        report(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
