#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads make target-check's reports back as a CI server would.

    read_reports.py junit FILE
    read_reports.py ktap FILE [KUNIT_DIR]
    read_reports.py lava FILE

Prints one line a case, "TABLE<TAB>NAME<TAB>pass|fail|skip", then the
count as the batch's closing line says it ("N passed, N failed, N
skipped").  JUnit is read with xml.etree; KTAP with the kernel's own
parser, kunit_parser.py from KUNIT_DIR (linux's tools/testing/kunit),
or, without one, by the format's rules (Documentation/dev-tools/ktap.rst);
lava is the results lava-test-case was given, "SET ID RESULT" lines.
Exits 1 when the file cannot be read so, 2 for a wrong command line.
"""

import inspect
import io
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def junit(path):
    """The cases of a JUnit file, and whether its own counts agree."""
    root = ElementTree.parse(path).getroot()
    cases = []
    for suite in root.iter('testsuite'):
        counted = {'fail': 0, 'skip': 0}
        for case in suite.iter('testcase'):
            if case.find('failure') is not None:
                result = 'fail'
            elif case.find('skipped') is not None:
                result = 'skip'
            else:
                result = 'pass'
            counted[result] = counted.get(result, 0) + 1
            cases.append((suite.get('name'), case.get('name'), result))
        said = (int(suite.get('tests')), int(suite.get('failures')), int(suite.get('skipped')))
        seen = (len(list(suite.iter('testcase'))), counted['fail'], counted['skip'])
        if said != seen:
            sys.exit(f'{path}: testsuite {suite.get("name")} counts {said}, holds {seen}')
    return cases


def ktap_by_kunit(path, kunit_dir):
    """The cases of a KTAP file as kunit_parser reads them."""
    sys.path.insert(0, kunit_dir)
    import kunit_parser  # pylint: disable=import-outside-toplevel
    import kunit_printer  # pylint: disable=import-outside-toplevel
    # Its summary kept quiet: 7.2's parser takes a printer and has one that
    # prints nothing; 6.1's and 6.12's print to the module's stdout.
    quiet = getattr(kunit_printer, 'null_printer', None) or kunit_printer.Printer(io.StringIO())
    kunit_printer.stdout = quiet
    kunit_parser.stdout = quiet
    with open(path, encoding='utf-8') as lines:
        if 'printer' in inspect.signature(kunit_parser.parse_run_tests).parameters:
            main = kunit_parser.parse_run_tests(lines, quiet)
        else:
            main = kunit_parser.parse_run_tests(lines)
    if main.counts.errors:
        print(f'kunit_parser: {main.counts.errors} errors, {main.counts.crashed} missing', file=sys.stderr)
    statuses = {kunit_parser.TestStatus.SUCCESS: 'pass', kunit_parser.TestStatus.FAILURE: 'fail',
        kunit_parser.TestStatus.SKIPPED: 'skip'}
    return [(suite.name, case.name.strip(), statuses.get(case.status, 'crashed'))
        for suite in main.subtests for case in suite.subtests]


RESULT = re.compile(r'^( *)(ok|not ok) ([0-9]+) (?:- )?([^#]*?)\s*(?:# (SKIP|TODO)\b.*)?$')
PLAN = re.compile(r'^( *)1\.\.([0-9]+)$')
SUBTEST = re.compile(r'^ *# Subtest: (.*)$')


def ktap_by_rules(path):
    """The cases of a KTAP file read by the format's rules: a version
    line first, a plan, result lines numbered from 1, a subtest's lines
    indented four more than its parent's."""
    with open(path, encoding='utf-8') as file:
        lines = file.read().splitlines()
    if not lines or lines[0] != 'KTAP version 1':
        sys.exit(f'{path}: no "KTAP version 1" line first')
    cases, suite, numbers, plans = [], None, {0: 0, 4: 0}, {}
    for line in lines[1:]:
        if line.strip().startswith('#') and not SUBTEST.match(line):
            continue
        if line.strip() == 'KTAP version 1':
            numbers[4] = 0
            continue
        subtest = SUBTEST.match(line)
        plan = PLAN.match(line)
        result = RESULT.match(line)
        if subtest:
            suite = subtest.group(1)
        elif plan:
            plans[len(plan.group(1))] = int(plan.group(2))
        elif result:
            depth = len(result.group(1))
            numbers[depth] = numbers.get(depth, 0) + 1
            if int(result.group(3)) != numbers[depth]:
                sys.exit(f'{path}: result {result.group(3)} where {numbers[depth]} was due: {line}')
            if depth == 4:
                status = 'skip' if result.group(5) == 'SKIP' else \
                    'pass' if result.group(2) == 'ok' else 'fail'
                cases.append((suite, result.group(4), status))
            elif depth == 0:
                if result.group(4) != suite:
                    sys.exit(f'{path}: the result of {result.group(4)} ends {suite}')
                if numbers[4] != plans.get(4):
                    sys.exit(f'{path}: {suite} planned {plans.get(4)}, holds {numbers[4]}')
        else:
            sys.exit(f'{path}: not a KTAP line: {line}')
    if numbers[0] != plans.get(0):
        sys.exit(f'{path}: {plans.get(0)} subtests planned, {numbers[0]} there')
    return cases


def lava(path):
    """The cases lava-test-case was given."""
    results = {'pass': 'pass', 'fail': 'fail', 'skip': 'skip'}
    with open(path, encoding='utf-8') as file:
        return [(fields[0], fields[1], results[fields[2]])
            for fields in (line.split() for line in file) if fields]


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ('junit', 'ktap', 'lava') or len(sys.argv) > 4:
        print('usage: read_reports.py junit FILE | ktap FILE [KUNIT_DIR] | lava FILE', file=sys.stderr)
        sys.exit(2)
    kind, path = sys.argv[1], sys.argv[2]
    if kind == 'junit':
        cases = junit(path)
    elif kind == 'lava':
        cases = lava(path)
    elif len(sys.argv) == 4 and os.path.isfile(os.path.join(sys.argv[3], 'kunit_parser.py')):
        cases = ktap_by_kunit(path, sys.argv[3])
    else:
        cases = ktap_by_rules(path)
    for case in cases:
        print('\t'.join(case))
    count = {result: sum(1 for case in cases if case[2] == result)
        for result in ('pass', 'fail', 'skip', 'crashed')}
    print(f'{count["pass"]} passed, {count["fail"]} failed, {count["skip"]} skipped'
        + (f', {count["crashed"]} crashed' if count['crashed'] else ''))


if __name__ == '__main__':
    main()
