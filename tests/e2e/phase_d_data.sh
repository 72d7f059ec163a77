#!/usr/bin/env bash
# Makes a data folder shaped like the one the end-to-end day leaves behind
# (model YJV-T with 3×2.5 and 4×16 and their norms, 铜 and PVC, the customer
# 上海'申--电线厂, quote 1 saved), through app-probe alone, so that phase D
# can be run and worked on by itself:
#
#   tests/e2e/phase_d_data.sh <bin-dir> <data-dir> [<artifacts-dir>]
#   tests/e2e/phase_d.sh <bin-dir> <data-dir> <artifacts-dir>
#
# With <artifacts-dir> it also writes the workbook the day imports there
# (import.xls: two specifications below an empty first row and column).
set -euo pipefail

if (($# != 2 && $# != 3)); then
  echo "usage: $0 <bin-dir> <data-dir> [<artifacts-dir>]" >&2
  exit 2
fi
probe="$1/app-probe"
data="$2"
artifacts="${3:-}"
db="$data/lxtav"
if [[ -e "$db" ]]; then
  echo "$db exists already" >&2
  exit 1
fi
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen

run() { "$probe" "$@" >/dev/null; }

run db create "$db"
run class save "$db" cable 电力电缆
run class save "$db" model:电力电缆 YJV-T
run class save "$db" material 导体
run class save "$db" material 绝缘
run materials save "$db" 导体 --name 铜 --unit 公斤 --price 65.5
run materials save "$db" 绝缘 --name PVC --unit 公斤 --price 9.2
# Two changes in the grid, as the day makes them: the price log has rows.
run materials price "$db" 铜 66
run materials price "$db" 铜 65.5
run composition "$db" YJV-T add 铜 add PVC save --answer yes
run spec add "$db" YJV-T 3×2.5
run spec add "$db" YJV-T 4×16
# Row, column (5 固定成本, 6 利润, 7 加工费, 8 铜, 9 PVC), value.
while read -r row column value; do
  run spec edit "$db" YJV-T "$row" "$column" "$value"
done <<'CELLS'
1 8 72
1 9 45
1 5 120
1 7 8
1 6 15
2 8 620
2 9 160
2 5 200
2 7 10
2 6 11
CELLS
run class save "$db" customer 华东
run register save "$db" customers 华东 "fname=上海'申--电线厂" fphone=021-62345678 ffax=021-62345679
script="$data/quote.script"
# Quantity (column 5), float (9) and personal cost (12) of each line.
{
  printf 'add\tYJV-T\t%s\n' 3×2.5 4×16
  printf 'set\t%s\t%s\t%s\n' 1 5 1000 1 9 5 1 12 5.8 2 5 200 2 9 -3 2 12 45
  printf 'customer\t%s\nsave\n' "上海'申--电线厂"
} >"$script"
run quote run "$db" "$script"
rm -f "$script"
echo "made $db"
if [[ -n "$artifacts" ]]; then
  mkdir -p "$artifacts"
  run import book "$artifacts/import.xls" 定额 "" "|规格|铜|PVC" "|3×4|115|52" "|3×6|172|60"
  echo "made $artifacts/import.xls"
fi
