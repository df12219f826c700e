#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A whole LAVA lab on this machine (make lava-lab): lava-server with its
# PostgreSQL, web front end, scheduler and event publisher on an address
# of a bridge the lab makes, and WORKERS workers, each in a network
# namespace of its own, as on a host of its own, with DEVICES QEMU
# devices; every job of make lava-jobs submitted COPIES times, its files
# served over HTTP; a table of the results as LAVA holds them; then
# everything that was started stopped and removed again, also on Ctrl-C.
#
#	board/lava/lab.sh JOBS LAB
#
# JOBS is make lava-jobs' folder (build/lava), LAB this lab's own (the
# logs).  As root: it installs lava-server and lavacli and starts system
# services for the time of the run.  WORKERS (default 1), DEVICES
# (default enough for every job at once) and COPIES (default 1) shape the
# lab; HEALTH_CHECKS=0 turns the device type's health check off; FAULT
# ("KIND AFTER FOR") makes a fault (board/lava/README.md).  PORT
# (default 8000) is the front end's, the publisher's the next one, the
# files' the one after.  LAB_ADDRESS, an address of this machine, is the
# server's instead of the bridge's, for workers on hosts of their own.
# Exits 0 when every job completed with its batch's cases each reported
# once and passed or skipped, 1 otherwise.
set -euo pipefail

usage="usage: board/lava/lab.sh JOBS LAB"
if [ $# -ne 2 ]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
jobs_dir=$(cd "$1" && pwd)
mkdir -p "$2"
lab=$(cd "$2" && pwd)
# LAVA's programs run with the system's Python (dpkg-reconfigure
# lava-server fails with another one first on the PATH).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
user=adder-lab
worker_prefix=adder-lab-worker
# The lab's own network: a bridge and an address for each worker on it.
bridge=adderlab0
network=10.213.0
bridge_address=$network.1

fail()
{
	echo "board/lava/lab.sh: $*" >&2
	exit 1
}

# number NAME VALUE: VALUE, if it is a whole number from 1 to 64.
number()
{
	if ! [[ $2 =~ ^[1-9][0-9]*$ ]] || [ "$2" -gt 64 ]; then
		fail "$1 must be a number from 1 to 64, not \"$2\""
	fi
	echo "$2"
}

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs lava-server and starts its services"
[ -f "$jobs_dir/adder-qemu.jinja2" ] || fail "no jobs in $jobs_dir (make lava-jobs)"
mapfile -t jobs < <(find "$jobs_dir" -name job.yaml ! -path "$jobs_dir/lab/*" | sort)
[ ${#jobs[@]} -gt 0 ] || fail "no jobs in $jobs_dir (make lava-jobs)"
workers=$(number WORKERS "${WORKERS:-1}")
copies=$(number COPIES "${COPIES:-1}")
devices=$(number DEVICES "${DEVICES:-$(((${#jobs[@]} * copies + workers - 1) / workers))}")
port=${PORT:-8000}
if ! [[ $port =~ ^[1-9][0-9]*$ ]] || [ "$port" -lt 1024 ] || [ "$port" -gt 65000 ]; then
	fail "PORT must be a port from 1024 to 65000, not \"$port\""
fi
health_checks=${HEALTH_CHECKS:-1}
fault_kinds=" worker-killed link-down scheduler-stopped scheduler-killed files-down host-crashed host-lost "
if [ -n "${FAULT:-}" ]; then
	read -r kind after lasting extra <<<"$FAULT"
	if [[ $fault_kinds != *" $kind "* ]] || ! [[ $after =~ ^[0-9]+$ && $lasting =~ ^[0-9]+$ ]] ||
		[ -n "$extra" ]; then
		fail "FAULT must be \"KIND AFTER FOR\" (seconds), KIND one of:$fault_kinds"
	fi
fi
server=$bridge_address
if [ -n "${LAB_ADDRESS:-}" ]; then
	ip -4 -o addr show | awk '{ sub(/\/.*/, "", $4); print $4 }' | grep -qx "$LAB_ADDRESS" ||
		fail "LAB_ADDRESS=$LAB_ADDRESS is not an address of this machine"
	server=$LAB_ADDRESS
fi
! ip link show "$bridge" >/dev/null 2>&1 ||
	fail "$bridge exists: another lab runs (or ip link del $bridge)"
[ -z "$(ip -4 route show to match "$bridge_address")" ] ||
	[ "$(ip -4 route show to match "$bridge_address" | awk '{ print $1 }')" = default ] ||
	fail "$network.0/24 is in use here"
# The front end, the publisher, the files, the events' stream.
for offset in 0 1 2 3; do
	! ss -Hltn "sport = :$((port + offset))" | grep -q . ||
		fail "port $((port + offset)) is taken (PORT)"
done

# What this run started and wrote, stopped and removed again at its end,
# whatever happens: processes (each the leader of its group), the
# namespaces and their network, files written into lava-server's
# configuration (and what they replaced), PostgreSQL if it was down.
run=$(mktemp -d /tmp/adder-lab.XXXXXX)
chmod 755 "$run"
groups=()
namespaces=()
written=()
cluster=
fault_pid=
# shellcheck disable=SC2317,SC2329 # called by the traps
stop_all()
{
	local group namespace file pid
	trap '' INT HUP TERM
	[ -z "$fault_pid" ] || kill "$fault_pid" 2>/dev/null || true
	[ ! -f "$run/restarted" ] || mapfile -t -O "${#groups[@]}" groups <"$run/restarted"
	# The shell's own word on each process it killed is left out.
	{
		for namespace in "${namespaces[@]}"; do
			for pid in $(ip netns pids "$namespace"); do
				kill -9 "$pid" || true
			done
		done
		for group in "${groups[@]}"; do
			kill -- "-$group" || true
		done
		for group in "${groups[@]}"; do
			wait "$group" || true
		done
	} 2>/dev/null
	for namespace in "${namespaces[@]}"; do
		ip netns delete "$namespace" 2>/dev/null || true
	done
	ip link delete "$bridge" 2>/dev/null || true
	for file in "${written[@]}"; do
		if [ -f "$run/saved/$file" ]; then
			mv "$run/saved/$file" "$file"
		else
			rm -f "$file"
		fi
	done
	if [ -n "$cluster" ]; then
		# shellcheck disable=SC2086 # version and name
		pg_ctlcluster $cluster stop || true
	fi
	cp "$run"/*.log "$lab/" 2>/dev/null || true
	rm -rf "$run"
	groups=() namespaces=() written=() cluster=
}
trap 'stop_all' EXIT
trap 'stop_all; trap - INT; kill -s INT $$' INT
trap 'stop_all; trap - HUP; kill -s HUP $$' HUP
trap 'stop_all; trap - TERM; kill -s TERM $$' TERM

started=$(date +%s)
step()
{
	echo "[lava-lab $(($(date +%s) - started))s] $*"
}

# put FILE: FILE is to be written for this run (standard input); what it
# replaces comes back at the end.  Not in a pipeline: it records FILE.
put()
{
	mkdir -p "$(dirname "$1")" "$run/saved$(dirname "$1")"
	[ ! -f "$1" ] || cp -p "$1" "$run/saved$1"
	written+=("$1")
	cat >"$1"
}

# start NAME COMMAND...: COMMAND in the background, the leader of a
# process group of its own, its output in the run's NAME.out.
start()
{
	local name=$1
	shift
	setsid "$@" >"$run/$name.out" 2>&1 &
	groups+=($!)
	echo $! >"$run/$name.pid"
}

# PostgreSQL first: lava-server's installation makes its database.
"$project/scripts/ensure-packages.sh" postgresql
# Ver Cluster Port Status Owner Data-directory Log-file
read -r version name _ status _ < <(pg_lsclusters -h | head -n 1) ||
	fail "no PostgreSQL cluster (pg_createcluster)"
if [ "$status" != online ]; then
	step "starting PostgreSQL $version/$name"
	pg_ctlcluster "$version" "$name" start
	cluster="$version $name"
fi
"$project/scripts/ensure-packages.sh" lava-server lavacli

step "the lab's user, $workers workers of $devices QEMU devices each"
for worker in $(seq "$workers"); do
	for place in $(seq "$devices"); do
		put "/etc/lava-server/dispatcher-config/devices/adder-qemu-$worker-$place.jinja2" \
			<"$jobs_dir/adder-qemu.jinja2"
	done
done
tokens=$(WORKERS=$workers DEVICES=$devices LAB_USER=$user LAB_WORKER=$worker_prefix \
	HEALTH_CHECKS=$health_checks lava-server manage shell -c "$(cat "$here/lab-setup.py")")
user_token=$(awk '$1 == "user" { print $2 }' <<<"$tokens")
[ -n "$user_token" ] || fail "could not set the lab up: $tokens"

# The jobs' files over HTTP: their file:// URLs of JOBS become the lab's.
files_url=http://$server:$((port + 2))
mkdir -p "$run/jobs"
submitted=()
for job in "${jobs[@]}"; do
	name=${job#"$jobs_dir/"}
	name=${name%/job.yaml}
	mkdir -p "$run/jobs/$name"
	sed "s|file://$jobs_dir|$files_url|g" "$job" >"$run/jobs/$name/job.yaml"
	board=${name%%/*}
	case $name in
	*/*) batch=${name#*/} ;;
	*) batch=$("$project/board/data.sh" jobs "$board" | head -n 1) ;;
	esac
	{
		echo "user_application 5 7"
		"$project/board/data.sh" cases "$board" "$batch"
	} | "$here/lava-report.sh" --ids >"$run/jobs/$name/ids"
	for copy in $(seq "$copies"); do
		submitted+=("$name$([ "$copies" -eq 1 ] || echo "#$copy")	$run/jobs/$name/job.yaml	$run/jobs/$name/ids")
	done
done
printf '%s\n' "${submitted[@]}" >"$run/submitted"
if [ "$health_checks" != 0 ]; then
	[ -f "$jobs_dir/health-check.yaml" ] || fail "no health check in $jobs_dir (make lava-jobs)"
	put /etc/lava-server/dispatcher-config/health-checks/qemu.yaml \
		< <(sed "s|file://$jobs_dir|$files_url|g" "$jobs_dir/health-check.yaml")
fi

step "the bridge $bridge ($bridge_address/24) and a namespace for each worker"
ip link add "$bridge" type bridge
ip addr add "$bridge_address/24" dev "$bridge"
ip link set "$bridge" up
for worker in $(seq "$workers"); do
	namespace=adder-lab-$worker
	address=$network.$((10 + worker))
	ip netns add "$namespace"
	namespaces+=("$namespace")
	ip link add "adderlab-w$worker" type veth peer name eth0 netns "$namespace"
	ip link set "adderlab-w$worker" master "$bridge" up
	ip -n "$namespace" addr add "$address/24" dev eth0
	ip -n "$namespace" link set eth0 up
	ip -n "$namespace" link set lo up
	# No route off the bridge: only the server's address, if it is another.
	[ "$server" = "$bridge_address" ] ||
		ip -n "$namespace" route add "$server/32" via "$bridge_address"
	# The server tells a worker with no default route its address.
	put "/etc/lava-server/dispatcher.d/$worker_prefix-$worker.yaml" <<<"dispatcher_ip: $address"
done

step "starting the front end on $server:$port, the publisher, the scheduler and the files"
# The settings of every lava-server process of the lab: its address,
# events on, their stream on 127.0.0.1 alone.
export ALLOWED_HOSTS=$server
export LAVA_YAML_SETTINGS_EVENT_NOTIFICATION=true
export LAVA_SETTINGS_EVENT_SOCKET=tcp://127.0.0.1:$((port + 3))
start gunicorn gunicorn3 lava_server.wsgi --bind "$server:$port" --workers 4 \
	--worker-class eventlet -u lavaserver -g lavaserver --log-file "$run/gunicorn.log"
start publisher lava-server manage lava-publisher --host "$server" --port $((port + 1)) \
	--level INFO --log-file "$run/publisher.log"
# The scheduler and the files' server as a fault starts them again too.
scheduler=(lava-server manage lava-scheduler --event-url "tcp://127.0.0.1:$((port + 3))"
	--level INFO --log-file "$run/scheduler.log")
files_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups
	python3 -m http.server --bind "$server" --directory "$jobs_dir" $((port + 2)))
start scheduler "${scheduler[@]}"
start files "${files_server[@]}"

uri="http://$user:$user_token@$server:$port/RPC2"
for _ in $(seq 60); do
	lavacli --uri "$uri" system version >/dev/null 2>&1 && break
	sleep 1
done
lavacli --uri "$uri" system version >/dev/null ||
	fail "the front end does not answer (see $lab/gunicorn.log)"

# start_worker N: worker N in its namespace, with this tree's build/
# hidden from it, as from a worker on a host of its own.
start_worker()
{
	local token
	token=$(awk -v name="$worker_prefix-$1" '$1 == name { print $2 }' <<<"$tokens")
	mkdir -p "$run/worker-$1"
	# shellcheck disable=SC2016 # expanded in the namespace's shell
	start "worker-$1" ip netns exec "adder-lab-$1" unshare --mount sh -c \
		'mount -t tmpfs tmpfs "$1" && shift && exec "$@"' sh "$project/build" \
		lava-worker --name "$worker_prefix-$1" --url "http://$server:$port/" \
		--ws-url "http://$server:$((port + 1))/ws/" --ping-interval 5 --token "$token" \
		--worker-dir "$run/worker-$1" --log-file "$run/worker-$1.log" --level INFO
}
step "starting $workers workers, each in its namespace with $project/build hidden"
for worker in $(seq "$workers"); do
	start_worker "$worker"
done

# shellcheck source=board/lava/lab-faults.sh
. "$here/lab-faults.sh"

# devices_health: "DEVICE HEALTH" for each device of this run.
devices_health()
{
	lavacli --uri "$uri" devices list --yaml | python3 -c '
import sys, yaml
for device in yaml.safe_load(sys.stdin) or []:
    if device["hostname"].startswith("adder-qemu-") and device["health"] != "Retired":
        print(device["hostname"], device["health"])'
}
if [ "$health_checks" != 0 ]; then
	step "health checks of $((workers * devices)) devices"
	deadline=$((SECONDS + 600))
	while :; do
		health=$(devices_health)
		bad=$(awk '$2 == "Bad" { print $1 }' <<<"$health" | paste -sd' ')
		[ -z "$bad" ] || fail "devices failed their health check: $bad (see $lab/worker-*.log)"
		! awk '$2 != "Good" { exit 1 }' <<<"$health" || break
		[ "$SECONDS" -lt "$deadline" ] ||
			fail "health checks unfinished after 600 s: $(awk '$2 != "Good"' <<<"$health" | paste -sd' ')"
		sleep 2
	done
	step "every device Good"
fi

fault=${FAULT:-}
if [ -n "$fault" ]; then
	fault_after "$fault" &
	fault_pid=$!
fi
step "submitting ${#submitted[@]} jobs ($copies of each of ${#jobs[@]})"
status=0
python3 "$here/lab-jobs.py" "$uri" "$run/submitted" | tee "$run/results.log" || status=$?
cp "$run/results.log" "$lab/results.log"
step "stopping the lab"
exit "$status"
