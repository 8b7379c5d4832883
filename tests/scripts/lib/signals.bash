# Shared by the scripts that ask the program for screen dumps (source it).
# True once the process catches SIGUSR1 (bit 10 of SigCgt in its status): a SIGUSR1 sent
# before the program has set up its handler would end it.
catches_usr1() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 9) & 1 ))
}

# Waits up to 10 s until the process catches SIGUSR1.
wait_for_usr1_handler() {
  for _ in $(seq 200); do
    catches_usr1 "$1" && return 0
    sleep 0.05
  done
  return 1
}
