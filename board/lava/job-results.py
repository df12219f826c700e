#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The test cases of a job that lava-run played, from its log.

    job-results.py < LOG
    job-results.py --lines < LOG

lava-run logs one YAML mapping a line (tagged values, so not JSON), a
server's log (lavacli jobs logs --raw) each as an item of a list; the
lines of level "results" outside LAVA's own definition are the job's
cases.  Prints "RESULT DEFINITION SET ID" for each, in the order they
came ("-" for a case outside any set), then "job RESULT" for the job's
own outcome, as lava-run judged it.

With --lines, prints instead what the board's console carried while the
job's test definitions ran (from each one's start to its end), without
LAVA's own signals: the batch's lines, for make target-check's reports
(target/target-check.sh --report)."""

import sys

import yaml


def entries(log):
    """The log's mappings of the levels a reader here needs."""
    for line in log:
        if '"results"' not in line and '"target"' not in line:
            continue
        if line.startswith("- "):
            line = line[2:]
        try:
            entry = yaml.safe_load(line)
        except yaml.YAMLError:
            continue
        if isinstance(entry, dict):
            yield entry


def results(log):
    job = "missing"
    for entry in entries(log):
        if entry.get("lvl") != "results":
            continue
        result = entry.get("msg", {})
        if result.get("definition") == "lava":
            if result.get("case") == "job":
                job = result.get("result")
            continue
        print("%s %s %s %s" % (result.get("result"), result.get("definition"),
                               result.get("set", "-"), result.get("case")))
    print("job %s" % job)


def console_lines(log):
    running = False
    for entry in entries(log):
        line = entry.get("msg")
        if entry.get("lvl") != "target" or not isinstance(line, str):
            continue
        if line.startswith("<LAVA_SIGNAL_STARTRUN "):
            running = True
        elif line.startswith("<LAVA_SIGNAL_ENDRUN "):
            running = False
        elif running and not line.startswith("<LAVA_SIGNAL_"):
            print(line)


def main():
    if sys.argv[1:] == ["--lines"]:
        console_lines(sys.stdin)
    elif len(sys.argv) == 1:
        results(sys.stdin)
    else:
        sys.stderr.write("usage: job-results.py [--lines] < LOG\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
