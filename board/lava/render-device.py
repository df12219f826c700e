#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Renders a device dictionary as lava-server does, into the device
configuration lava-run takes.

    render-device.py TEMPLATES DICTIONARY

TEMPLATES is lava-server's folder of device types; the dictionary is
looked for in its own folder first.  The rendered YAML goes to standard
output."""

import os
import sys

import jinja2
import jinja2.sandbox

try:
    # lava-server's own environment since 2023.10, with the filters its
    # device types use (qemu_guest_fs_interface, shlex_quote, yaml_quote).
    from lava_common.jinja import create_device_templates_env
except ImportError:
    create_device_templates_env = None


def templates_environment(loader):
    """The environment lava-server renders device dictionaries in: its
    own where lava-common has it, else the one it made itself before
    (lava_scheduler_app/environment.py), which had no filters."""
    if create_device_templates_env is not None:
        return create_device_templates_env(loader=loader)
    return jinja2.sandbox.SandboxedEnvironment(
        loader=loader, autoescape=False, trim_blocks=True)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: render-device.py TEMPLATES DICTIONARY\n")
        return 2
    templates, dictionary = sys.argv[1], sys.argv[2]
    environment = templates_environment(jinja2.FileSystemLoader(
        [os.path.dirname(os.path.abspath(dictionary)), templates]))
    try:
        text = environment.get_template(
            os.path.basename(dictionary)).render()
    except jinja2.TemplateError as error:
        sys.stderr.write("render-device.py: %s: %s\n" % (dictionary, error))
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
