#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The test cases of a job that lava-run played, from its log.

    job-results.py < LOG

lava-run logs one YAML mapping a line (tagged values, so not JSON); the
lines of level "results" outside LAVA's own definition are the job's
cases.  Prints "RESULT DEFINITION SET ID" for each, in the order they
came ("-" for a case outside any set), then "job RESULT" for the job's
own outcome, as lava-run judged it."""

import sys

import yaml


def main():
    if len(sys.argv) != 1:
        sys.stderr.write("usage: job-results.py < LOG\n")
        return 2
    job = "missing"
    for line in sys.stdin:
        if '"results"' not in line:
            continue
        try:
            entry = yaml.safe_load(line)
        except yaml.YAMLError:
            continue
        if not isinstance(entry, dict) or entry.get("lvl") != "results":
            continue
        result = entry.get("msg", {})
        if result.get("definition") == "lava":
            if result.get("case") == "job":
                job = result.get("result")
            continue
        print("%s %s %s %s" % (result.get("result"), result.get("definition"),
                               result.get("set", "-"), result.get("case")))
    print("job %s" % job)
    return 0


if __name__ == "__main__":
    sys.exit(main())
