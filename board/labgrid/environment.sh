#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes labgrid's environment file for a board that board/serve.sh
# serves, from what it left in the board's folder: the SSH server
# (ssh-target), its key (ssh-options) and the console (serial-target),
# whose login is root's with the password of target.conf (TARGET_PASSWORD,
# "adder" where the folder has none).
#
#	board/labgrid/environment.sh DIR [OUTPUT]
#
# OUTPUT (default DIR/labgrid.yaml) gets one target, "main": the SSH
# server as a NetworkService with labgrid's SSHDriver, the console as a
# NetworkSerialPort (raw TCP) with its SerialDriver and a ShellDriver that logs
# in.  KEY_DIR is where the key is seen from where labgrid runs (default
# DIR: another root's view of the same folder).
set -euo pipefail

usage="usage: board/labgrid/environment.sh DIR [OUTPUT]"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
	echo "$usage" >&2
	exit 2
fi
dir=$(cd "$1" && pwd)
output=${2:-$dir/labgrid.yaml}
key_dir=${KEY_DIR:-$dir}

fail()
{
	echo "board/labgrid/environment.sh: $*" >&2
	exit 1
}

for file in ssh-target serial-target ssh-options key; do
	[ -f "$dir/$file" ] || fail "no $dir/$file: does board/serve.sh serve a board there?"
done
ssh_target=$(cat "$dir/ssh-target")
serial_target=$(cat "$dir/serial-target")
# ssh:USER@HOST:PORT and serial:socket://HOST:PORT, as board/serve.sh
# writes them.
[[ $ssh_target =~ ^ssh:([a-z_][a-z0-9_-]*)@([0-9.]+):([0-9]+)$ ]] ||
	fail "$dir/ssh-target is not ssh:USER@ADDRESS:PORT: $ssh_target"
ssh_user=${BASH_REMATCH[1]} ssh_host=${BASH_REMATCH[2]} ssh_port=${BASH_REMATCH[3]}
[[ $serial_target =~ ^serial:socket://([0-9.]+):([0-9]+)$ ]] ||
	fail "$dir/serial-target is not serial:socket://ADDRESS:PORT: $serial_target"
serial_host=${BASH_REMATCH[1]} serial_port=${BASH_REMATCH[2]}
password=adder
if [ -f "$dir/target.conf" ]; then
	conf_password=$(sed -n 's/^TARGET_PASSWORD=//p' "$dir/target.conf" | tail -n 1)
	[ -z "$conf_password" ] || password=$conf_password
fi
[[ $password =~ ^[A-Za-z0-9._-]+$ ]] || fail "the console's password has characters YAML would need quoted"

cat >"$output.part" <<EOF
# The board board/serve.sh serves from $dir, for labgrid
# (board/labgrid/environment.sh).
targets:
  main:
    resources:
      NetworkService:
        address: '$ssh_host'
        port: $ssh_port
        username: '$ssh_user'
      NetworkSerialPort:
        host: '$serial_host'
        port: $serial_port
        protocol: raw
        speed: 115200
    drivers:
      SSHDriver:
        keyfile: '$key_dir/key'
      SerialDriver: {}
      ShellDriver:
        login_prompt: ' login: '
        username: 'root'
        password: '$password'
        prompt: '[#$] '
        login_timeout: 120
EOF
mv "$output.part" "$output"
echo "$output"
