#!/usr/bin/env bash
# The end-to-end run: the real program driven through a working day on a
# fresh data folder, offscreen, in an environment of its own (its lock and
# socket never meet a running program of the developer's).
#   run_e2e.sh [--bin-dir <dir>] [--artifacts <dir>] [--keep] [--phase <A|B|C|D>]...
# Phases run in the order A, B, C, D (all by default) on one data folder: B
# and D read what A left. One line per step, `ok <step> <name>` or
# `FAIL <step> <name>: <reason>`; the run stops at the first failure and
# ends with `<passed> passed, <failed> failed`; exit code 0 only when every
# step passed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin_dir="$root/build/bin"
artifacts=""
keep=0
phases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin-dir) bin_dir=$(cd "$2" && pwd); shift 2 ;;
    --artifacts) artifacts="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --phase)
      case "$2" in A|B|C|D) phases+=("$2") ;; *) echo "run_e2e.sh: unknown phase $2" >&2; exit 2 ;; esac
      shift 2 ;;
    *) echo "usage: run_e2e.sh [--bin-dir <dir>] [--artifacts <dir>] [--keep] [--phase <A|B|C|D>]..." >&2; exit 2 ;;
  esac
done
[ ${#phases[@]} -eq 0 ] && phases=(A B C D)
[ -n "$artifacts" ] || artifacts="$(dirname "$bin_dir")/e2e-artifacts"
for tool in quote quote-e2e probe app-probe; do
  if [ ! -x "$bin_dir/$tool" ]; then
    echo "FAIL setup: $bin_dir/$tool is missing"
    echo "0 passed, 1 failed"
    exit 1
  fi
done

passed=0
failed=0
finish() {
  echo "$passed passed, $failed failed"
  if [ "$keep" = 1 ]; then
    echo "kept $work/data"
  else
    rm -rf "$work"
  fi
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

# A Chinese font, or every caption is empty boxes. (fontconfig knows the
# language as zh-cn; a bare "zh" matches any font.)
if ! fc-match -f '%{lang}\n' ':lang=zh-cn' 2>/dev/null | tr '|' '\n' | grep -qx 'zh-cn'; then
  echo "FAIL setup: fc-match :lang=zh-cn finds no Chinese font (scripts/install-deps installs fonts-wqy-microhei)"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quote-e2e.XXXXXX")
mkdir -p "$work/run" "$work/tmp" "$work/home"
chmod 700 "$work/run"
rm -rf "$artifacts"
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)
data="$work/data"
# One 1600 x 1000 screen: the offscreen default (800 x 800) is smaller than
# the main window and the windows placed at the screen's bottom right.
cat > "$work/screen.json" <<JSON
{ "screens": [ { "name": "e2e", "x": 0, "y": 0, "width": 1600, "height": 1000,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" HOME="$work/home"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QUOTATION_DATA_DIR QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR || true

# Counts the step lines of one phase; false when the phase did not pass.
run_phase() {
  local phase=$1
  shift
  local out="$work/phase-$phase.out" code
  timeout 600 "$@" 2> "$work/phase-$phase.err" | tee "$out"
  code=${PIPESTATUS[0]}
  local ok fail
  ok=$(grep -c '^ok ' "$out")
  fail=$(grep -c '^FAIL ' "$out")
  passed=$((passed + ok))
  failed=$((failed + fail))
  if [ "$code" -ne 0 ] && [ "$fail" -eq 0 ]; then
    echo "FAIL ${phase}0 phase $phase: ended with exit code $code"
    sed -n '1,20p' "$work/phase-$phase.err"
    failed=$((failed + 1))
  fi
  [ "$code" -eq 0 ] && [ "$fail" -eq 0 ]
}

for phase in "${phases[@]}"; do
  case "$phase" in
    A|B|C)
      run_phase "$phase" "$bin_dir/quote-e2e" --phase "$phase" --data-dir "$data" \
        --artifacts "$artifacts" --bin-dir "$bin_dir" || finish ;;
    D)
      if [ -x "$here/phase_d.sh" ]; then
        run_phase D "$here/phase_d.sh" "$bin_dir" "$data" "$artifacts" || finish
      else
        echo "skip D: tests/e2e/phase_d.sh is not there yet"
      fi ;;
  esac
done
finish
