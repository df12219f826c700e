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


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: render-device.py TEMPLATES DICTIONARY\n")
        return 2
    templates, dictionary = sys.argv[1], sys.argv[2]
    # The server's own settings (lava_scheduler_app/environment.py).
    environment = jinja2.sandbox.SandboxedEnvironment(
        loader=jinja2.FileSystemLoader(
            [os.path.dirname(os.path.abspath(dictionary)), templates]),
        autoescape=False, trim_blocks=True)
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
