#!/usr/bin/env bash
# Phase D of the end-to-end run: the files and the gallery, with no program
# running. On a copy of the data folder the day left (quote 1 saved):
#   - quote 1 written as a PDF, whose text must hold the customer with its
#     quote and "--", both specifications, the floated prices and amounts
#     of its two floated lines (never the plain ones), their total and its
#     words;
#   - every form `app-probe grab --list` names rendered to
#     gallery/<form>.png (settings and the record editors once per page),
#     each checked for a blank picture, a window off the screen and cut
#     captions (findings added to clipped.txt); the import window also with
#     the day's import.xls loaded, when the artifacts hold it.
#
#   tests/e2e/phase_d.sh <bin-dir> <data-dir> <artifacts-dir>
#
# Prints "ok D<n> <step>" or "FAIL D<n> <step>: <reason>" per step, stops at
# the first failure, and exits 0 only when every step passed.
set -uo pipefail

if (($# != 3)); then
  echo "usage: $0 <bin-dir> <data-dir> <artifacts-dir>" >&2
  exit 2
fi
probe="$1/app-probe"
data="$2"
artifacts="$3"

# What the day left: the data folder, the model and the customer it made.
readonly model="YJV-T"
readonly customer="上海'申--电线厂"
readonly specs=("3×2.5" "4×16")
# Both lines float (+5 %, -3 %): the quote prints the floated prices and
# amounts and totals them, every money figure with thousands separators (the
# plain total 16806.00 is not printed).
readonly floated_prices=("6.81" "6,810.00" "50.03" "10,006.00")
readonly total_pattern='16,?816\.00'
readonly plain_total_pattern='16,?806\.00'
readonly total_words="壹万陆仟捌佰壹拾陆元整"
# A sanitized app-probe starts in seconds; this bounds a hang, not a pace.
readonly limit=120

scratch=$(mktemp -d "${TMPDIR:-/tmp}/e2e-phase-d-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

step=0
begin() {
  step=$((step + 1))
  name="$1"
}
pass() { echo "ok D$step $name"; }
fail() {
  echo "FAIL D$step $name: $1"
  exit 1
}
# The last lines of a command's output, on one line, for a FAIL reason.
tail_of() { tail -n 5 "$1" | tr '\n' ' ' | sed 's/ *$//'; }

# One 1600x1000 screen, as the day's runs have.
cat >"$scratch/screen.json" <<'JSON'
{ "screens": [ { "name": "e2e", "x": 0, "y": 0, "width": 1600, "height": 1000,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$scratch/screen.json"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  mkdir -m 700 "$scratch/runtime"
  export XDG_RUNTIME_DIR="$scratch/runtime"
fi

begin "data folder copied"
[[ -f "$data/lxtav" ]] || fail "no database $data/lxtav"
mkdir -p "$artifacts/gallery" || fail "cannot make $artifacts/gallery"
cp -r "$data" "$scratch/data" || fail "cannot copy $data"
db="$scratch/data/lxtav"
pass

begin "quote pdf"
pdf="$artifacts/quote.pdf"
rm -f "$pdf"
if ! timeout "$limit" "$probe" quote pdf "$db" 1 "$pdf" >"$scratch/pdf.log" 2>&1; then
  fail "app-probe quote pdf: $(tail_of "$scratch/pdf.log")"
fi
[[ -s "$pdf" ]] || fail "no $pdf written"
pass

begin "quote pdf text"
text="$artifacts/quote.txt"
timeout "$limit" pdftotext -enc UTF-8 "$pdf" "$text" 2>"$scratch/pdftotext.log" ||
  fail "pdftotext: $(tail_of "$scratch/pdftotext.log")"
missing=()
for wanted in "$customer" "${specs[@]}" "${floated_prices[@]}" "$total_words"; do
  grep -qF -- "$wanted" "$text" || missing+=("$wanted")
done
grep -qE -- "$total_pattern" "$text" || missing+=("16816.00")
((${#missing[@]} == 0)) || fail "not in the text: ${missing[*]}"
unwanted=()
for plain in "6.49" "6490.00" "51.58" "10316.00"; do
  grep -qxF -- "$plain" "$text" && unwanted+=("$plain")
done
grep -qE -- "$plain_total_pattern" "$text" && unwanted+=("16806.00")
((${#unwanted[@]} == 0)) || fail "unfloated values printed: ${unwanted[*]}"
pass

begin "gallery list"
timeout "$limit" "$probe" grab --list >"$scratch/forms" 2>"$scratch/list.log" ||
  fail "app-probe grab --list: $(tail_of "$scratch/list.log")"
mapfile -t forms <"$scratch/forms"
((${#forms[@]} > 0)) || fail "no forms listed"
pass

# The quote window shows the saved quote as a history double-click opens it.
printf 'search\t2000-01-01\t2099-12-31\nopen\t1\n' >"$scratch/open.script"

# Pictures beyond one per form: the pages a form opens on other tabs.
extra_pages() {
  case "$1" in
    settings) echo 2 3 ;;
    customer-editor) echo 2 3 ;;
    contact-editor) echo 2 3 4 ;;
  esac
}

# The options each form needs from the day's data (none for the others),
# and the size a window opens with on the day's screen: the main window
# maximized (inside the offscreen frame of 2 px), the quote window as wide
# as the main window's right-hand panel and as high as its form.
options_of() {
  case "$1" in
    main) options=(--size 1596x996 --model "$model" --row 1) ;;
    composition | import) options=(--model "$model") ;;
    replace-material) options=(--model "$model" --material 铜) ;;
    model) options=(--edit "$model") ;;
    materials) options=(--class 导体) ;;
    material-editor) options=(--edit 铜) ;;
    customers) options=(--class 华东) ;;
    customer-editor) options=(--edit "$customer") ;;
    preview | designer) options=(1) ;;
    quote) options=(--size 1370x460 --script "$scratch/open.script") ;;
    quote-history) options=(--size 1370x460 --from 2000-01-01 --to 2099-12-31) ;;
    standard-editor) options=(--id 1) ;;
    *) options=() ;;
  esac
}

grab() {
  local picture="$1"
  shift
  begin "gallery $picture"
  local out="$scratch/grab.out" err="$scratch/grab.err"
  if ! timeout "$limit" "$probe" grab "$@" --data-dir "$scratch/data" \
    --check "$artifacts/clipped.txt" >"$out" 2>"$err"; then
    # The findings or the error line; the usage or a crash on stderr.
    local reason
    reason=$(grep -E '^(blank|off screen|clipped|error)' "$out" | tr '\n' ';' | sed 's/;$//; s/;/; /g')
    fail "${reason:-$(tail_of "$err")}"
  fi
  pass
}

for form in "${forms[@]}"; do
  options_of "$form"
  grab "$form" "$form" "$artifacts/gallery/$form.png" "${options[@]}"
  for page in $(extra_pages "$form"); do
    grab "$form-$page" "$form" "$artifacts/gallery/$form-$page.png" "${options[@]}" --page "$page"
  done
done

# The import window with the day's workbook loaded into its grid, when the
# day left one: its first sheet, as the window lists it.
book="$artifacts/import.xls"
if [[ -f "$book" ]] && printf '%s\n' "${forms[@]}" | grep -qx import; then
  sheet=$(timeout "$limit" "$probe" import sheets "$book" 2>/dev/null | sed -n 's/^sheet 0 //p')
  if [[ -n "$sheet" ]]; then
    grab import-loaded import "$artifacts/gallery/import-loaded.png" --model "$model" --file "$book" --sheet "$sheet"
  fi
fi
exit 0
