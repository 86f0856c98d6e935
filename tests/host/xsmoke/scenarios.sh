# The smoke scenarios of xsmoke.sh: each a function scenario_NAME, run with
# the helpers defined there (start_host, key, typed, click_at, expect_sql...).
# Places on the window are window coordinates of the product cost window as
# it opens (menu bar, toolbar, page tabs, then the browse grid's rows).

readonly kTitle='产品成本维护作业'
readonly kGridX=60         # the item column of the browse grid
readonly kGridRow1Y=104    # the first record's row
readonly kExportMenuX=135  # 汇出(E) on the menu bar
readonly kMenuY=11

# A new record keyed in with the keyboard alone: F5, the item, Tab, the
# month as digits, Tab, the figures each replacing the 0 the field showed,
# F12. The stored row holds exactly what was typed.
scenario_add_by_keyboard() {
  start_host MANAGER "$kTitle"
  key F5
  typed A0002
  key Tab
  typed 203001
  key Tab
  typed 1000      # 生产入库
  key Tab
  typed 250.5
  key Tab
  typed 12
  key F12
  settle 1
  expect_sql "select printf('%g|%g|%g', ME003, ME004, ME005) from CSTME where ME001='A0002' and ME002='203001'" \
             "1000|250.5|12"
}

# A double click on a row of the browse grid shows that record on the head
# page; F7 edits it with the focus on the first quantity, typed over; F12.
scenario_edit_by_double_click() {
  start_host MANAGER "$kTitle"
  [ -n "$(sql "select ME003 from CSTME where ME001='A0001' and ME002='202401'")" ] ||
    fail "the demo lacks A0001 of 2024/01"
  dclick_at "$kGridX" "$kGridRow1Y"
  key F7
  typed 4321
  key F12
  settle 1
  expect_sql "select printf('%g', ME003) from CSTME where ME001='A0001' and ME002='202401'" "4321"
}

# The export from the menu by mouse: the menu opened on the menu bar, the
# item clicked in it; the workbook is written and offered to open (No).
# Echoes the workbook's sheet as text.
export_by_mouse() {
  click_at "$kExportMenuX" "$kMenuY"
  local menu
  menu="$(xdotool search --onlyvisible --class "$(basename "$build/bin/pmv21-host")" 2>/dev/null | grep -v "^$window\$" | tail -1)"
  [ -n "$menu" ] || fail "the export menu did not open"
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  # The second item: the workbook without formats.
  xdotool mousemove "$((X + 40))" "$((Y + 34))" click 1
  settle 1.5
  window_shown '' || true
  key n   # the question whether to open it: No
  settle 1
  local book
  book="$(find "$work/demo" -name 'PMV21_*.xlsx' | head -1)"
  [ -n "$book" ] || fail "no workbook was written"
  unzip -p "$book" xl/sharedStrings.xml xl/worksheets/sheet1.xml
}

scenario_export_by_mouse() {
  start_host MANAGER "$kTitle"
  local sheet
  sheet="$(export_by_mouse)"
  echo "$sheet" | grep -q 'A0001' || fail "the workbook lacks the records shown"
}

# A query by month through the query window, by keyboard alone: F6, down to
# the month's row, the month typed, Enter, OK by Alt+O; then only that
# month's records are shown (and exported).
scenario_query_by_keyboard() {
  start_host MANAGER "$kTitle"
  key F6
  settle 1
  key Down Down Down Down
  typed 202402
  key Return
  key alt+o
  settle 1.5
  local sheet
  sheet="$(export_by_mouse)"
  echo "$sheet" | grep -q '202402\|2024/02' || fail "the month asked for is not in the result"
  if echo "$sheet" | grep -q '202401\|2024/01'; then fail "another month is in the result"; fi
}
