#!/usr/bin/env bash
# Side-by-side performance of this game and OpenArena on the same cores, in
# one run: each row runs ours and the peer in turn for several rounds and
# prints both medians and their ratio (ours / peer for rates, where higher is
# better; the row says which way is better).
#
#   tools/peer_compare.sh [-c CORES] [-r ROUNDS] [-t THREADS] [-b BUILD] [-d DEMO] [-N] [ROW...]
#
#   -c CORES    the cores both programs run on (taskset list; default 6-7)
#   -r ROUNDS   rounds per row (default 3); the medians are printed
#   -t THREADS  Mesa llvmpipe's rasterizer threads (LP_NUM_THREADS; default the
#               number of cores in CORES)
#   -b BUILD    our build folder (default build/ beside this script's folder)
#   -d DEMO     where the peer's demo is kept between runs (default
#               BUILD/peer_compare/bench.dm_71): recorded there when missing,
#               replayed from there by every later run
#   -N          record the peer's demo anew (over the kept one)
#   ROW         render, idle, bots, startup, crater (default all of them)
#
# It installs nothing. It needs the Debian packages openarena and
# openarena-server (the peer), xvfb (both clients draw into windows of one
# virtual X display at 800x600, so that both hand every frame to the same
# window system), util-linux (taskset, flock) and procps; and our build with
# bramblecort, the demo data and the benchmarks (tests/bench_*).
# The peer's demo is recorded by the peer itself (a spectator following a bot
# on oa_dm1 with bots fighting) once, and kept (-d): the peer's recordings of
# one set-up differ by half in frames and in fragments a frame, so every run
# replays the one kept demo (its frame count and fragments are printed). The
# peer runs in a temporary home folder that is removed at the end. Every round
# replays the demo twice in one process: the first (cold) replay untimed, the
# second (warm) timed. Our benchmark runs its turn twice in one process the
# same way; our -timedemo runs once a process (the game's timing run ends the
# program; its level's first frame is drawn unshown at the load). Within a
# round the peer runs between our two measurements, and the order of ours
# turns every round, so that a swing in the machine's load falls on both
# sides; each round's figures and ratios are printed beside the medians, with
# the share of the cores that other programs took during the round (the
# cores' busy time less the processor time of the programs measured and of
# the display server). Both sides' fragment-shader runs a frame (Mesa's
# pipeline statistics, read through GALLIUM_HUD's dump) come from one extra,
# untimed run each. The display server runs on the same cores as the clients.
# The bots row runs every server with nobody in and with one real client of
# its own game connected (a window on the virtual display, on the same cores).
#
# With PERF_LOCK=<file> every measurement holds that lock (flock), so that two
# people measuring on the same cores take turns.
set -u

here="$(cd "$(dirname "$0")/.." && pwd)"
cores=6-7
rounds=3
threads=""
build="$here/build"
kept_demo=""
new_demo=""
while getopts "c:r:t:b:d:Nh" opt; do
	case "$opt" in
	c) cores="$OPTARG" ;;
	r) rounds="$OPTARG" ;;
	t) threads="$OPTARG" ;;
	b) build="$OPTARG" ;;
	d) kept_demo="$OPTARG" ;;
	N) new_demo=1 ;;
	*) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
	esac
done
[ -n "$kept_demo" ] || kept_demo="$build/peer_compare/bench.dm_71"
shift $((OPTIND - 1))
rows=("$@")
[ ${#rows[@]} -eq 0 ] && rows=(render idle bots startup crater)

# The number of cores in a taskset list such as 6-7 or 0,2,4-5.
count_cores() {
	local n=0 part
	for part in ${1//,/ }; do
		case "$part" in
		*-*) n=$((n + ${part#*-} - ${part%-*} + 1)) ;;
		*) n=$((n + 1)) ;;
		esac
	done
	echo "$n"
}
[ -n "$threads" ] || threads="$(count_cores "$cores")"

# ---- What is needed ----

missing_packages=()
need_package() { # package command
	command -v "$2" > /dev/null 2>&1 || missing_packages+=("$1")
}
need_package openarena /usr/games/openarena
need_package openarena-server /usr/games/openarena-server
need_package xvfb Xvfb
need_package util-linux taskset
need_package util-linux flock
need_package procps pgrep
if [ ${#missing_packages[@]} -gt 0 ]; then
	echo "peer_compare: missing packages: $(printf '%s\n' "${missing_packages[@]}" | sort -u | tr '\n' ' ')" >&2
	echo "install them (as root): apt-get install $(printf '%s\n' "${missing_packages[@]}" | sort -u | tr '\n' ' ')" >&2
	exit 1
fi
for f in bramblecort tests/bench_game_frame levels1.kpp; do
	if [ ! -e "$build/$f" ]; then
		echo "peer_compare: $build/$f is missing: build the game and the benchmarks first (cmake --preset default && cmake --build --preset default)" >&2
		exit 1
	fi
done

work="$(mktemp -d /tmp/peer_compare.XXXXXX)"
xvfb_pid=""
cleanup() {
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null MESA_SHADER_CACHE_DISABLE=true
export LP_NUM_THREADS="$threads"

# A command on the cores, holding PERF_LOCK when one is named.
on_cores() {
	if [ -n "${PERF_LOCK:-}" ]; then
		flock "$PERF_LOCK" taskset -c "$cores" "$@"
	else
		taskset -c "$cores" "$@"
	fi
}

median() { # numbers...
	printf '%s\n' "$@" | grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
		if (NR == 0) { print "-"; exit }
		if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints a table row: what, ours, peer, ratio text.
row() {
	printf '%-58s %12s %12s   %s\n' "$1" "$2" "$3" "$4"
}
# ratio ours peer higher|lower: "2.31x ours faster"-style text.
ratio() {
	awk -v a="$1" -v b="$2" -v better="$3" 'BEGIN {
		if (a == "-" || b == "-" || a + 0 <= 0 || b + 0 <= 0) { print "-"; exit }
		r = a / b
		if (better == "higher") printf "%.2fx (%s)\n", r, (r >= 1 ? "ours better" : "ours worse")
		else printf "%.2fx (%s)\n", r, (r <= 1 ? "ours better" : "ours worse") }'
}

# ---- The peer ----

peer_home="$work/peer_home"
mkdir -p "$peer_home/.openarena/baseoa"

start_xvfb() {
	[ -n "$xvfb_pid" ] && return 0
	taskset -c "$cores" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
	xvfb_pid=$!
	for _ in $(seq 50); do
		[ -s "$work/display" ] && break
		sleep 0.1
	done
	[ -s "$work/display" ] || { echo "peer_compare: Xvfb did not start" >&2; return 1; }
	export DISPLAY=":$(cat "$work/display")"
}

# The peer's client at 800x600 in a window of the virtual display, with its
# classic renderer (the one its own engine has), no sound, no frame cap.
peer_client() {
	HOME="$peer_home" SDL_VIDEODRIVER=x11 on_cores /usr/games/openarena +set cl_renderer "${PEER_RENDERER:-opengl1}" \
		+set r_mode -1 +set r_customwidth 800 +set r_customheight 600 +set r_fullscreen 0 \
		+set s_initsound 0 +set in_nograb 1 +set com_maxfps 0 +set cl_motd 0 "$@"
}

# Puts "bench.dm_71" in the peer's home: the kept demo, or a new recording
# (kept for later runs) when there is none or -N asks for one. A recording is
# a local game on oa_dm1 with five bots fighting, the player a spectator
# following one of them (its gun and HUD drawn), about 40 s at 60 frames a
# second.
demo_origin=""
peer_record_demo() {
	local demo="$peer_home/.openarena/baseoa/demos/bench.dm_71"
	[ -s "$demo" ] && return 0
	mkdir -p "$(dirname "$demo")"
	if [ -z "$new_demo" ] && [ -s "$kept_demo" ]; then
		cp "$kept_demo" "$demo"
		demo_origin="kept $kept_demo, recorded $(date -r "$kept_demo" '+%F %T')"
		return 0
	fi
	start_xvfb || return 1
	cat > "$peer_home/.openarena/baseoa/pc_record.cfg" << 'EOF'
set sv_pure 0
set g_doWarmup 0
set fraglimit 0
set timelimit 0
set bot_nochat 1
set com_maxfps 60
map oa_dm1
wait 60
addbot sarge 2
addbot grunt 2
addbot major 2
addbot kyonshi 2
addbot tony 2
wait 120
team spectator
wait 30
follow 1
wait 10
record bench
wait 2400
stoprecord
wait 5
quit
EOF
	HOME="$peer_home" SDL_VIDEODRIVER=x11 on_cores timeout 600 /usr/games/openarena +set cl_renderer "${PEER_RENDERER:-opengl1}" \
		+set r_mode -1 +set r_customwidth 800 +set r_customheight 600 +set r_fullscreen 0 \
		+set s_initsound 0 +set in_nograb 1 +exec pc_record.cfg > "$work/peer_record.log" 2>&1
	[ -s "$peer_home/.openarena/baseoa/demos/bench.dm_71" ] || {
		echo "peer_compare: the peer's demo was not recorded (see its log below)" >&2
		tail -20 "$work/peer_record.log" >&2
		return 1
	}
	if mkdir -p "$(dirname "$kept_demo")" && cp "$demo" "$kept_demo"; then
		demo_origin="recorded now, kept as $kept_demo"
	else
		demo_origin="recorded now (it could not be kept as $kept_demo)"
	fi
}

# The peer's timedemo rates of the recorded demo, replayed twice in one
# process: "cold warm" (frames per second; - for a replay that printed none).
peer_timedemo() {
	cat > "$peer_home/.openarena/baseoa/pc_replay.cfg" << 'EOF'
set pc_warm "set nextdemo quit; demo bench"
set nextdemo "vstr pc_warm"
set timedemo 1
demo bench
EOF
	peer_client +exec pc_replay.cfg > "$work/peer_timedemo.log" 2>&1
	sed -n 's/^[0-9]* frames [0-9.]* seconds \([0-9.]*\) fps.*/\1/p' "$work/peer_timedemo.log" |
		awk '{ v[NR] = $1 } END { printf "%s %s\n", (NR >= 1 ? v[1] : "-"), (NR >= 2 ? v[2] : "-") }'
}

# Fragment-shader runs a frame (Mesa's ps-invocations through GALLIUM_HUD's
# dump, the median of its half-second samples) of a command run with it.
fragments_of() { # command...
	local dir="$work/hud"
	rm -rf "$dir"
	mkdir -p "$dir"
	GALLIUM_HUD=ps-invocations GALLIUM_HUD_DUMP_DIR="$dir" GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.5 \
		"$@" > /dev/null 2>&1
	[ -s "$dir/ps_invocations" ] || { echo -; return; }
	median $(awk '$1 > 0' "$dir/ps_invocations") | awk '{ if ($1 == "-") print; else printf "%.0f\n", $1 }'
}

# ---- Ours ----

our_home="$work/our_home"
mkdir -p "$our_home/bramblecort"
printf '[Software\\Kestrine\\Bramblecort]\nResolution Width = dword:800\nResolution Height = dword:600\nResolution Bit Depth = dword:32\nWindowed = dword:1\n' \
	> "$our_home/bramblecort/settings.ini"
# A client beside our dedicated server keeps a settings folder of its own, so
# that neither writes into the other's. The join itself would work with the
# server's: both read the same port setting, and a game whose port is held
# takes a free one.
our_client_home="$work/our_client_home"
mkdir -p "$our_client_home/bramblecort"
cp "$our_home/bramblecort/settings.ini" "$our_client_home/bramblecort/"

# The render benchmark's uncapped rates of full game frames on the benchmark
# level, in a window of the virtual display as the peer's: "cold warm".
our_render_bench() {
	(cd "$build" && SDL_VIDEODRIVER=x11 on_cores tests/bench_game_frame \
		> "$work/our_bench.log" 2>&1)
	echo "$(bench_counter cold_fps) $(bench_counter fps)"
}
# A counter of the benchmark's log, with its k or M suffix worked out.
bench_counter() { # name
	sed -n "s/.* $1=\([0-9.]*\)\([kM]\{0,1\}\).*/\1 \2/p" "$work/our_bench.log" | tail -1 |
		awk 'NF { m = $2 == "k" ? 1000 : $2 == "M" ? 1000000 : 1; print $1 * m; ok = 1 } END { if (!ok) print "-" }'
}

# The game's own timing run on the benchmark level (frames / seconds; capped
# at 120 by the game's frame-time floor).
our_timedemo() {
	(cd "$build" && XDG_CONFIG_HOME="$our_home" SDL_VIDEODRIVER=x11 on_cores ./bramblecort -timedemo bench01 > "$work/our_timedemo.log" 2>&1)
	sed -n 's/.*Frames per second (frames \/ seconds): \([0-9.]*\).*/\1/p' "$work/our_timedemo.log" | tail -1 | grep . || echo -
}

# ---- The rows ----

# Clock ticks of the cores: "busy total" summed over the cores in $cores.
cores_ticks() {
	local list=() part c
	for part in ${cores//,/ }; do
		case "$part" in
		*-*) for ((c = ${part%-*}; c <= ${part#*-}; c++)); do list+=("$c"); done ;;
		*) list+=("$part") ;;
		esac
	done
	awk -v want=" ${list[*]} " '$1 ~ /^cpu[0-9]+$/ && index(want, " " substr($1, 4) " ") {
		busy += $2 + $3 + $4 + $7 + $8; total += $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }
		END { print busy, total }' /proc/stat
}
# Sets core_reading to "busy-ticks total-ticks own-seconds": the cores' clock
# ticks (cores_ticks) and the processor seconds of this shell's finished
# children (the programs measured) and of the display server. Run in this
# shell, not a subshell: a subshell counts no children of this one.
core_reading=""
read_cores() {
	local x=0
	times > "$work/times"
	[ -n "$xvfb_pid" ] && x="$(awk '{ print $14 + $15 }' /proc/"$xvfb_pid"/stat 2> /dev/null || echo 0)"
	core_reading="$(cores_ticks) $(tail -1 "$work/times" | sed 's/m/ /g; s/s//g' |
		awk -v x="$x" -v hz="$(getconf CLK_TCK)" '{ print $1 * 60 + $2 + $3 * 60 + $4 + x / hz }')"
}
# The share of the cores that other programs took between two readings.
others_share() { # before after
	awk -v a="$1" -v b="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { split(a, x, " "); split(b, y, " ")
		total = (y[2] - x[2]) / hz; if (total <= 0) { print "-"; exit }
		o = ((y[1] - x[1]) / hz - (y[3] - x[3])) / total; if (o < 0) o = 0
		printf "%.0f%%\n", o * 100 }'
}


row_render() {
	local ocold=() owarm=() timed=() pcold=() pwarm=() i pair ours_first
	if ! start_xvfb || ! peer_record_demo; then
		row "render, full frames 800x600 (fps)" - - "the peer's demo could not be recorded"
		return
	fi
	echo "    peer demo: $demo_origin"
	local before after
	for i in $(seq "$rounds"); do
		read_cores
		before="$core_reading"
		# The peer between our two; which of ours comes first turns each round.
		ours_first=$((i % 2))
		if [ "$ours_first" = 1 ]; then
			pair="$(our_render_bench)"
			ocold+=("${pair% *}") owarm+=("${pair#* }")
		else
			timed+=("$(our_timedemo)")
		fi
		pair="$(peer_timedemo)"
		pcold+=("${pair% *}") pwarm+=("${pair#* }")
		if [ "$ours_first" = 1 ]; then
			timed+=("$(our_timedemo)")
		else
			pair="$(our_render_bench)"
			ocold+=("${pair% *}") owarm+=("${pair#* }")
		fi
		read_cores
		after="$core_reading"
		printf '    round %d: ours warm %s cold %s, -timedemo %s | peer warm %s cold %s | warm %s, -timedemo %s (load %s; other programs took %s of the cores)\n' \
			"$i" "${owarm[-1]}" "${ocold[-1]}" "${timed[-1]}" "${pwarm[-1]}" "${pcold[-1]}" \
			"$(ratio "${owarm[-1]}" "${pwarm[-1]}" higher | cut -d' ' -f1)" \
			"$(ratio "${timed[-1]}" "${pwarm[-1]}" higher | cut -d' ' -f1)" "$(cut -d' ' -f1 /proc/loadavg)" \
			"$(others_share "$before" "$after")"
	done
	local oc ow t pc pw
	oc="$(median "${ocold[@]}")" ow="$(median "${owarm[@]}")" t="$(median "${timed[@]}")"
	pc="$(median "${pcold[@]}")" pw="$(median "${pwarm[@]}")"
	row "render warm: bench_game_frame vs peer timedemo (fps)" "$ow" "$pw" "$(ratio "$ow" "$pw" higher)"
	row "render cold: bench_game_frame vs peer timedemo (fps)" "$oc" "$pc" "$(ratio "$oc" "$pc" higher)"
	row "render: our -timedemo bench01 vs peer warm (fps)" "$t" "$pw" "$(ratio "$t" "$pw" higher)"
	row "render: our -timedemo bench01 vs peer cold (fps)" "$t" "$pc" "$(ratio "$t" "$pc" higher)"
	echo "    peer demo: $(grep -m1 -o '^[0-9]* frames' "$work/peer_timedemo.log") a replay"
	echo "    ours per frame: $(grep -o 'faces/frame=[0-9.k]*\|triangles/frame=[0-9.k]*\|draws/frame=[0-9.]*\|busy_cores=[0-9.]*' "$work/our_bench.log" | tr '\n' ' ')"
	local of pf
	of="$(cd "$build" && SDL_VIDEODRIVER=x11 fragments_of on_cores tests/bench_game_frame)"
	pf="$(fragments_of peer_client +exec pc_replay.cfg)"
	row "fragment-shader runs a frame (ps-invocations)" "$of" "$pf" "$(ratio "$of" "$pf" lower)"
}

# ---- The servers ----
#
# A server row holds PERF_LOCK (when named) for the whole of its measurement
# through descriptor 9, and runs the programs with plain taskset under it.

lock_take() {
	[ -n "${PERF_LOCK:-}" ] || return 0
	exec 9> "$PERF_LOCK"
	flock 9
}
lock_give() {
	[ -n "${PERF_LOCK:-}" ] || return 0
	flock -u 9
	exec 9>&-
}

# Processor seconds a process has run (the scheduler's count, in nanoseconds),
# summed over its threads: /proc/PID/schedstat counts the first thread only.
cpu_seconds() { # pid
	cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ s += $1 } END { printf "%.6f\n", s / 1e9 }'
}

# Whether a UDP port is bound on this machine (another server on it would
# leave ours without its socket, and a server without one runs flat out).
udp_port_busy() { # port
	# The second column is the local address (hex address:port); the third,
	# a connected socket's remote end, does not count.
	awk -v port="$(printf ':%04X' "$1")" 'FNR > 1 && substr($2, length($2) - 4) == port { found = 1 }
		END { exit !found }' /proc/net/udp /proc/net/udp6 2> /dev/null
}

# Starts a program on the cores in the background with its output in a log;
# its process id goes into the pid file (taskset runs it in its own process).
start_bg() { # pidfile log dir program args...
	local pidf="$1" log="$2" dir="$3"
	shift 3
	(cd "$dir" && exec sh -c 'echo $$ > "$0"; exec "$@"' "$pidf" taskset -c "$cores" "$@" > "$log" 2>&1 < /dev/null) &
	for _ in $(seq 100); do
		[ -s "$pidf" ] && break
		sleep 0.01
	done
}
stop_bg() { # pidfile
	local pid
	pid="$(cat "$1" 2> /dev/null)" || return 0
	[ -n "$pid" ] || return 0
	kill "$pid" 2> /dev/null
	for _ in $(seq 100); do
		kill -0 "$pid" 2> /dev/null || break
		sleep 0.05
	done
	kill -9 "$pid" 2> /dev/null
	rm -f "$1"
}
# Waits up to 30 s for a text in a log; prints the seconds since start.
wait_for_text() { # log text start
	local t
	for _ in $(seq 6000); do
		if grep -qF "$2" "$1" 2> /dev/null; then
			t="$(date +%s.%N)"
			awk -v a="$3" -v b="$t" 'BEGIN { printf "%.3f\n", b - a }'
			return 0
		fi
		sleep 0.005
	done
	echo -
	return 1
}

# A server's processor time wanders by a fifth from one 10 s stretch to the
# next, which at 4 bots is as much as the bots themselves cost: 20 s narrows it.
settle=4   # seconds a server runs before its processor time is sampled
sample=20  # seconds sampled

# Our dedicated server with a block of dedicated_server.txt ("" the first).
our_server() { # pidfile log block
	local block=()
	[ -n "$3" ] && block=("$3")
	if udp_port_busy 27460; then
		echo "UDP port 27460 was taken (another server?): a server of ours was not run" > "$work/port_note"
		return 1
	fi
	XDG_CONFIG_HOME="$our_home" start_bg "$1" "$2" "$build" ./bramblecort -dedicated "${block[@]}" -port 27460
}
# The peer's dedicated server on oa_dm1, with the bots named.
peer_bot_names=(sarge grunt major kyonshi tony angelyss arachna beret bitterman cadavre gargoyle ayumi liz merman penguin skelebot)
peer_server() { # pidfile log bots
	local adds=() i
	for ((i = 0; i < $3; i++)); do
		adds+=(+addbot "${peer_bot_names[i]}" 2)
	done
	HOME="$peer_home" start_bg "$1" "$2" "$work" /usr/games/openarena-server +set dedicated 1 +set net_port 27960 \
		+set sv_master1 "" +set sv_maxclients 32 +set bot_enable 1 +set bot_nochat 1 +set g_doWarmup 0 \
		+set fraglimit 0 +set timelimit 0 +map oa_dm1 "${adds[@]}"
}

# A client of the server's own game connected to it from this machine, in a
# window of the virtual display ("" for none): set by the bots row.
with_client=""
client_settle=30 # seconds a client has to load the level and join (a loaded machine is slow)
# Starts the client named by $with_client (our|peer) for the server that was
# just started; false when it did not join within $client_settle seconds.
start_client() { # pidfile log server-log
	local joined
	if [ "$with_client" = our ]; then
		XDG_CONFIG_HOME="$our_client_home" SDL_VIDEODRIVER=x11 start_bg "$1" "$2" "$build" ./bramblecort -connect 127.0.0.1:27460
		joined="has joined"
	else
		HOME="$peer_home" SDL_VIDEODRIVER=x11 start_bg "$1" "$2" "$work" /usr/games/openarena \
			+set cl_renderer "${PEER_RENDERER:-opengl1}" +set r_mode -1 +set r_customwidth 800 \
			+set r_customheight 600 +set r_fullscreen 0 +set s_initsound 0 +set in_nograb 1 +set cl_motd 0 \
			+set name pcclient +connect 127.0.0.1:27960
		joined="pcclient"
	fi
	for _ in $(seq $((client_settle * 10))); do
		grep -qF "$joined" "$3" 2> /dev/null && return 0
		sleep 0.1
	done
	return 1
}

# Processor seconds per second of a server started by the function, after it
# has run for $settle seconds (with the client of $with_client connected).
server_cpu() { # start-function args...
	local pidf="$work/server.pid" log="$work/server.log" pid c0 c1 t0 t1
	local cpidf="$work/client.pid" clog="$work/client.log"
	rm -f "$pidf" "$log" "$cpidf" "$clog"
	"$@" "$pidf" "$log" 2> /dev/null
	pid="$(cat "$pidf" 2> /dev/null)"
	if [ -z "$pid" ]; then
		echo -
		return
	fi
	if [ -n "$with_client" ]; then
		sleep 1
		if ! start_client "$cpidf" "$clog" "$log"; then
			echo "a client ($with_client) did not join its server within $client_settle s" >> "$work/client_note"
			stop_bg "$cpidf"
			stop_bg "$pidf"
			echo -
			return
		fi
	fi
	sleep "$settle"
	c0="$(cpu_seconds "$pid")" t0="$(date +%s.%N)"
	sleep "$sample"
	c1="$(cpu_seconds "$pid")" t1="$(date +%s.%N)"
	kill -0 "$pid" 2> /dev/null || { stop_bg "$cpidf"; stop_bg "$pidf"; echo -; return; }
	stop_bg "$cpidf"
	stop_bg "$pidf"
	awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.5f\n", (b - a) / (e - s) }'
}
our_cpu() { # block
	server_cpu our_server_block "$1"
}
our_server_block() { # block pidfile log
	our_server "$2" "$3" "$1"
}
peer_cpu() { # bots
	server_cpu peer_server_bots "$1"
}
peer_server_bots() { # bots pidfile log
	peer_server "$2" "$3" "$1"
}

row_idle() {
	local ours=() peer=() i o p
	lock_take
	for i in $(seq "$rounds"); do
		ours+=("$(our_cpu "")")
		peer+=("$(peer_cpu 0)")
	done
	lock_give
	o="$(median "${ours[@]}")" p="$(median "${peer[@]}")"
	row "idle dedicated server, nobody in (CPU s per s)" "$o" "$p" "$(ratio "$o" "$p" lower)"
	echo "    rounds: ours ${ours[*]} | peer ${peer[*]}"
}

# Per bot: (server with n bots - the same server without bots) / n, in ms of
# processor time per second. Ours: the demo halls with 0, 4 and 16 guards
# (blocks bots0, bots4, bots16); the peer: oa_dm1 with 0, 4 and 16 bots.
# Once with nobody in, once with one client of the server's game connected.
row_bots() {
	bots_measure "nobody in" ""
	if start_xvfb; then
		bots_measure "one client in" client
	else
		row "server CPU per bot, one client in" - - "the display for the clients did not start"
	fi
	echo "    nobody in: our server then runs 20 frames a second and the peer's bots stand idle (not comparable)"
}
bots_measure() { # label ""|client
	local o0=() o4=() o16=() p0=() p4=() p16=() i
	lock_take
	for i in $(seq "$rounds"); do
		[ -n "$2" ] && with_client=our
		o0+=("$(our_cpu bots0)") o4+=("$(our_cpu bots4)") o16+=("$(our_cpu bots16)")
		[ -n "$2" ] && with_client=peer
		p0+=("$(peer_cpu 0)") p4+=("$(peer_cpu 4)") p16+=("$(peer_cpu 16)")
		with_client=""
	done
	lock_give
	local n a b c d
	for n in 4 16; do
		local -n on="o$n" pn="p$n"
		a="$(median "${on[@]}")" b="$(median "${o0[@]}")" c="$(median "${pn[@]}")" d="$(median "${p0[@]}")"
		local ob pb
		ob="$(awk -v x="$a" -v y="$b" -v n="$n" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%.3f\n", (x - y) * 1000 / n }')"
		pb="$(awk -v x="$c" -v y="$d" -v n="$n" 'BEGIN { if (x == "-" || y == "-") print "-"; else printf "%.3f\n", (x - y) * 1000 / n }')"
		row "server CPU per bot, $n bots, $1 (ms per s)" "$ob" "$pb" "$(ratio "$ob" "$pb" lower)"
		echo "    server CPU s/s, rounds: ours ${on[*]} (no bots ${o0[*]}) | peer ${pn[*]} (no bots ${p0[*]})"
	done
}

# Seconds from the start to our "Hosting level" line and to the peer's map
# being loaded (its bot library's "AAS initialized.", the last step of its map
# load).
startup_once() { # our|peer
	local pidf="$work/start.pid" log="$work/start.log" t0 t
	rm -f "$pidf" "$log"
	t0="$(date +%s.%N)"
	if [ "$1" = our ]; then
		if our_server "$pidf" "$log" ""; then
			t="$(wait_for_text "$log" "Hosting level" "$t0")"
		else
			t=-
		fi
	else
		peer_server "$pidf" "$log" 0
		t="$(wait_for_text "$log" "AAS initialized." "$t0")"
	fi
	stop_bg "$pidf"
	echo "$t"
}

row_startup() {
	local ours=() peer=() i o p
	lock_take
	for i in $(seq "$rounds"); do
		ours+=("$(startup_once our)")
		peer+=("$(startup_once peer)")
	done
	lock_give
	o="$(median "${ours[@]}")" p="$(median "${peer[@]}")"
	row "dedicated start to hosting / map loaded (s)" "$o" "$p" "$(ratio "$o" "$p" lower)"
	echo "    rounds: ours ${ours[*]} | peer ${peer[*]}"
}

# The crater benchmark replays the same 128 craters five times in one process
# (a new level each time); the first and the last replay in processor time.
row_crater() {
	local first=() last=() i
	if [ ! -x "$build/tests/bench_delvex" ]; then
		row "crater replay, 128 craters (ms)" - - "ours only; $build/tests/bench_delvex is missing"
		return
	fi
	lock_take
	for i in $(seq "$rounds"); do
		(cd "$build" && taskset -c "$cores" tests/bench_delvex --benchmark_filter=ReplayCraters128 > "$work/crater.log" 2>&1)
		first+=("$(sed -n 's/.*first_replay_cpu_ms=\([0-9.]*\)\([k]\{0,1\}\).*/\1 \2/p' "$work/crater.log" | awk 'NF { print $2 == "k" ? $1 * 1000 : $1 }' | grep . || echo -)")
		last+=("$(sed -n 's/.*last_replay_cpu_ms=\([0-9.]*\)\([k]\{0,1\}\).*/\1 \2/p' "$work/crater.log" | awk 'NF { print $2 == "k" ? $1 * 1000 : $1 }' | grep . || echo -)")
	done
	lock_give
	local f l
	f="$(median "${first[@]}")" l="$(median "${last[@]}")"
	row "crater replay, 128 craters, first of five (ms CPU)" "$f" - "ours only: the peer's levels cannot be carved"
	row "crater replay, 128 craters, fifth of five (ms CPU)" "$l" - "$(awk -v a="$f" -v b="$l" 'BEGIN { if (a + 0 > 0 && b != "-") printf "fifth / first %.2f\n", b / a; else print "-" }')"
	echo "    rounds: first ${first[*]} | fifth ${last[*]}"
}

echo "peer_compare: cores $cores, LP_NUM_THREADS=$threads, $rounds rounds, medians; load $(cut -d' ' -f1-3 /proc/loadavg)"
row "work" "ours" "peer" "ratio"
for r in "${rows[@]}"; do
	case "$r" in
	render | idle | bots | startup | crater) "row_$r" ;;
	*) echo "peer_compare: unknown row $r (render, idle, bots, startup, crater)" >&2; exit 2 ;;
	esac
done
[ -s "$work/port_note" ] && echo "peer_compare: $(cat "$work/port_note")"
[ -s "$work/client_note" ] && sort -u "$work/client_note" | sed 's/^/peer_compare: /'
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
