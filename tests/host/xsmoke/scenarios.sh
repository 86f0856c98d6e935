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
  shot product-keyed-in
  key F12
  settle 1
  expect_sql "select printf('%g|%g|%g', ME003, ME004, ME005) from CSTME where ME001='A0002' and ME002='203001'" \
             "1000|250.5|12"
}

# A double click on a row of the browse grid shows that record on the head
# page; F7 edits it with the focus on the first quantity, typed over; F12.
# The window starts on the months after the demo's closing month (the months
# up to it cannot be changed).
scenario_edit_by_double_click() {
  start_host MANAGER "$kTitle" --param "CSTME.ME001 = 'A0001' and CSTME.ME002 >= '202508'"
  [ -n "$(sql "select ME003 from CSTME where ME001='A0001' and ME002='202508'")" ] ||
    fail "the demo lacks A0001 of 2025/08"
  dclick_at "$kGridX" "$kGridRow1Y"
  key F7
  typed 4321
  shot record-edited
  key F12
  settle 1
  expect_sql "select printf('%g', ME003) from CSTME where ME001='A0001' and ME002='202508'" "4321"
}

# The export from the menu by mouse: the menu opened on the menu bar, the
# item clicked in it; the workbook is written, then offered to open (No).
# Leaves the workbook's sheet as text in $work/sheet.txt.
export_by_mouse() {
  click_at "$kExportMenuX" "$kMenuY"
  local menu
  menu="$(xdotool search --onlyvisible --class "$(basename "$build/bin/pmv21-host")" 2>/dev/null | grep -v "^$window\$" | tail -1)"
  [ -n "$menu" ] || fail "the export menu did not open"
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  # The second item: the workbook without formats.
  xdotool mousemove "$((X + 40))" "$((Y + 34))" click 1
  local book="" _
  for _ in $(seq 300); do
    book="$(find "$work/demo" -name 'PMV21_*.xlsx' | head -1)"
    [ -n "$book" ] && unzip -tq "$book" >/dev/null 2>&1 && break
    settle 0.2
  done
  unzip -tq "$book" >/dev/null 2>&1 || fail "no workbook was written (${book:-none})"
  settle 0.5
  key Escape   # the question whether to open it: No
  unzip -p "$book" xl/worksheets/sheet1.xml >"$work/sheet.txt" 2>/dev/null ||
    fail "the workbook cannot be read"
}

scenario_export_by_mouse() {
  start_host MANAGER "$kTitle"
  export_by_mouse
  grep -q 'A0001' "$work/sheet.txt" || fail "the workbook lacks the records shown"
}

# A query through the query window by keyboard alone: F6 opens it with the
# cursor in row 1's value cell (产品品号, 等于 filled in), the item typed,
# Enter, OK by Alt+O. Then only that item's records are shown (and exported).
scenario_query_by_keyboard() {
  start_host MANAGER "$kTitle"
  key F6
  settle 1
  window_shown '设置查询条件' || fail "F6 opened no query window"
  typed A0003
  key Return
  shot query-keyed-in
  key alt+o
  settle 1.5
  window_shown '设置查询条件' && fail "the query window is still open"
  export_by_mouse
  grep -q '>A0003<' "$work/sheet.txt" || fail "the item asked for is not in the result"
  if grep -q '>A0001<\|>A0002<' "$work/sheet.txt"; then fail "another item is in the result"; fi
}
