#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Submits a lab's jobs, waits for them and judges their results as LAVA
holds them, for board/lava/lab.sh.

    lab-jobs.py SERVER JOBS

SERVER is the XML-RPC address (http://USER:TOKEN@HOST:PORT/RPC2).  JOBS
is a file of lines "NAME<TAB>JOB<TAB>IDS": the job's name in the table,
its job file and a file of the case ids it must report, one a line
(lava-report.sh --ids).  Each line is submitted once, in order.

A job is waited for until it ends; one still Running two minutes past its
own timeout (timeouts: job:) is failed by name and canceled, and so is one
never started once no job has run for five minutes.  Its results count
each case id once; a job passes when it is Complete and its cases are
the expected ones, each reported once, none failed.  Prints a table of
the jobs, the devices' share of each worker, and the closing line "N jobs,
C Complete, P passed, F failed, S s from the first submission to the last
end".  Exits 0 when every job passed, 1 otherwise."""

import collections
import datetime
import sys
import time
import xmlrpc.client

import yaml

POLL_SECONDS = 2
GRACE_SECONDS = 120
IDLE_SECONDS = 300


def seconds(value):
    """A time the server gave, in seconds since the epoch."""
    if value is None or value == "":
        return None
    if isinstance(value, xmlrpc.client.DateTime):
        value = datetime.datetime.strptime(value.value, "%Y%m%dT%H:%M:%S")
        return value.replace(tzinfo=datetime.timezone.utc).timestamp()
    text = str(value).replace("Z", "+00:00")
    moment = datetime.datetime.fromisoformat(text)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment.timestamp()


def job_timeout(path):
    """The job's own timeout, in seconds."""
    with open(path, encoding="utf-8") as job_file:
        timeout = yaml.safe_load(job_file)["timeouts"]["job"]
    return (timeout.get("days", 0) * 86400 + timeout.get("hours", 0) * 3600
            + timeout.get("minutes", 0) * 60 + timeout.get("seconds", 0))


def submit(server, lines):
    jobs = []
    for line in lines:
        name, path, ids_path = line.rstrip("\n").split("\t")
        with open(path, encoding="utf-8") as job_file:
            definition = job_file.read()
        with open(ids_path, encoding="utf-8") as ids_file:
            expected = [case for case in ids_file.read().split("\n") if case]
        ids = server.scheduler.jobs.submit(definition)
        if isinstance(ids, list):
            ids = ids[0]
        jobs.append({"id": int(ids), "name": name, "expected": expected,
                     "timeout": job_timeout(path), "fault": None})
        print("submitted %s as job %s" % (name, ids), flush=True)
    return jobs


def wait(server, jobs):
    """Waits until every job ended or was given up."""
    last_activity = time.time()
    while True:
        left = 0
        running = 0
        now = time.time()
        for job in jobs:
            if job["fault"] is not None:
                continue
            shown = server.scheduler.jobs.show(job["id"])
            job["shown"] = shown
            state = shown["state"]
            if state == "Finished":
                continue
            left += 1
            started = seconds(shown.get("start_time"))
            if state == "Running" and started is not None:
                running += 1
                last_activity = now
                if now - started > job["timeout"] + GRACE_SECONDS:
                    job["fault"] = "still Running past its timeout of %d s and %d s more" % (
                        job["timeout"], GRACE_SECONDS)
            elif state == "Submitted" and now - last_activity > IDLE_SECONDS:
                job["fault"] = "never started (no job ran for %d s)" % IDLE_SECONDS
            if job["fault"] is not None:
                print("giving up job %d (%s): %s" % (job["id"], job["name"], job["fault"]),
                      flush=True)
                server.scheduler.jobs.cancel(job["id"])
        if left == 0:
            return
        time.sleep(POLL_SECONDS)


def named(cases):
    """The first few of the cases, and how many there are."""
    text = ", ".join(cases[:3])
    if len(cases) > 3:
        text += " and %d more" % (len(cases) - 3)
    return text


def judge(server, job):
    """Counts the job's results by case id and says what is wrong."""
    results = yaml.safe_load(server.results.get_testjob_results_yaml(job["id"])) or []
    seen = collections.Counter()
    outcome = {}
    for result in results:
        if result.get("suite") == "lava":
            continue
        case = result["name"]
        seen[case] += 1
        outcome[case] = result["result"]
    counts = collections.Counter(outcome.values())
    faults = []
    if job["fault"] is not None:
        faults.append(job["fault"])
    health = job["shown"]["health"]
    if health != "Complete":
        faults.append(health)
    expected = set(job["expected"])
    for what, cases in (
            ("reported more than once", [case for case, times in seen.items() if times > 1]),
            ("missing", expected - set(seen)),
            ("not in the batch", set(seen) - expected),
            ("failed", [case for case, result in outcome.items() if result == "fail"])):
        if cases:
            faults.append("%s: %s" % (what, named(sorted(cases))))
    return counts, sum(seen.values()), faults


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: lab-jobs.py SERVER JOBS\n")
        return 2
    server = xmlrpc.client.ServerProxy(sys.argv[1], allow_none=True)
    with open(sys.argv[2], encoding="utf-8") as lines:
        jobs = submit(server, list(lines))
    wait(server, jobs)

    print("%-5s %-22s %-14s %-10s %5s %5s %5s %7s %7s  %s" % (
        "job", "name", "device", "health", "pass", "fail", "skip", "results", "seconds", "faults"))
    passed = complete = 0
    workers = collections.Counter()
    submitted, ended = [], []
    for job in jobs:
        shown = server.scheduler.jobs.show(job["id"])
        job["shown"] = shown
        counts, reported, faults = judge(server, job)
        start, end = seconds(shown.get("start_time")), seconds(shown.get("end_time"))
        submitted.append(seconds(shown.get("submit_time")))
        if end is not None:
            ended.append(end)
        took = "-" if start is None or end is None else "%d" % (end - start)
        device = shown.get("device") or "-"
        if device.startswith("adder-qemu-"):
            workers[device.split("-")[2]] += 1
        complete += shown["health"] == "Complete"
        passed += not faults
        print("%-5d %-22s %-14s %-10s %5d %5d %5d %7d %7s  %s" % (
            job["id"], job["name"], device, shown["health"], counts.get("pass", 0),
            counts.get("fail", 0), counts.get("skip", 0), reported, took,
            "; ".join(faults) or "-"))
    if workers:
        print("jobs by worker: " + ", ".join(
            "%s: %d" % (worker, workers[worker]) for worker in sorted(workers, key=int)))
    wall = "-"
    if ended and None not in submitted:
        wall = "%d" % (max(ended) - min(submitted))
    print("%d jobs, %d Complete, %d passed, %d failed, %s s from the first submission to the last end"
          % (len(jobs), complete, passed, len(jobs) - passed, wall), flush=True)
    return 0 if passed == len(jobs) else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # lab.sh, interrupted too, stops the lab.
        sys.exit(130)
