# Timed phases for the test scripts, which source this file. A phase runs in
# a background subshell with -e in force and, when it ends, adds one line to
# the file $QUELLMAR_PHASES: its start and end (ns since the epoch), its CPU
# time (user + system of everything it waited for, in seconds), its status
# and its name. A script started by a timed one (test-windows.sh by test.sh)
# adds its phases to the same file; the script that made the file prints the
# table when it ends, whether it passed or not.

# The longest any one test may run (ctest --timeout): a test that hangs
# fails at this bound instead of holding the whole run.
test_bound=900

# phases_begin: makes the file unless a calling script did, and prints the
# table at the end. A script with an EXIT trap of its own calls phases_end
# STATUS from it.
phases_begin() {
  if [ -z "${QUELLMAR_PHASES:-}" ]; then
    QUELLMAR_PHASES=$(mktemp)
    export QUELLMAR_PHASES
    phases_started=$(date +%s%N)
  fi
  trap 'phases_end $?' EXIT
}

# phases_end STATUS: waits for the phases still running beside a failed
# one, so that none is left behind; then, in the script that made the file,
# prints the table. Ends the script with STATUS.
phases_end() {
  wait
  if [ -n "${phases_started:-}" ]; then
    phase_table
    rm -f "$QUELLMAR_PHASES"
  fi
  exit "$1"
}

# Sets $cpu to the CPU seconds (user + system) of the children this shell
# has waited for. Not in a command substitution: that would be another shell.
children_cpu() {
  _times=$(mktemp)
  times >"$_times"
  # The shell's own line, then its children's: user and system as NmS.SSSs.
  cpu=$(awk 'NR == 2 {
    for (i = 1; i <= 2; i++) { split($i, part, "m"); cpu += part[1] * 60 + part[2] }
    printf "%.0f", cpu
  }' "$_times")
  rm -f "$_times"
}

# phase_start NAME COMMAND...: starts a phase beside the script; $! is its
# process, for phase_wait.
phase_start() {
  _phase_name=$1
  _phase_started=$(date +%s%N)
  shift
  echo "== $_phase_name"
  (
    ("$@") &
    set +e
    wait $!
    status=$?
    children_cpu
    printf '%s\t%s\t%s\t%s\t%s\n' "$_phase_started" "$(date +%s%N)" "$cpu" "$status" "$_phase_name" \
      >>"$QUELLMAR_PHASES"
    exit "$status"
  ) &
}

# phase_wait PROCESS: waits for a phase; its failure ends the script.
phase_wait() {
  wait "$1"
}

# phase NAME COMMAND...: runs a phase and waits for it.
phase() {
  phase_start "$@"
  phase_wait $!
}

# The table: each phase with its start (from the script's start), wall and
# CPU time, in the order they started, and the whole script's (phases
# overlap, and one may hold others).
phase_table() {
  children_cpu
  sort -n "$QUELLMAR_PHASES" | awk -F '\t' -v began="$phases_started" -v now="$(date +%s%N)" \
    -v cpu="$cpu" '
    function clock(s) { s = int(s + 0.5); return sprintf("%d:%02d", int(s / 60), s % 60) }
    BEGIN { printf "\n%-34s %7s %7s %7s\n", "phase", "start", "wall", "cpu" }
    {
      printf "%-34s %7s %7s %7s%s\n", $5, clock(($1 - began) / 1e9), clock(($2 - $1) / 1e9),
             clock($3), $4 == 0 ? "" : "  FAILED (" $4 ")"
    }
    END { printf "%-34s %7s %7s %7s\n", "whole script", "", clock((now - began) / 1e9), clock(cpu) }'
}
