# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154 # address, local_work, project: target-check.sh
# The SSH transport of target/target-check.sh: the system's own ssh, one
# connection shared by every command (so a password is asked once), files
# sent as a tar stream (no scp: small servers have no SFTP).
# address is [USER@]HOST[:PORT], HOST an IPv6 address in brackets too
# ([::1]); local_work is this run's own folder.  A HOST has no blank or
# quote, a PORT is 1 to 65535.
ssh_user='([^][@/:[:space:]"'"'"'\\]+@)?'
if [[ $address =~ ^$ssh_user\[([0-9A-Fa-f:.]+(%[A-Za-z0-9_.-]+)?)\](:([0-9]+))?$ ||
	$address =~ ^$ssh_user([A-Za-z0-9_.-]+)()(:([0-9]+))?$ ]]; then
	ssh_host=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
	ssh_port=${BASH_REMATCH[5]}
fi
if [ -z "${ssh_host:-}" ] || { [ -n "$ssh_port" ] && ! port_in_range "$ssh_port"; }; then
	tooling_fail 2 "ssh:$address: [USER@]HOST[:PORT] expected"
fi
read -ra ssh_more <<<"${SSH_OPTIONS:-}"
ssh_command=(ssh -T -o ControlMaster=auto -o "ControlPath=$local_work/control"
	-o ControlPersist=300 -o ConnectTimeout=10 -o ServerAliveInterval=5
	-o ServerAliveCountMax=6 ${ssh_port:+-p "$ssh_port"} "${ssh_more[@]}")
[ "${ASK_PASSWORD:-}" = 1 ] || ssh_command+=(-o BatchMode=yes)

# ssh_status STATUS: ssh's own failures (255) as the run's.
ssh_status()
{
	[ "$1" -ne 255 ] || tooling_fail 3 "the connection to ssh:$address failed or was lost"
	return "$1"
}

# host_key_refused: if ssh refused the board's host key (unknown here, or
# not the one known), what it is (ssh -v says which it was offered) and
# how to accept it; tooling_fail 3.
host_key_refused()
{
	local host=${ssh_host#*@} key known
	grep -q 'Host key verification failed' "$local_work/ssh.err" || return 0
	key=$(stoppable ssh -v -o ControlMaster=no -o ControlPath=none "${ssh_command[@]:1}" "$ssh_host" true \
		</dev/null 2>&1 | tr -d '\r' | sed -n 's/.*Server host key: \([^ ]*\) \([^ ]*\).*/\1 \2/p' |
		sed 's/^ssh-ed25519 /ED25519 /; s/^ecdsa-[^ ]* /ECDSA /; s/^\(ssh\|rsa\)-[^ ]* /RSA /') || true
	known=${ssh_port:+[$host]:$ssh_port}
	if grep -q 'IDENTIFICATION HAS CHANGED' "$local_work/ssh.err"; then
		tooling_fail 3 "ssh:$address: its host key ${key:+($key) }is not the one known here; if the board was set up again, remove the old one with ssh-keygen -R '${known:-$host}'"
	fi
	tooling_fail 3 "ssh:$address: its host key ${key:+($key) }is not known here; if it is the board's, accept it once with SSH_OPTIONS='-o StrictHostKeyChecking=accept-new'"
}

# target_open FIRST: the connection, and the shell command FIRST run
# there first; FIRST's status.
target_open()
{
	local status=0
	stoppable "${ssh_command[@]}" "$ssh_host" "command -v tar >/dev/null || exit 5
$1" </dev/null 2>"$local_work/ssh.err" || status=$?
	[ "$status" -ne 5 ] || tooling_fail 5 "ssh:$address has no tar, which the SSH transport needs"
	if [ "$status" -eq 255 ]; then
		host_key_refused
		cat "$local_work/ssh.err" >&2
		! grep -q 'timed out' "$local_work/ssh.err" ||
			tooling_fail 4 "ssh:$address never answered"
		tooling_fail 3 "ssh:$address cannot be reached"
	fi
	return "$status"
}

target_run()
{
	local status=0
	stoppable "${ssh_command[@]}" "$ssh_host" "$1" </dev/null || status=$?
	ssh_status "$status"
}

# target_send REMOTE LOCAL:NAME...: the files into the new folder REMOTE.
target_send()
{
	local remote_dir=$1 entry bundle=$local_work/bundle status=0
	shift
	for entry in "$@"; do
		mkdir -p "$(dirname "$bundle/${entry##*:}")"
		cp "${entry%:*}" "$bundle/${entry##*:}"
	done
	tar -C "$bundle" -cf "$local_work/bundle.tar" .
	stoppable "${ssh_command[@]}" "$ssh_host" \
		"mkdir -m 755 $remote_dir && tar -xf - -C $remote_dir" <"$local_work/bundle.tar" ||
		status=$?
	ssh_status "$status" || tooling_fail 3 "the files did not reach $remote_dir on ssh:$address"
}

target_get()
{
	target_run "cat $1"
}

target_close()
{
	"${ssh_command[@]}" -O exit "$ssh_host" 2>/dev/null || true
}
