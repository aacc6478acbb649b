# Sourced by the scripts that run the benchmarker against a reference target.
# start_target SCRATCH WHO: starts the target on a free loopback port with the catalogue in SCRATCH/data and its
# log in SCRATCH/target.log (TARGET_ARGS adds options, split on spaces; SLOW_ROUTE='METHOD /route=MS' slows one
# route, a value with a space that TARGET_ARGS cannot carry); sets target_pid and port. TARGET picks the target:
# python (the default, target/) or fast (the Go one in target/fast, built first when missing or older than its
# sources). TARGET_WRAPPER, words put before the target's command (e.g. "taskset -c 0-3"), must exec it, so that
# target_pid is the target's own. WHO names the caller in messages. Needs $root, the repository.
start_target() {
  local scratch=$1 who=$2
  local command
  case "${TARGET:-python}" in
    python) command=(env PYTHONPATH="$root" python3 -m target) ;;
    fast)
      local binary
      binary=$("$root/target/fast/build.sh") || { echo "$who: the fast target did not build" >&2; exit 1; }
      command=("$binary")
      ;;
    *)
      echo "$who: TARGET=$TARGET is no target: python (the default) or fast" >&2
      exit 1
      ;;
  esac
  # shellcheck disable=SC2086 # TARGET_ARGS is a list of options
  ${TARGET_WRAPPER:-} "${command[@]}" --data "$scratch/data" --host 127.0.0.1 --port 0 ${TARGET_ARGS:-} \
    ${SLOW_ROUTE:+--slow-route "$SLOW_ROUTE"} 2>"$scratch/target.log" &
  target_pid=$!

  # The target announces its port on its first line once it accepts connections.
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/target.log")
    [ -n "$port" ] && return 0
    if ! kill -0 "$target_pid" 2>/dev/null; then
      echo "$who: the target did not start:" >&2
      cat "$scratch/target.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "$who: the target did not report its port within 10 s" >&2
  exit 1
}
