// The query condition model: which fields are offered and how each is
// written in SQL, every operator on text, number, date and year-month
// fields, lists, AND/OR, the advanced page's Add, the detail sub-query, the
// sort text and the result. Each case is an input and the SQL text it gives
// (or the refusal).
#include <gtest/gtest.h>

#include "platform/sys/SysUtils.h"
#include "query/QbeFixture.h"

using qbe_test::QbeFixture;

namespace {

// The fixture supplies model, Row, Entry, Init and the demo field set.
class QbeModel : public QbeFixture {};

// ---- Fields -------------------------------------------------------------------------

TEST_F(QbeModel, GridOffersVisibleTextAndNumberDataFieldsWithTheirColumns) {
  struct Case {
    const char* field;
    // An empty column means FindByName must return null for the field.
    const char* column;  // "" : not offered
  };
  const Case cases[] = {
      {"ME001", "CSTME.ME001"},
      {"ME003", "CSTME.ME003"},
      // A numbered name ending in "00" is numbered like every other.
      {"ME100", "CSTME.ME100"},
      {"ME001C", "INVMB.MB002"},
      // Whole names: ME001C1 is not ME001C followed by "1".
      {"ME001C1", "INVMB.MB003"},
      // ALIAS = EXPRESSION is addressed by its expression.
      {"ME001X", "INVMB.MB004"},
      {"UPDATE_NO", "CSTME.UPDATE_NO"},
      {"CREATE_DATE", "CSTME.CREATE_DATE"},
      {"FLAG", "CSTME.FLAG"},
      {"HIDDEN01", ""},  // invisible
      {"STAMP01", ""},   // a date-time field cannot be queried
      {"CALC01", ""},    // calculated
  };
  // A field not offered has no descriptor. A joined field's SqlColumn is its expression, not its
  // alias.
  for (const Case& c : cases) {
    const TRecordInfo* info = model.Descriptors().FindByName(c.field);
    EXPECT_EQ(info ? info->SqlColumn : std::string(), c.column) << c.field;
  }
}

// The alias ME001C1 comes first and contains "ME001C". A search by prefix would give ME001C the
// wrong column.
TEST_F(QbeModel, JoinedColumnsAreFoundByWholeNamesInAnyOrder) {
  // ME001C1 listed first: a search for the text "ME001C" would find its item.
  Init("INVMB.MB003 ME001C1, ME001X = INVMB.MB004, INVMB.MB002 ME001C");
  EXPECT_EQ(model.Descriptors().FindByName("ME001C")->SqlColumn, "INVMB.MB002");
  EXPECT_EQ(model.Descriptors().FindByName("ME001C1")->SqlColumn, "INVMB.MB003");
  // Entry gives the position used to index AdvancedFields, and Target is the column that a line on
  // the advanced page compares.
  EXPECT_EQ(model.AdvancedFields().at(static_cast<size_t>(Entry("ME001C"))).Target, "INVMB.MB002");
  EXPECT_EQ(model.AdvancedFields().at(static_cast<size_t>(Entry("ME001C1"))).Target, "INVMB.MB003");
}

// An empty joined-column list also drops the unnumbered audit fields such as UPDATE_NO, not just
// the joined ones.
TEST_F(QbeModel, WithoutJoinedColumnsOnlyNumberedFieldsAreOffered) {
  Init("");
  EXPECT_EQ(model.Descriptors().FindByName("ME001")->SqlColumn, "CSTME.ME001");
  EXPECT_EQ(model.Descriptors().FindByName("ME100")->SqlColumn, "CSTME.ME100");
  EXPECT_EQ(model.Descriptors().FindByName("ME001C"), nullptr);
  EXPECT_EQ(model.Descriptors().FindByName("UPDATE_NO"), nullptr);
}

// Items come in two forms, "EXPR ALIAS" and "ALIAS = EXPR". A bare "T.C" takes the name after the
// dot as its alias. Commas inside brackets or quotes do not split items, and a trailing comma is
// ignored.
TEST_F(QbeModel, JoinedColumnListItems) {
  struct Case {
    const char* list;
    std::vector<std::pair<std::string, std::string>> items;  // expression, alias
  };
  const Case cases[] = {
      {"INVMB.MB002 ME001C, INVMB.MB003 ME001C1", {{"INVMB.MB002", "ME001C"}, {"INVMB.MB003", "ME001C1"}}},
      {" ME001X = INVMB.MB004 ,", {{"INVMB.MB004", "ME001X"}}},
      {"ISNULL(INVMB.MB002,'') ME001C", {{"ISNULL(INVMB.MB002,'')", "ME001C"}}},
      {"DMS.Status, DMS.DocName", {{"DMS.Status", "Status"}, {"DMS.DocName", "DocName"}}},
      {"A.B + ',' + A.C JOINED", {{"A.B + ',' + A.C", "JOINED"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const TQBEJoinedColumn& column : ParseJoinedColumns(c.list)) items.emplace_back(column.Expression, column.Alias);
    EXPECT_EQ(items, c.items) << c.list;
  }
}

// Date kinds and edit masks follow the text handlers on each field. UPDATE_NO and ME001 have no
// date kind, while CREATE_DATE is a date.
TEST_F(QbeModel, DateKindsComeFromTheAttachedHandlersNotFromTheName) {
  struct Case {
    const char* field;
    TQBEDateKind kind;
    const char* mask;
  };
  const Case cases[] = {
      {"ME002", TQBEDateKind::YearMonth, "9999/99;1; "},
      {"ME006", TQBEDateKind::Date, "9999/99/99;1; "},
      {"ME007", TQBEDateKind::Year, ""},
      {"UPDATE_NO", TQBEDateKind::None, ""},
      {"ME001", TQBEDateKind::None, ""},
      {"CREATE_DATE", TQBEDateKind::Date, "9999/99/99;1; "},
  };
  for (const Case& c : cases) {
    const TRecordInfo* info = model.Descriptors().FindByName(c.field);
    ASSERT_NE(info, nullptr) << c.field;
    EXPECT_EQ(info->DateKind, c.kind) << c.field;
    EXPECT_EQ(info->EditMask, c.mask) << c.field;
  }
  // Handlers of another module mark nothing.
  TComponent other(nullptr);
  // A second module of the same class hands out a handler with the same name, which must not count
  // as the model's own date handler.
  auto* stranger = new qbe_test::TQbeDm(&other);
  cds->FieldByName("ME006")->OnGetText = stranger->FieldHandler("DateFieldGetText").As<TFieldGetTextEvent>();
  cds->FieldByName("ME006")->OnSetText = nullptr;
  // Init runs again, since descriptors are built there from the handlers in place at that time.
  Init(qbe_test::kJoined);
  EXPECT_EQ(model.Descriptors().FindByName("ME006")->DateKind, TQBEDateKind::None);
}

// Main fields come in field order, then the joined columns, then the audit fields. A date-time
// field is listed here though the grid does not offer it.
TEST_F(QbeModel, AdvancedListHoldsMainFieldsThenAuditFieldsWithPaddedCaptions) {
  std::vector<std::string> names;
  for (const TQBEFieldEntry& entry : model.AdvancedFields()) names.push_back(entry.FieldName);
  const std::vector<std::string> expected = {"ME001",   "ME002",  "ME003",  "ME004",     "ME005",   "ME006",
                                             "ME007",   "ME100",  "ME001C", "ME001C1",   "ME001X",  "UPDATE_NO",
                                             "STAMP01", "CREATOR", "CREATE_DATE", "FLAG"};
  EXPECT_EQ(names, expected);
  const TQBEFieldEntry& item = model.AdvancedFields().front();
  // The part after the tab is the field name, which SortText later reads back as the target.
  EXPECT_EQ(item.Text(), "产品品号      \tME001");  // 8 bytes of GBK + 6 blanks
  EXPECT_EQ(model.AdvancedFields().at(static_cast<size_t>(Entry("ME001X"))).Target, "INVMB.MB004");
  EXPECT_TRUE(model.AdvancedFields().at(static_cast<size_t>(Entry("ME001X"))).Joined);
}

// ---- Operators ----------------------------------------------------------------------

TEST_F(QbeModel, EveryOperatorOnEveryKindOfField) {
  struct Case {
    const char* field;
    const char* op;
    const char* value;
    const char* sql;
  };
  // Numbers are written in normal form, and pattern operators use that normal form ("07.0" becomes
  // %7%). Dates become their stored digits, and an impossible date gives no condition. Operator
  // text is trimmed, and codes such as "in" are understood. "like" is refused because the default
  // list does not offer it.
  const Case cases[] = {
      // Text.
      {"产品品号", "等于", "A001", "CSTME.ME001 = 'A001'"},
      {"产品品号", "大于或等于", "A001", "CSTME.ME001 >= 'A001'"},
      {"产品品号", "小于或等于", "A001", "CSTME.ME001 <= 'A001'"},
      {"产品品号", "大于", "A001", "CSTME.ME001 > 'A001'"},
      {"产品品号", "小于", "A001", "CSTME.ME001 < 'A001'"},
      {"产品品号", "不等于", "A001", "CSTME.ME001 <> 'A001'"},
      {"产品品号", "起始于", "A0", "CSTME.ME001 like 'A0%'"},
      {"产品品号", "终止于", "01", "CSTME.ME001 like '%01'"},
      {"产品品号", "包含", "AB'C", "CSTME.ME001 like '%AB''C%'"},
      {"产品品号", "存在于", "A, B,,C", "CSTME.ME001 IN ('A','B','','C')"},
      // A pattern of the user's own only where the list offers it.
      {"产品品号", "like", "A_1%", "refused: like"},
      {"产品品号", " >= ", "A", "CSTME.ME001 >= 'A'"},
      {"产品品号", "in", "A", "CSTME.ME001 IN ('A')"},
      {"产品品号", "ilike", "x", "CSTME.ME001 like '%x%'"},
      {"产品品号", "等于", "   ", ""},
      {"未知字段", "等于", "A", ""},
      // Number.
      {"生产数量", "等于", "007.50", "CSTME.ME003 = 7.5"},
      {"生产数量", "大于或等于", "-3", "CSTME.ME003 >= -3"},
      {"生产数量", "小于或等于", "1e3", "CSTME.ME003 <= 1000"},
      {"生产数量", "大于", "0", "CSTME.ME003 > 0"},
      {"生产数量", "小于", "-0.5", "CSTME.ME003 < -0.5"},
      {"生产数量", "不等于", "2", "CSTME.ME003 <> 2"},
      {"生产数量", "起始于", "12", "CSTME.ME003 like '12%'"},
      {"生产数量", "终止于", "5", "CSTME.ME003 like '%5'"},
      {"生产数量", "包含", "07.0", "CSTME.ME003 like '%7%'"},
      {"生产数量", "存在于", "1, 2", "CSTME.ME003 IN (1,2)"},
      {"生产数量", "存在于", "-1.50,3", "CSTME.ME003 IN (-1.5,3)"},
      {"生产数量", "等于", "abc", ""},
      {"批次", "等于", "5", "CSTME.ME004 = 5"},
      {"加工费用", "大于", "12.50", "CSTME.ME005 > 12.5"},
      // Date (order 1, "/").
      {"结算日期", "等于", "2003/1/5", "CSTME.ME006 = '20030105'"},
      {"结算日期", "大于或等于", "2003/01/05", "CSTME.ME006 >= '20030105'"},
      {"结算日期", "小于或等于", "2003/1/5", "CSTME.ME006 <= '20030105'"},
      {"结算日期", "大于", "2003/1/5", "CSTME.ME006 > '20030105'"},
      {"结算日期", "小于", "2003/1/5", "CSTME.ME006 < '20030105'"},
      {"结算日期", "不等于", "2003/1/5", "CSTME.ME006 <> '20030105'"},
      {"结算日期", "起始于", "2003/1/5", "CSTME.ME006 like '20030105%'"},
      {"结算日期", "终止于", "2003/1/5", "CSTME.ME006 like '%20030105'"},
      {"结算日期", "包含", "2003/1/5", "CSTME.ME006 like '%20030105%'"},
      {"结算日期", "存在于", "2003/1/5, 2003/02/01", "CSTME.ME006 IN ('20030105','20030201')"},
      {"结算日期", "等于", "2003/02/30", ""},
      {"结算日期", "等于", "2003/01", ""},
      {"录入日期", "大于或等于", "2003/1/5", "SUBSTRING(CSTME.CREATE_DATE ,1,8 ) >= '20030105'"},
      // Year-month.
      {"年月", "等于", "2003/01", "CSTME.ME002 = '200301'"},
      {"年月", "大于或等于", "2003/1", "CSTME.ME002 >= '200301'"},
      {"年月", "小于或等于", "2003/12", "CSTME.ME002 <= '200312'"},
      {"年月", "大于", "2003/01", "CSTME.ME002 > '200301'"},
      {"年月", "小于", "2003/01", "CSTME.ME002 < '200301'"},
      {"年月", "不等于", "2003/01", "CSTME.ME002 <> '200301'"},
      {"年月", "起始于", "2003/01", "CSTME.ME002 like '200301%'"},
      {"年月", "终止于", "2003/01", "CSTME.ME002 like '%200301'"},
      {"年月", "包含", "2003/01", "CSTME.ME002 like '%200301%'"},
      {"年月", "存在于", "2003/01, 2003/02", "CSTME.ME002 IN ('200301','200302')"},
      {"年月", "等于", "2003/13", ""},
      // Year.
      {"年度", "等于", "2003", "CSTME.ME007 = '2003'"},
      {"年度", "大于", "2003", "CSTME.ME007 > '2003'"},
      {"年度", "存在于", "2003,2004", "CSTME.ME007 IN ('2003','2004')"},
      {"年度", "等于", "03x", ""},
      // A name with DATE in it and no date handlers is a plain text.
      {"更新单号", "等于", "2003/1/5", "CSTME.UPDATE_NO = '2003/1/5'"},
      // Joined columns.
      {"品名", "起始于", "成品", "INVMB.MB002 like '成品%'"},
      {"规格", "等于", "X", "INVMB.MB003 = 'X'"},
      {"单位", "等于", "BOLT", "INVMB.MB004 = 'BOLT'"},
      {"备注", "等于", "x", "CSTME.ME100 = 'x'"},
  };
  // Each case is printed with its field, operator and value, so a failure names the case.
  for (const Case& c : cases) EXPECT_EQ(Row(c.field, c.op, c.value), c.sql) << c.field << " " << c.op << " " << c.value;
}

TEST_F(QbeModel, ListsRefuseAnElementOfTheWrongKind) {
  struct Case {
    const char* field;
    const char* value;
    TQBERefusal reason;
    const char* subject;
  };
  // The subject is the first bad element. An empty element, from ",," or a trailing comma, gives
  // an empty subject.
  const Case cases[] = {
      {"生产数量", "1) OR (1=1", TQBERefusal::Number, "1) OR (1=1"},
      {"生产数量", "1, x", TQBERefusal::Number, "x"},
      {"生产数量", "1,,2", TQBERefusal::Number, ""},
      {"生产数量", "0x10", TQBERefusal::Number, "0x10"},
      {"批次", "1;2", TQBERefusal::Number, "1;2"},
      {"结算日期", "2003/1/5, 2003/02/30", TQBERefusal::Date, "2003/02/30"},
      {"结算日期", "2003/1/5,", TQBERefusal::Date, ""},
      {"年月", "2003/01, 2003/13", TQBERefusal::YearMonth, "2003/13"},
      {"年月", "2003/01, 2003", TQBERefusal::YearMonth, "2003"},
  };
  for (const Case& c : cases) {
    try {
      // RowCondition throws where Row gives its "refused: " text.
      model.RowCondition({c.field, "存在于", c.value, "AND"});
      ADD_FAILURE() << c.field << " " << c.value << " was not refused";
    } catch (const EQBEError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << c.value;
      EXPECT_EQ(e.Subject(), c.subject) << c.value;
      // The message names the field and the element.
      EXPECT_NE(e.Message().find(c.field), std::string::npos) << e.Message();
      // The message names the bad element between curly double quotes.
      EXPECT_NE(e.Message().find(std::string("“") + c.subject + "”"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(QbeModel, OperatorsOutsideTheVocabularyAreRefused) {
  // Look-alikes of vocabulary words and bare LIKE are all refused, since the default list offers
  // none of them.
  for (const char* op : {"like '%'; --", "==", "OR 1=1 --", "EXISTS", "等於", "LIKE2", "= ANY", "like", "LIKE"}) {
    try {
      model.RowCondition({"产品品号", op, "A", "AND"});
      ADD_FAILURE() << op << " was not refused";
    } catch (const EQBEError& e) {
      EXPECT_EQ(e.Reason(), TQBERefusal::Operator) << op;
      // The message names the operator without its surrounding blanks.
      EXPECT_NE(e.Message().find(Trim(op)), std::string::npos) << e.Message();
    }
  }
}

TEST_F(QbeModel, APackagesOperatorListKeepsOnlyCodesOfTheVocabulary) {
  TQBEOperators ops;
  std::vector<std::string> refused;
  // Each line is a caption, a tab, then a code. Codes are upper-cased. A line whose code is
  // outside the vocabulary, or with an empty caption, or without a tab, is dropped and reported in
  // the order given.
  ops.Load("Equals\t=\nStarts with\tllike\nAnything\tOR 1=1 --\n\t<>\nNo code\nIn list\tIN\n", &refused);
  ASSERT_EQ(ops.Items().size(), 3u);
  EXPECT_EQ(ops.CodeOf("Starts with"), "LLIKE");
  EXPECT_EQ(ops.CodeOf("Anything"), "");
  // A code may be typed in any case, as long as the list offers it.
  EXPECT_EQ(ops.CodeOf("in"), "IN");  // a code the list offers is understood as typed
  EXPECT_EQ(ops.CodeOf("<>"), "") << "a code of the vocabulary the list does not offer";
  EXPECT_EQ(refused, (std::vector<std::string>{"Anything\tOR 1=1 --", "\t<>", "No code"}));
  // Lines gives back only the lines kept, with their codes upper-cased.
  EXPECT_EQ(ops.Lines(), "Equals\t=\nStarts with\tLLIKE\nIn list\tIN\n");

  // Nothing usable: the built-in list stands.
  ops.Load("garbage\n");
  // A load with no usable line falls back to the built-in list of ten operators.
  EXPECT_EQ(ops.Lines(), TQBEOperators::DefaultLines());
  EXPECT_EQ(ops.Items().size(), 10u);
  EXPECT_EQ(ops.CodeOf("存在于"), "IN");

  // The model uses the list it was given.
  model.Operators().Load("Equals\t=\n");
  // The loaded list replaces the default one, so the default captions such as 等于 are refused from
  // then on.
  EXPECT_EQ(Row("产品品号", "Equals", "A"), "CSTME.ME001 = 'A'");
  EXPECT_EQ(Row("产品品号", "等于", "A"), "refused: 等于");
  EXPECT_EQ(Row("产品品号", "<>", "A"), "refused: <>");
  // A list that offers LIKE takes the user's own pattern, by its text or its code.
  model.Operators().Load("Equals\t=\nMatches\tlike\n");
  // The user's own pattern is quoted but keeps its wildcards, unlike 起始于 or 包含.
  EXPECT_EQ(Row("产品品号", "Matches", "A_1%"), "CSTME.ME001 like 'A_1%'");
  EXPECT_EQ(Row("产品品号", "like", "A_1%"), "CSTME.ME001 like 'A_1%'");
}

// A row with a field and a value but no operator would lose its value: it
// is refused, naming the field. Without a value it is simply empty.
TEST_F(QbeModel, ARowWithAValueAndNoOperatorIsRefused) {
  // An operator made only of blanks counts as no operator.
  EXPECT_EQ(Row("产品品号", "", "A0003"), "refused: 产品品号");
  EXPECT_EQ(Row("产品品号", "  ", "A0003"), "refused: 产品品号");
  // A blank value makes the row empty even without an operator.
  EXPECT_EQ(Row("产品品号", "", " "), "");
  // A row without a field is empty whatever its value.
  EXPECT_EQ(Row("", "", "A0003"), "");
  try {
    // Inside a grid, the row without an operator throws with NoOperator rather than being skipped
    // like an empty row.
    model.GridCondition({{"年月", "等于", "2003/01", "AND"}, {"产品品号", "", "A0003", "AND"}});
    ADD_FAILURE() << "the row without an operator was dropped";
  } catch (const EQBEError& e) {
    EXPECT_EQ(e.Reason(), TQBERefusal::NoOperator);
    EXPECT_NE(e.Message().find("产品品号"), std::string::npos) << e.Message();
  }
}

TEST_F(QbeModel, ValueListsMapDisplayTextsToStoredValues) {
  // Each entry is the display text, a tab, then the stored value. An entry without a tab has no
  // stored value.
  model.Descriptors().FindByName("ME001")->ValueList = {"成品\tP", "半成品\tS", "无值"};
  EXPECT_EQ(Row("产品品号", "等于", "成品"), "CSTME.ME001 = 'P'");
  EXPECT_EQ(Row("产品品号", "等于", "P"), "CSTME.ME001 = 'P'");
  // Display texts are mapped one by one. An element not in the list, such as X, is kept as typed.
  EXPECT_EQ(Row("产品品号", "存在于", "成品, 半成品,X"), "CSTME.ME001 IN ('P','S','X')");
  // A display text with no stored value gives no condition.
  EXPECT_EQ(Row("产品品号", "等于", "无值"), "");
}

TEST_F(QbeModel, DatesAndYearMonthsFollowTheDateOrder) {
  struct Case {
    int order;
    const char* separator;
    const char* date;
    const char* yearMonth;
  };
  const Case cases[] = {
      {1, "/", "2003/1/5", "2003/01"},  {2, "/", "1/5/2003", "01/2003"}, {3, "-", "5-1-2003", "01-2003"},
      {4, "/", "92/1/5", "92/01"},      {5, ".", "092.1.5", "092.01"},
  };
  // Indexed by date order. Index 0 is unused. Orders 4 and 5 write the year with two and three
  // digits, yet it is still stored as 2003.
  const char* const years[] = {"", "2003", "2003", "2003", "92", "092"};
  for (const Case& c : cases) {
    // Init takes the joined columns, the date order and the separator. Each order must read its
    // own format back to the same stored value.
    Init(qbe_test::kJoined, c.order, c.separator);
    EXPECT_EQ(Row("结算日期", "等于", c.date), "CSTME.ME006 = '20030105'") << c.order;
    EXPECT_EQ(Row("年月", "等于", c.yearMonth), "CSTME.ME002 = '200301'") << c.order;
    EXPECT_EQ(Row("年月", "存在于", std::string(c.yearMonth) + "," + c.yearMonth),
              "CSTME.ME002 IN ('200301','200301')")
        << c.order;
    EXPECT_EQ(Row("年度", "等于", years[c.order]), "CSTME.ME007 = '2003'") << c.order;
  }
  // Date order 9 is none of the five orders, so the date cannot be read and gives no condition.
  Init(qbe_test::kJoined, 9, "/");
  EXPECT_EQ(Row("结算日期", "等于", "2003/1/5"), "");
}

// ---- Joining rows -------------------------------------------------------------------

TEST_F(QbeModel, RowsAreJoinedByTheirOwnConnectives) {
  struct Case {
    std::vector<TQBERow> rows;
    const char* sql;
  };
  const TQBERow item{"产品品号", "等于", "A001", "AND"};
  const TQBERow month{"年月", "大于或等于", "2003/01", "OR"};
  const TQBERow count{"生产数量", "大于", "10", "AND"};
  // A row's connective joins it to the next row, and the last row's connective is not used. Each
  // row is bracketed, but no brackets are added around mixed AND and OR. A skipped row takes its
  // connective with it, so the item's AND joins it to the count.
  const Case cases[] = {
      {{}, ""},
      {{item}, " (CSTME.ME001 = 'A001') "},
      {{item, month}, " (CSTME.ME001 = 'A001') AND (CSTME.ME002 >= '200301') "},
      {{month, count, item}, " (CSTME.ME002 >= '200301') OR (CSTME.ME003 > 10) AND (CSTME.ME001 = 'A001') "},
      // An empty connective joins with AND; the condition keeps all its text.
      {{{"产品品号", "等于", "A001", ""}, count}, " (CSTME.ME001 = 'A001') AND (CSTME.ME003 > 10) "},
      {{{"产品品号", "等于", "A001", " or "}, count}, " (CSTME.ME001 = 'A001') OR (CSTME.ME003 > 10) "},
      // Rows that yield nothing are left out with their connectives.
      {{item, {"生产数量", "等于", "abc", "OR"}, {"", "", "", ""}, count},
       " (CSTME.ME001 = 'A001') AND (CSTME.ME003 > 10) "},
  };
  for (const Case& c : cases) EXPECT_EQ(model.GridCondition(c.rows), c.sql);
}

TEST_F(QbeModel, AConnectiveOtherThanAndOrIsRefused) {
  // Only AND and OR, in any case and with blanks around them, are taken as connectives.
  for (const char* connective : {"AND 1=1 --", "XOR", ";", "OR)"}) {
    try {
      model.GridCondition({{"产品品号", "等于", "A001", connective}, {"年月", "等于", "2003/01", "AND"}});
      ADD_FAILURE() << connective << " was not refused";
    } catch (const EQBEError& e) {
      EXPECT_EQ(e.Reason(), TQBERefusal::Connective) << connective;
    }
  }
}

TEST_F(QbeModel, TheRowLimitIsAWholeNumberOr500) {
  struct Case {
    const char* text;
    int limit;
  };
  // The limit takes a whole number of zero or more, with blanks trimmed. Anything else, including
  // an empty text, a negative number or a fraction, gives 500.
  const Case cases[] = {{"500", 500}, {"0", 0}, {" 1500 ", 1500}, {"", 500}, {"abc", 500}, {"-1", 500}, {"1.5", 500}};
  for (const Case& c : cases) EXPECT_EQ(QBERowLimit(c.text), c.limit) << c.text;
}

// ---- Typing into number cells -------------------------------------------------------

TEST_F(QbeModel, NumberCellsAcceptDigitsOnePointAndALeadingMinus) {
  struct Case {
    const char* text;
    int selStart, selLength;
    char key;
    bool list, accepted;
  };
  // A minus is allowed only at position 0, and only when no other minus stays outside the
  // selection. Replacing the selected minus is allowed. A digit cannot go in front of a minus.
  // Each number takes one point, and backspace is always accepted.
  const Case cases[] = {
      {"", 0, 0, '-', false, true},    {"12", 0, 0, '-', false, true},  {"12", 1, 0, '-', false, false},
      {"-12", 0, 0, '-', false, false}, {"-12", 0, 1, '-', false, true}, {"-12", 0, 0, '5', false, false},
      {"12", 2, 0, '.', false, true},  {"1.2", 3, 0, '.', false, false}, {"1.2", 1, 1, '.', false, true},
      {"12", 2, 0, 'a', false, false}, {"12", 2, 0, ',', false, false}, {"12", 2, 0, '\b', false, true},
      {"12", 2, 0, '7', false, true},  {"", 0, 0, '\'', false, false},
      // With IN every element of the list is a number of its own.
      {"1.5", 3, 0, ',', true, true},  {"1.5,", 4, 0, '-', true, true}, {"1.5, -2", 7, 0, '.', true, true},
      {"1.5, -2.", 8, 0, '.', true, false}, {"1, 2", 4, 0, ' ', true, true}, {"1", 1, 0, ')', true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QBENumberKeyAccepted(c.text, c.selStart, c.selLength, c.key, c.list), c.accepted)
        << "'" << c.text << "' at " << c.selStart << " key " << c.key;
}

TEST_F(QbeModel, TheTypingFilterFollowsTheRowsFieldAndOperator) {
  // Once ME004 has a value list, the user types its display text, so the number filter no longer
  // applies.
  model.Descriptors().FindByName("ME004")->ValueList = {"一批\t1"};
  struct Case {
    const char* field;
    const char* op;
    const char* text;
    char key;
    bool accepted;
  };
  const Case cases[] = {
      {"生产数量", "等于", "", '-', true},       {"生产数量", "等于", "", 'a', false},
      {"生产数量", "等于", "1", ',', false},     {"生产数量", "存在于", "1", ',', true},
      {"生产数量", "存在于", "1, ", '-', true},  {"产品品号", "等于", "", 'a', true},
      {"年月", "等于", "", '/', true},           {"批次", "等于", "", 'a', true},  // its value list
      {"未知字段", "等于", "", 'a', true},
  };
  for (const Case& c : cases) {
    // The caret sits at the end of the text with nothing selected, so each key is tested as
    // appended.
    const int end = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(model.ValueKeyAccepted(c.field, c.op, c.text, end, 0, c.key), c.accepted)
        << c.field << " " << c.op << " '" << c.text << "' " << c.key;
  }
}

// ---- Advanced page ------------------------------------------------------------------

TEST_F(QbeModel, AdvancedAddWritesOneLinePerCondition) {
  struct Case {
    const char* field;
    int op;
    const char* value;
    const char* connective;
    bool memoHasLines;
    const char* line;
  };
  // With lines already in the memo, the line starts with two blanks and the connective in upper
  // case. Otherwise the connective is left out. Stored digit forms are accepted down to 1753 and
  // up to 99991231.
  const Case cases[] = {
      {"ME001", qaoEqual, "A001", "AND", false, "(CSTME.ME001 = 'A001')"},
      {"ME003", qaoGreater, "100", "AND", true, "  AND (CSTME.ME003 > 100)"},
      {"ME003", qaoGreaterEqual, "007.50", "or", true, "  OR (CSTME.ME003 >= 7.5)"},
      {"ME004", qaoNotEqual, "-2", "AND", false, "(CSTME.ME004 <> -2)"},
      {"ME005", qaoLessEqual, "12.50", "AND", false, "(CSTME.ME005 <= 12.5)"},
      {"ME003", qaoStartsWith, "12", "AND", false, "(CSTME.ME003 like '12%')"},
      {"ME002", qaoLess, "200301", "AND", false, "(CSTME.ME002 < '200301')"},
      {"ME002", qaoEqual, "175301", "AND", false, "(CSTME.ME002 = '175301')"},
      {"ME006", qaoEqual, "17530101", "AND", false, "(CSTME.ME006 = '17530101')"},
      {"ME006", qaoEqual, "99991231", "AND", false, "(CSTME.ME006 = '99991231')"},
      {"ME007", qaoEqual, "1753", "AND", false, "(CSTME.ME007 = '1753')"},
      // A month typed as the grid takes it is compared in its stored form.
      {"ME002", qaoGreaterEqual, "2024/03", "AND", true, "  AND (CSTME.ME002 >= '202403')"},
      {"ME002", qaoStartsWith, "2024", "AND", false, "(CSTME.ME002 like '2024%')"},
      {"ME001C", qaoStartsWith, "成品", "AND", false, "(INVMB.MB002 like '成品%')"},
      {"ME001C1", qaoEndsWith, "x", "AND", false, "(INVMB.MB003 like '%x')"},
      {"ME001X", qaoEqual, "BOLT", "AND", false, "(INVMB.MB004 = 'BOLT')"},
      {"ME001", qaoContains, "AB'C", "AND", false, "(CSTME.ME001 like '%AB''C%')"},
      {"CREATE_DATE", qaoGreaterEqual, "20030101", "AND", false,
       "(SUBSTRING(CSTME.CREATE_DATE ,1,8 ) >= '20030101')"},
      {"FLAG", qaoEqual, "1", "AND", false, "(CSTME.FLAG = 1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(model.AdvancedLine(Entry(c.field), c.op, c.value, c.connective, c.memoHasLines), c.line) << c.field;
}

TEST_F(QbeModel, AdvancedAddRefusesWhatTheGridRefuses) {
  struct Case {
    const char* field;
    int op;
    const char* value;
    const char* connective;
    TQBERefusal reason;
  };
  // These are the boundaries just below the accepted range (175212, 17521231, 1752), wrong
  // lengths, operator codes 9 and -1, a connective with an extra tail, and an unknown field.
  const Case cases[] = {
      {"ME003", qaoEqual, "abc", "AND", TQBERefusal::Number},
      {"ME003", qaoEqual, "1) OR (1=1", "AND", TQBERefusal::Number},
      {"ME004", qaoGreater, "5--", "AND", TQBERefusal::Number},
      {"ME005", qaoEqual, "1;", "AND", TQBERefusal::Number},
      {"ME002", qaoEqual, "2024/13", "AND", TQBERefusal::YearMonth},
      {"ME002", qaoLess, "2024/03') OR ('1'='1", "AND", TQBERefusal::YearMonth},
      // Digits are the stored form, as the value box's handlers give it:
      // checked all the same, at each boundary.
      {"ME002", qaoEqual, "202413", "AND", TQBERefusal::YearMonth},
      {"ME002", qaoEqual, "202400", "AND", TQBERefusal::YearMonth},
      {"ME002", qaoEqual, "175212", "AND", TQBERefusal::YearMonth},
      {"ME002", qaoEqual, "20241", "AND", TQBERefusal::YearMonth},
      {"ME006", qaoEqual, "20240230", "AND", TQBERefusal::Date},
      {"ME006", qaoEqual, "17521231", "AND", TQBERefusal::Date},
      {"ME006", qaoEqual, "202402", "AND", TQBERefusal::Date},
      {"ME007", qaoEqual, "1752", "AND", TQBERefusal::Year},
      {"ME007", qaoEqual, "20245", "AND", TQBERefusal::Year},
      {"ME001", qaoEqual, "", "AND", TQBERefusal::NoValue},
      {"ME001", qaoEqual, "  ", "AND", TQBERefusal::NoValue},
      {"ME001", 9, "A", "AND", TQBERefusal::Operator},
      {"ME001", -1, "A", "AND", TQBERefusal::Operator},
      {"ME001", qaoEqual, "A", "AND 1=1", TQBERefusal::Connective},
      {"NONE", qaoEqual, "A", "AND", TQBERefusal::NoField},
  };
  for (const Case& c : cases) {
    try {
      // memoHasLines is true, so the connective is used and gets checked too.
      model.AdvancedLine(Entry(c.field), c.op, c.value, c.connective, true);
      ADD_FAILURE() << c.field << " " << c.value << " was not refused";
    } catch (const EQBEError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << c.field << " " << c.value;
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

// ---- Sort, detail, result -----------------------------------------------------------

TEST_F(QbeModel, SortItemsBecomeColumnsWithTheirDirection) {
  const auto& fields = model.AdvancedFields();
  // Builds a sort item from a field's caption text, as the sort list shows it.
  auto item = [&](const char* name, bool descending) {
    return TQBESortItem{fields.at(static_cast<size_t>(Entry(name))).Text(), descending};
  };
  EXPECT_EQ(model.SortText({}), "");
  // Columns are joined by a bare comma, with "desc" or "asc" in lower case.
  EXPECT_EQ(model.SortText({item("ME002", true), item("ME001", false)}), "CSTME.ME002 desc,CSTME.ME001 asc");
  EXPECT_EQ(model.SortText({item("ME001C", false), item("CREATE_DATE", true)}),
            "INVMB.MB002 asc,CSTME.CREATE_DATE desc");
  // A saved item holds only its text: the target after the tab decides.
  EXPECT_EQ(model.SortText({{"whatever\tME003", false}}), "CSTME.ME003 asc");
  // The part after the tab must be exactly a field name. Text without a tab is refused too.
  for (const char* text : {"x\tME001; DROP TABLE CSTME", "x\tME001 --", "x\tNOFIELD", "x\t", "ME001 desc"}) {
    try {
      model.SortText({{text, false}});
      ADD_FAILURE() << text << " was not refused";
    } catch (const EQBEError& e) {
      EXPECT_EQ(e.Reason(), TQBERefusal::SortField) << text;
    }
  }
}

// Check-box fields and value lists come from the context: a check-box
// field compares its checked or unchecked value, a value list maps the
// display text to the stored value (IN maps each element).
TEST_F(QbeModel, CheckBoxFieldsAndValueListsComeFromTheContext) {
  TQBEContext context = model.Context();
  // Entries read as field;kind;checked;unchecked, with names and kind trimmed and matched
  // regardless of case. Missing values default to Y and N. An entry with no kind is ignored.
  context.ControlTypes = {"ME100;CheckBox;T;F", "me001x ; checkbox", "ME001;Edit;A;B", "broken"};
  // Two lists for the same field: the later one wins, so "old" loses its mapping.
  context.ValueLists = {{"ME001C", {"old\tOLD"}}, {"ME001C", {"成品\tP", "材料\tM"}}};
  model.Init(context);
  const TRecordInfo* remark = model.Descriptors().FindByName("ME100");
  ASSERT_NE(remark, nullptr);
  EXPECT_TRUE(remark->CheckBox);
  // Both values are checked at once by joining them, so "TF" means checked T and unchecked F.
  EXPECT_EQ(remark->CheckedValue + remark->UncheckedValue, "TF");
  const TRecordInfo* unit = model.Descriptors().FindByName("ME001X");
  EXPECT_TRUE(unit->CheckBox) << "names and the kind compared without regard to case";
  EXPECT_EQ(unit->CheckedValue + unit->UncheckedValue, "YN") << "values default to Y and N";
  EXPECT_FALSE(model.Descriptors().FindByName("ME001")->CheckBox) << "another control type";
  EXPECT_TRUE(model.Descriptors().FindByName("ME002")->ValueList.empty());
  EXPECT_FALSE(model.Descriptors().FindByName("ME002")->CheckBox);
  struct Case {
    const char* field;
    const char* op;
    const char* value;
    const char* sql;
  } cases[] = {
      {"备注", "等于", "T", "CSTME.ME100 = 'T'"},
      {"品名", "等于", "材料", "INVMB.MB002 = 'M'"},  // the last list of the field
      {"品名", "等于", "old", "INVMB.MB002 = 'old'"},
      {"品名", "存在于", "成品,材料", "INVMB.MB002 IN ('P','M')"},
      {"品名", "等于", "x' OR '1'='1", "INVMB.MB002 = 'x'' OR ''1''=''1'"},
  };
  for (const Case& c : cases) {
    const std::string sql = Row(c.field, c.op, c.value);
    // The test passes if the expected comparison appears anywhere in the row's SQL.
    EXPECT_NE(sql.find(c.sql), std::string::npos) << c.value << " -> " << sql;
  }
}

TEST_F(QbeModel, TheDetailConditionIsACountingSubQuery) {
  TQBEContext context = model.Context();
  context.DetailTable = "CSTMF";
  context.DetailKeyFields = "MF001,MF002";
  context.DetailJoin = " LEFT JOIN INVMB ON INVMB.MB001 = CSTMF.MF001";
  model.Init(context);
  // The head is trimmed and bracketed twice. The detail key fields pair in order with the head
  // keys ME001 and ME002. The detail join goes into the FROM clause of the sub-query, which counts
  // matching rows.
  EXPECT_EQ(model.CombinedCondition(" (CSTME.ME003 > 0)\n", " CSTMF.MF003 = 'X' "),
            "((CSTME.ME003 > 0)) and  ( select count(*) FROM DEMO..CSTMF CSTMF LEFT JOIN INVMB ON INVMB.MB001 = "
            "CSTMF.MF001 where  (CSTME.ME001=CSTMF.MF001) and  (CSTME.ME002=CSTMF.MF002) and  ( CSTMF.MF003 = "
            "'X' ) ) > 0 ");
  EXPECT_EQ(model.CombinedCondition("", "CSTMF.MF003 = 'X'"),
            " ( select count(*) FROM DEMO..CSTMF CSTMF LEFT JOIN INVMB ON INVMB.MB001 = CSTMF.MF001 where  "
            "(CSTME.ME001=CSTMF.MF001) and  (CSTME.ME002=CSTMF.MF002) and  ( CSTMF.MF003 = 'X' ) ) > 0 ");
  // A blank detail condition gives the trimmed head alone, with no sub-query.
  EXPECT_EQ(model.CombinedCondition(" (CSTME.ME003 > 0) ", "  "), "(CSTME.ME003 > 0)");
}

TEST_F(QbeModel, TheDetailPageOffersTheDetailFieldsOnTheDetailTable) {
  // Only visible fields of the detail data set are offered, in field order. MF009 is hidden, and
  // MF001C resolves to its joined column.
  auto* body = new TClientDataSet(dm);
  NewField<TStringField>(body, "MF001", "品号", 20);
  NewField<TFloatField>(body, "MF003", "数量");
  NewField<TStringField>(body, "MF001C", "品名", 60);
  NewField<TStringField>(body, "MF009", "隐藏", 4)->SetVisible(false);
  TQBEContext context = model.Context();
  context.DetailDataSet = body;
  context.DetailTable = "CSTMF";
  context.DetailKeyFields = "MF001";
  context.DetailJoinedColumns = "MF001C = INVMB.MB002";
  model.Init(context);
  std::vector<std::string> columns;
  for (const TQBEFieldEntry& entry : model.DetailFields()) columns.push_back(entry.Column);
  EXPECT_EQ(columns, (std::vector<std::string>{"CSTMF.MF001", "CSTMF.MF003", "INVMB.MB002"}));
  // DetailLine counts positions in DetailFields, so 1 is the number field MF003.
  EXPECT_EQ(model.DetailLine(1, qaoGreater, "5", "AND", false), "(CSTMF.MF003 > 5)");
  EXPECT_EQ(model.DetailLine(2, qaoStartsWith, "成", "OR", true), "  OR (INVMB.MB002 like '成%')");
  EXPECT_THROW(model.DetailLine(1, qaoEqual, "1 OR 1=1", "AND", false), EQBEError);
  // Position 3 is past the three detail fields.
  EXPECT_THROW(model.DetailLine(3, qaoEqual, "x", "AND", false), EQBEError);
  // The head page keeps its own list.
  EXPECT_EQ(model.AdvancedLine(Entry("ME003"), qaoGreater, "5", "AND", false), "(CSTME.ME003 > 5)");
}

TEST_F(QbeModel, TheResultHandsBackConditionAndSort) {
  // Without sort items, the sort is "ME001,ME002".
  const TQBEResult grid = model.GridResult({{"产品品号", "等于", "A001", "AND"}});
  EXPECT_EQ(grid.Condition, " (CSTME.ME001 = 'A001') ");
  EXPECT_EQ(grid.HeadCondition, grid.Condition);
  EXPECT_EQ(grid.Sort, "ME001,ME002");

  const std::string memo = "(CSTME.ME003 > 0)\r\n  AND (CSTME.ME001 = 'A001')";
  const TQBEResult advanced = model.AdvancedResult(memo, false, "", {});
  // The advanced condition keeps the memo's line breaks and connectives exactly as typed.
  EXPECT_EQ(advanced.Condition, memo);  // as typed, line breaks kept
  EXPECT_EQ(advanced.Sort, "ME001,ME002");

  TQBEContext context = model.Context();
  context.DetailTable = "CSTMF";
  context.DetailKeyFields = "MF001";
  model.Init(context);
  const TQBESortItem byMonth{model.AdvancedFields().at(static_cast<size_t>(Entry("ME002"))).Text(), true};
  // With the detail flag, HeadCondition is the trimmed memo and Condition is the combined
  // sub-query. The sort comes from the items.
  const TQBEResult detail = model.AdvancedResult(" (CSTME.ME003 > 0) ", true, "CSTMF.MF003 = 'X'", {byMonth});
  EXPECT_EQ(detail.HeadCondition, "(CSTME.ME003 > 0)");
  EXPECT_EQ(detail.Condition, model.CombinedCondition("(CSTME.ME003 > 0)", "CSTMF.MF003 = 'X'"));
  EXPECT_EQ(detail.Sort, "CSTME.ME002 desc");
}

TEST_F(QbeModel, MessagesComeFromTheLanguageTextsAndSurviveBrokenOnes) {
  // LangText gets a message key and the default text, and returns the template to use.
  model.LangText = [](const std::string& key, const std::string& defaultText) {
    if (key == "sQbeBadNumber") return std::string("%s: '%s' is no number");
    if (key == "sQbeBadOperator") return std::string("bad %d operator %s");  // placeholders that do not fit
    return defaultText;
  };
  try {
    model.RowCondition({"生产数量", "存在于", "1,x", "AND"});
    ADD_FAILURE();
  } catch (const EQBEError& e) {
    // The bad-number template takes the field and then the element.
    EXPECT_EQ(e.Message(), "生产数量: 'x' is no number");
  }
  try {
    model.RowCondition({"生产数量", "~", "1", "AND"});
    ADD_FAILURE();
  } catch (const EQBEError& e) {
    // A template whose placeholders do not fit the arguments is dropped, and the built-in message
    // is used.
    EXPECT_EQ(e.Message(), "操作符“~”不可用");
  }
}

}  // namespace
