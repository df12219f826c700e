# SPDX-License-Identifier: MIT
"""make target-check's batch on a board labgrid reaches, each of its cases
a pytest case (board/labgrid/README.md).

    pytest --lg-env ENV board/labgrid/test_batch.py --junitxml=REPORT

labgrid's pytest plugin gives the target of ENV; its SSHDriver sends the
batch (ADDER_BATCH: make lava-jobs' lab/target-batch.tar.gz, the ARMv5T
client and probe, the case runner, the board's wrappers and the tables),
plays it once (ADDER_TABLES, the tables' paths in it) with DRIVER,
ADDER_MODULE, BOARD_MAJOR and OTHER_USER as make target-check passes them,
and takes it away again.  Each case named in ADDER_CASES (a file, one
name a line: target/target-check.sh --cases) passes, fails with its
details or is skipped with its reason as the runner said; a case the
runner did not report fails."""

import base64
import os
import shlex

import pytest

# A command line the board's shell takes whole (49152 bytes failed on the
# ARM926): the batch goes in pieces of this size.
CHUNK = 8192
REMOTE = "/tmp/labgrid-batch"
# The variables make target-check hands the batch, if set.
PASSED_ON = ("DRIVER", "ADDER_MODULE", "BOARD_MAJOR", "OTHER_USER")


def case_names():
    with open(os.environ["ADDER_CASES"], encoding="utf-8") as names:
        return [name.rstrip("\n") for name in names if name.strip()]


def send(ssh, path, remote):
    """The file to REMOTE on the board, in base64 pieces: a small board's
    SSH server has no SFTP or scp."""
    with open(path, "rb") as local:
        text = base64.b64encode(local.read()).decode("ascii")
    ssh.run_check("rm -f %s.b64" % remote)
    for start in range(0, len(text), CHUNK):
        ssh.run_check("printf %%s %s >>%s.b64" % (text[start:start + CHUNK], remote))
    ssh.run_check("base64 -d %s.b64 >%s && rm %s.b64" % (remote, remote, remote))


def reports(lines, names):
    """Each case's result and details from the runner's lines:
    {name: (PASS|FAIL|SKIP, [lines])}."""
    found = {}
    current = None
    for line in lines:
        if line.startswith("  ") and current is not None:
            found[current][1].append(line)
            continue
        current = None
        for result in ("PASS", "FAIL", "SKIP"):
            prefix = result + ": "
            if not line.startswith(prefix):
                continue
            text = line[len(prefix):]
            # A skipped case's reason follows its name: the longest that fits.
            fitting = [name for name in names
                       if text == name or text.startswith(name + " (")]
            if fitting:
                current = max(fitting, key=len)
                found[current] = (result, [text[len(current):].strip(" ()")]
                                  if result == "SKIP" else [])
    return found


@pytest.fixture(scope="session")
def batch(target):
    ssh = target.get_driver("SSHDriver")
    target.activate(ssh)
    ssh.run_check("rm -rf %s && mkdir -m 755 %s" % (REMOTE, REMOTE))
    send(ssh, os.environ["ADDER_BATCH"], REMOTE + "/batch.tar.gz")
    ssh.run_check("cd %s && gzip -dc batch.tar.gz | tar -xf - && chmod 755 user_application adder_probe"
                  % REMOTE)
    environment = ["CLIENT=%s/user_application" % REMOTE, "PROBE=%s/adder_probe" % REMOTE,
                   "TMPDIR=%s" % REMOTE]
    environment += ["%s=%s" % (name, shlex.quote(os.environ[name]))
                    for name in PASSED_ON if os.environ.get(name)]
    output, _, status = ssh.run(
        "cd %s && %s sh tests/run_cases.sh target/device.sh %s 2>&1"
        % (REMOTE, " ".join(environment), os.environ["ADDER_TABLES"]), timeout=1800)
    ssh.run("rm -rf %s" % REMOTE)
    # 1: a case failed, 77: every case skipped; anything else: no batch.
    assert status in (0, 1, 77), "the batch ended with status %d:\n%s" % (
        status, "\n".join(output[-20:]))
    return reports(output, case_names())


@pytest.mark.parametrize("name", case_names())
def test_case(batch, name):
    assert name in batch, "the runner did not report the case"
    result, details = batch[name]
    if result == "SKIP":
        pytest.skip(details[0] if details else "skipped")
    assert result == "PASS", "\n".join(details)
