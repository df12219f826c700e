#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A whole LAVA lab on this machine (make lava-lab): lava-server with its
# PostgreSQL and its web front end, one worker, one QEMU device for each
# job of the boards, all on 127.0.0.1; every job of make lava-jobs
# submitted at once with lavacli, a table of their results when they end,
# then everything that was started stopped again.
#
#	board/lava/lab.sh JOBS LAB
#
# JOBS is make lava-jobs' folder (build/lava), LAB this lab's own (logs,
# the worker's folder).  As root: it installs lava-server and lavacli and
# starts system services for the time of the run.  PORT (default 8000)
# is the front end's on 127.0.0.1.  Exits 0 when every job completed
# with every case passed or skipped, 1 otherwise.
set -euo pipefail

if [ $# -ne 2 ]; then
	echo "usage: board/lava/lab.sh JOBS LAB" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
jobs_dir=$(cd "$1" && pwd)
mkdir -p "$2"
lab=$(cd "$2" && pwd)
port=${PORT:-8000}
# LAVA's programs run with the system's Python (dpkg-reconfigure
# lava-server fails with another one first on the PATH).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
user=adder-lab
worker=adder-lab-worker

fail()
{
	echo "board/lava/lab.sh: $*" >&2
	exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs lava-server and starts its services"
[ -f "$jobs_dir/adder-qemu.jinja2" ] || fail "no jobs in $jobs_dir (make lava-jobs)"
mapfile -t jobs < <(find "$jobs_dir" -name job.yaml ! -path "$jobs_dir/lab/*" | sort)
[ ${#jobs[@]} -gt 0 ] || fail "no jobs in $jobs_dir (make lava-jobs)"

# What this run started, stopped again at its end, whatever happens.
pids=()
cluster=
# shellcheck disable=SC2317 # called by the traps
stop_all()
{
	local pid
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
	done
	for pid in "${pids[@]}"; do
		wait "$pid" 2>/dev/null || true
	done
	pids=()
	if [ -n "$cluster" ]; then
		# shellcheck disable=SC2086 # version and name
		pg_ctlcluster $cluster stop || true
		cluster=
	fi
}
trap 'stop_all' EXIT
trap 'stop_all; trap - INT; kill -s INT $$' INT
trap 'stop_all; trap - HUP; kill -s HUP $$' HUP
trap 'stop_all; trap - TERM; kill -s TERM $$' TERM

step()
{
	echo "[lava-lab $(($(date +%s) - started))s] $*"
}
started=$(date +%s)

# PostgreSQL first: lava-server's installation makes its database.
"$project/scripts/ensure-packages.sh" postgresql
read -r version name status _ < <(pg_lsclusters -h | head -n 1) ||
	fail "no PostgreSQL cluster (pg_createcluster)"
if [ "$status" != online ]; then
	step "starting PostgreSQL $version/$name"
	pg_ctlcluster "$version" "$name" start
	cluster="$version $name"
fi
"$project/scripts/ensure-packages.sh" lava-server lavacli

# The lab's user, worker, device type and devices, made once and kept.
step "the lab's user, worker and ${#jobs[@]} QEMU devices"
devices=${#jobs[@]}
for number in $(seq -f %02g "$devices"); do
	cp "$jobs_dir/adder-qemu.jinja2" \
		"/etc/lava-server/dispatcher-config/devices/adder-qemu-$number.jinja2"
done
tokens=$(DEVICES=$devices LAB_USER=$user LAB_WORKER=$worker \
	lava-server manage shell -c "$(cat "$here/lab-setup.py")" | tail -n 1)
read -r user_token worker_token <<<"$tokens"
[ -n "$worker_token" ] || fail "could not set the lab up: $tokens"

step "starting the front end on 127.0.0.1:$port, the scheduler and the worker"
gunicorn3 lava_server.wsgi --bind "127.0.0.1:$port" --workers 2 \
	--worker-class eventlet -u lavaserver -g lavaserver \
	--log-file "$lab/gunicorn.log" >"$lab/gunicorn.out" 2>&1 &
pids+=($!)
lava-server manage lava-scheduler --level INFO --log-file "$lab/scheduler.log" \
	>"$lab/scheduler.out" 2>&1 &
pids+=($!)
lava-worker --name "$worker" --url "http://127.0.0.1:$port/" --token "$worker_token" \
	--worker-dir "$lab/worker" --log-file "$lab/worker.log" --level INFO \
	>"$lab/worker.out" 2>&1 &
pids+=($!)

uri="http://$user:$user_token@127.0.0.1:$port/RPC2"
for _ in $(seq 60); do
	lavacli --uri "$uri" system version >/dev/null 2>&1 && break
	sleep 1
done
lavacli --uri "$uri" system version >/dev/null || fail "the front end does not answer (see $lab/gunicorn.log)"

submitted=$(date +%s)
step "submitting ${#jobs[@]} jobs"
mapfile -t ids < <(lavacli --uri "$uri" jobs submit "${jobs[@]}")
[ ${#ids[@]} -eq ${#jobs[@]} ] || fail "lavacli submitted ${#ids[@]} of ${#jobs[@]} jobs"

# state ID: the job's state, health and seconds from its start to its
# end, "Finished Complete 40" once it ended well.
state()
{
	lavacli --uri "$uri" jobs show --yaml "$1" | python3 -c '
import datetime, sys, yaml
job = yaml.safe_load(sys.stdin)
seconds = "-"
if job.get("start_time") and job.get("end_time"):
    times = [datetime.datetime.fromisoformat(str(job[key]).replace("Z", "+00:00"))
             for key in ("start_time", "end_time")]
    seconds = str(round((times[1] - times[0]).total_seconds()))
print(job["state"], job["health"], seconds)'
}
while :; do
	left=0
	for id in "${ids[@]}"; do
		[[ $(state "$id") == Finished* ]] || left=$((left + 1))
	done
	[ "$left" -gt 0 ] || break
	sleep 5
done
ended=$(date +%s)

status=0
longest=0
total=0
printf '%-5s %-16s %-10s %5s %5s %5s %9s\n' job board health pass fail skip seconds
for index in "${!ids[@]}"; do
	id=${ids[$index]}
	name=${jobs[$index]#"$jobs_dir/"}
	name=${name%/job.yaml}
	results=$(lavacli --uri "$uri" results "$id" | grep -v '^\* lava\.' || true)
	pass=$(grep -c '\[pass\]' <<<"$results" || true)
	failed=$(grep -c '\[fail\]' <<<"$results" || true)
	skip=$(grep -c '\[skip\]' <<<"$results" || true)
	read -r _ health seconds < <(state "$id")
	printf '%-5s %-16s %-10s %5s %5s %5s %9s\n' "$id" "$name" "$health" "$pass" "$failed" "$skip" "$seconds"
	if [ "$seconds" != - ]; then
		total=$((total + seconds))
		[ "$seconds" -le "$longest" ] || longest=$seconds
	fi
	[ "$health" = Complete ] && [ "$failed" -eq 0 ] && [ "$pass" -gt 0 ] || status=1
done
echo "board/lava/lab.sh: ${#ids[@]} jobs in $((ended - submitted)) s from their submission (the longest $longest s, all of them $total s; $((ended - started)) s with the lab's start)"
step "stopping the lab"
exit "$status"
