#!/usr/bin/env bash
# The acquisition's pace through the real terminal: quelnix-sim in tmux at 80x50, through the
# prompt and the monitor into the scan. The pass and scan periods come from the times at which
# rows reach the logs, the CPU use from /proc; Esc ends the run.
#   bench/terminal_pace.sh [BUILD_DIR] [MONITOR_SECONDS] [SCAN_SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
monitor_seconds=${2:-16}
scan_seconds=${3:-12}
program="$build/src/quelnix-sim"
[[ -x $program ]] || { echo "terminal_pace: $program is missing: build the quelnix-sim target first" >&2; exit 1; }

work=$(mktemp -d /tmp/quelnix-terminal-pace-XXXXXX)
socket="$work/tmux.socket"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
tmux_() { tmux -S "$socket" "$@"; }

printf 'set -g status off\nset -g remain-on-exit on\n' > "$work/tmux.conf"
tmux_ -f "$work/tmux.conf" new-session -d -s pace -x 80 -y 50 -c "$work" -e LANG=C.UTF-8 \
  "sh -c 'echo \$\$ > pid; exec \"$program\"'"
for _ in $(seq 100); do [[ -s $work/pid ]] && break; sleep 0.05; done
pid=$(cat "$work/pid")

now() { date +%s.%N; }
rows() { [[ -f $1 ]] && echo $(($(wc -l < "$1") - 1)) || echo -1; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# Watches a log for the given time: prints the mean period between its rows and the CPU share.
watch_log() {
  local log=$1 seconds=$2 start end last count first_time="" last_time="" first_count=0 cpu_start cpu_end
  start=$(now); cpu_start=$(cpu_ticks)
  end=$(awk -v s="$start" -v d="$seconds" 'BEGIN { printf "%.3f", s + d }')
  last=$(rows "$log")
  while awk -v n="$(now)" -v e="$end" 'BEGIN { exit !(n < e) }'; do
    count=$(rows "$log")
    if ((count > last)); then
      if [[ -z $first_time ]]; then first_time=$(now); first_count=$count; else last_time=$(now); fi
      last=$count
    fi
    sleep 0.005
  done
  cpu_end=$(cpu_ticks)
  awk -v f="$first_time" -v l="$last_time" -v n=$((last - first_count)) -v c=$((cpu_end - cpu_start)) \
      -v t="$ticks_per_second" -v w="$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')" \
      'BEGIN { if (n < 1) { print "nan nan 0"; exit } printf "%.4f %.4f %d\n", (l - f) / n, c / t / w, n }'
}

sleep 0.5
tmux_ send-keys -t pace Enter                      # the prompt: the default base
read -r pass_period monitor_cpu passes < <(watch_log "$work/HIST0000.LOG" "$monitor_seconds")
tmux_ send-keys -t pace Enter                      # on to the scan
read -r scan_period scan_cpu scans < <(watch_log "$work/CH480000.LOG" "$scan_seconds")
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
tmux_ send-keys -t pace Escape
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { echo "terminal_pace: the program did not end on Esc" >&2; exit 1; }

awk -v pp="$pass_period" -v mc="$monitor_cpu" -v np="$passes" -v sp="$scan_period" -v sc="$scan_cpu" \
    -v ns="$scans" -v kib="$peak_kib" -v ms="$monitor_seconds" -v ss="$scan_seconds" 'BEGIN {
  printf "through tmux at 80x50, simulated card: monitor %d s, then scan %d s\n\n", ms, ss
  printf "| %-30s | %10s | %-6s | %6s |\n", "figure", "value", "unit", "pace"
  printf "|--------------------------------|------------|--------|--------|\n"
  printf "| %-30s | %10.4f | %-6s | %6.4f |\n", "pass period (" np " passes)", pp, "s", 3.003 / pp
  printf "| %-30s | %10.1f | %-6s | %6.4f |\n", "monitor samples per second", 1001 / pp, "1/s", (1001 / pp) / (1000 / 3)
  printf "| %-30s | %10.4f | %-6s | %6.4f |\n", "scan period (" ns " scans)", sp, "s", 0.192 / sp
  printf "| %-30s | %10.4f | %-6s | %6s |\n", "CPU share in the monitor", mc, "core", ""
  printf "| %-30s | %10.4f | %-6s | %6s |\n", "CPU share in the scan", sc, "core", ""
  printf "| %-30s | %10.2f | %-6s | %6s |\n", "peak resident memory", kib / 1024, "MiB", ""
}'
