#!/usr/bin/env bash
# bridge_test.sh PROGRAM COMPONENTS
#
# Runs the program with components in two processes around a real server.
set -euo pipefail

program=$1
components=$2
document=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../docs" && pwd)/bridge.md
scratch=$(mktemp -d)
started=()
trap '((${#started[@]} == 0)) || kill -9 "${started[@]}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# check NAME EXIT_CODE ARGUMENTS...: compares both streams of the program with stdin.
check() {
    local name=$1 expected_code=$2 code=0
    shift 2
    cat >expected
    timeout -k 5 60 "$program" "$@" >printed 2>&1 </dev/null || code=$?
    ((code == expected_code)) || fail "$name: ended with $code instead of $expected_code"
    diff -u expected printed >&2 || fail "$name: other output"
}

# refused EXIT_CODE MESSAGE ARGUMENTS...
refused() { check "$2" "$1" "${@:3}" <<<"event_routing_bridge: $2"; }

# wait_for FILE TEXT: until somebody has written it there.
wait_for() {
    local tries
    for ((tries = 0; tries < 600; ++tries)); do
        ! grep -qsF -- "$2" "$1" || return 0
        sleep 0.1
    done
    fail "no '$2' in $1, but: $(cat "$1")"
    return 1
}

cat >odd.json <<'JSON'
{
  "realm": "plant", "host": "press", "servers": ["nats://me:secret@10.9.8.7:4222"],
  "import_events": [{"pattern": "a.*"}, {"pattern": "b\u001b", "channel": "ui"}],
  "serve_requests": [{"pattern": "c"}]
}
JSON
check "--check" 0 --config odd.json --check <<'TEXT'
host "press" of realm "plant"
server nats://10.9.8.7:4222, not encrypted, and beyond this machine
in  event "a.*" as er.plant.e.=.a.>
in  event "b\u001b" of channel "ui" as er.plant.e.ui.b=1B
in  request "c", as its owner, as er.plant.r.=.c
TEXT
# What the documentation shows.
awk '/^```json$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$document" >press.json
awk '/^    host "press 4"/ { inside = 1 } inside && !/^    / { exit } inside' "$document" |
    sed 's/^    //' >documented
check "--check of the documented configuration" 0 --config press.json --check <documented
refused 2 "The configuration none.json: it cannot be read: No such file or directory" \
    --config none.json "$components"
refused 2 "--config FILE is missing; --help shows the usage" "$components"
refused 2 "LIBRARY is missing; --help shows the usage" --config odd.json
refused 2 "unknown option '--colour'; --help shows the usage" --config odd.json --colour
refused 2 "--entry 'e': no LIBRARY follows; --help shows the usage" \
    --config=odd.json --check "$components" --entry e
code=0
"$program" --config odd.json ./no.so >printed 2>&1 || code=$?
[[ $code == 1 && $(<printed) == "event_routing_bridge: "*no.so* ]] ||
    fail "a missing library: ended with $code and $(cat printed)"
[[ $("$program" --version) == event_routing_bridge\ [0-9]* ]] || fail "no version"
((failures == 0)) || exit 1

# Debian puts it where only root looks for programs.
server=$(PATH=$PATH:/usr/sbin command -v nats-server) ||
    { echo "skipped: nats-server is not installed"; exit 77; }

# It tells the port that it has chosen; then it has to come and go at that one.
"$server" -a 127.0.0.1 -p -1 --ports_file_dir "$scratch" -l server.log &
started+=($!)
wait_for server.log "Server is ready"
port=$(sed -n 's/.*"nats:\/\/127.0.0.1:\([0-9]*\)".*/\1/p' ./*.ports)
kill "${started[0]}"
wait "${started[0]}" || true

# configure NAME MEMBERS
configure() {
    echo "{\"realm\": \"test\", \"host\": \"$1\", \"servers\": [\"nats://127.0.0.1:$port\"], $2}" >"$1.json"
}
configure speaking '"export_events": [{"pattern": "spoken"}], "serve_requests": [{"pattern": "name"}]'
configure listening '"import_events": [{"pattern": "spoken"}], "ask_requests": [{"pattern": "name"}]'

"$program" --config speaking.json "$components" >speaking 2>speaking.log &
speaking=$!
"$program" --config listening.json --entry start_listener "$components" >listening 2>listening.log &
listening=$!
started=("$speaking" "$listening")
# They were there before the server is.
wait_for speaking.log "there is no connection to a server yet"
[[ ! -s speaking ]] || fail "ready without a server: $(cat speaking)"
"$server" -a 127.0.0.1 -p "$port" -l server.log &
started+=($!)
for output in speaking listening; do
    wait_for "$output" ready
done
wait_for listening.log "speaking: hello, and the speaker is Ada"

# Who claims what has an owner is told whose it is, and ends.
code=0
timeout -k 5 60 "$program" --config speaking.json "$components" >second 2>second.log || code=$?
((code == 1)) || fail "a second owner ended with $code"
grep -q "'name'" second.log || fail "a second owner was told: $(cat second.log)"

# A shell has its background programs ignore Ctrl-C, so they are ended as the system does it.
kill "$speaking" "$listening"
for process in "$speaking" "$listening"; do
    code=0
    wait "$process" || code=$?
    ((code == 0)) || fail "a program that was asked to end ended with $code"
done
grep -q "the speaker has ended" speaking.log || fail "the component was not ended"
[[ $(cat speaking listening) == $'ready\nready' ]] || fail "other output: $(cat speaking listening)"
! grep -h "stays mapped" ./*.log || fail "a component was not unloaded"
kill "${started[2]}"
wait "${started[2]}" || true
started=()
((failures == 0))
