# shellcheck shell=sh
# shellcheck disable=SC2154 # scratch, last_status: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Wrappers for the labgrid table (cases/board_labgrid.sh), played on the
# host: board/labgrid/environment.sh on a folder as board/serve.sh leaves
# one, and labgrid loading what it wrote.
: "${PROJECT_DIR:?PROJECT_DIR must name the top directory of the project}"

# served_copy [FILE=TEXT...]: in "$scratch/served", what board/serve.sh
# leaves for a board it serves on 127.0.0.1 (SSH on 40022, the console on
# 40023, a key file that is none: nothing is reached), with each FILE
# holding TEXT instead ("" removes it).
served_copy()
{
	rm -rf "$scratch/served"
	mkdir -p "$scratch/served"
	echo "ssh:root@127.0.0.1:40022" >"$scratch/served/ssh-target"
	echo "serial:socket://127.0.0.1:40023" >"$scratch/served/serial-target"
	echo "-i $scratch/served/key -o IdentitiesOnly=yes" >"$scratch/served/ssh-options"
	echo "not a key: environment.sh only names it" >"$scratch/served/key"
	for served_file in "$@"; do
		rm -f "$scratch/served/${served_file%%=*}"
		[ -z "${served_file#*=}" ] || printf '%s\n' "${served_file#*=}" >"$scratch/served/${served_file%%=*}"
	done
}

# environment [FILE=TEXT...]: the environment file written for that folder,
# with the folder's path as DIR; environment.sh's words if it fails.
environment()
{
	served_copy "$@"
	status_of "$PROJECT_DIR/board/labgrid/environment.sh" "$scratch/served" "$scratch/env.yaml" \
	    >/dev/null 2>"$scratch/env.err"
	if [ "$last_status" -eq 0 ]; then
		sed "s|$scratch/served|DIR|g" "$scratch/env.yaml"
	else
		sed "s|$scratch/served|DIR|g" "$scratch/env.err"
	fi
	return "$last_status"
}

# loaded: the fixture's environment file as labgrid loads it, its target's
# resources and drivers bound (not activated: nothing is reached).  Skipped
# where labgrid is not installed (python3-labgrid; under CI it fails,
# unless the release has none).
loaded()
{
	if ! /usr/bin/python3 -c 'import labgrid' 2>/dev/null; then
		lacking_package python3-labgrid "labgrid is not installed (python3-labgrid)"
		return
	fi
	served_copy
	"$PROJECT_DIR/board/labgrid/environment.sh" "$scratch/served" "$scratch/env.yaml" >/dev/null ||
	    return 1
	/usr/bin/python3 -c '
import sys
from labgrid import Environment
target = Environment(sys.argv[1]).get_target("main")
for resource in ("NetworkService", "NetworkSerialPort"):
    found = target.get_resource(resource)
    print(resource, found.host if resource != "NetworkService" else found.address, found.port)
for driver in ("SSHDriver", "SerialDriver", "ShellDriver"):
    print(driver, target.get_driver(driver, activate=False).state.name)
' "$scratch/env.yaml"
}
