# The smoke scenarios of xsmoke.sh: each a function scenario_NAME, run with
# the helpers defined there (start_host, key, typed, click_at, expect_sql...).

readonly kTitle='产品成本维护作业'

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
  typed 1000      # ME003 生产入库
  key Tab
  typed 250.5     # ME004
  key Tab
  typed 12        # ME005
  key F12
  settle 1
  expect_sql "select ME003 || '|' || ME004 || '|' || ME005 from CSTME where ME001='A0002' and ME002='203001'" \
             "1000|250.5|12"
}

# A double click on a row of the browse grid shows that record on the head
# page; F7 edits it, a quantity is changed, F12 saves it.
scenario_edit_by_double_click() {
  start_host MANAGER "$kTitle"
  local before
  before="$(sql "select ME003 from CSTME where ME001='A0001' and ME002='202401'")"
  [ -n "$before" ] || fail "the demo lacks A0001 of 2024/01"
  dclick_at "$kGridX" "$kGridRow1Y"
  key F7
  typed 4321
  key F12
  settle 1
  expect_sql "select ME003 from CSTME where ME001='A0001' and ME002='202401'" "4321"
}
