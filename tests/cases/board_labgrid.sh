# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# labgrid's environment for a board that board/serve.sh serves
# (board/labgrid/environment.sh): written from the folder serve.sh left,
# refused where that folder lacks a part or holds what it never writes,
# and loaded by labgrid with its drivers bound.  make labgrid-check plays
# the batch through it.
environment_file="# The board board/serve.sh serves from DIR, for labgrid\n# (board/labgrid/environment.sh).\ntargets:\n  main:\n    resources:\n      NetworkService:\n        address: '127.0.0.1'\n        port: 40022\n        username: 'root'\n      NetworkSerialPort:\n        host: '127.0.0.1'\n        port: 40023\n        protocol: raw\n        speed: 115200\n    drivers:\n      SSHDriver:\n        keyfile: 'DIR/key'\n      SerialDriver: {}\n      ShellDriver:\n        login_prompt: ' login: '\n        username: 'root'\n        password: 'PASSWORD'\n        prompt: '[#\$] '\n        login_timeout: 120\n"
testing "labgrid: the environment of a served board" 0 \
    "$(printf '%s' "$environment_file" | sed 's/PASSWORD/adder/')" \
    environment
testing "labgrid: the console's password from target.conf" 0 \
    "$(printf '%s' "$environment_file" | sed 's/PASSWORD/s3cret/')" \
    environment "target.conf=TARGET_PASSWORD=s3cret"
testing "labgrid: a folder that serves no board" 1 \
    "board/labgrid/environment.sh: no DIR/serial-target: does board/serve.sh serve a board there?\n" \
    environment serial-target=
testing "labgrid: an SSH target that is not serve.sh's" 1 \
    "board/labgrid/environment.sh: DIR/ssh-target is not ssh:USER@ADDRESS:PORT: ssh:root@board.lab:22 -oProxyCommand=x\n" \
    environment "ssh-target=ssh:root@board.lab:22 -oProxyCommand=x"
testing "labgrid: the environment loads, its drivers bound" 0 \
    "NetworkService 127.0.0.1 40022\nNetworkSerialPort 127.0.0.1 40023\nSSHDriver bound\nSerialDriver bound\nShellDriver bound\n" \
    loaded
