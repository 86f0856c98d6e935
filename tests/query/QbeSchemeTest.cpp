// The content of saved schemes: what is written, how old and new forms read
// back, and that nothing is trimmed away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QbeFixture.h"
#include "query/QBEScheme.h"

namespace qbe_test {
namespace {

class SchemeFormat : public QbeFixture {
 protected:
  // The text shown for a field's entry in the advanced list. The old advanced form stores this
  // text where the new form stores the field name.
  std::string Sort(const char* field) { return model.AdvancedFields()[Entry(field)].Text(); }
};

TEST_F(SchemeFormat, AGridSchemeStoresFieldNamesAndOperatorCodes) {
  TQBEGridScheme scheme{"500",
                        {{"产品品号", "等于", "A001", "AND"},
                         {"年月", "大于或等于", "2003/01", "AND"},
                         {"", "等于", "", "AND"}}};  // an empty row is not written
  // A scheme is written as the limit, then \a, then each row as field name, operator code, value
  // and connective joined by \r\n and ended by \b. The row with an empty field is left out, so two
  // rows are written from three.
  EXPECT_EQ(EncodeGridScheme(model, scheme),
            "500\aME001\r\n=\r\nA001\r\nAND\bME002\r\n>=\r\n2003/01\r\nAND\b");
}

TEST_F(SchemeFormat, GridSchemesReadBackInTheirOldAndNewForms) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<TQBERow> rows;
  } cases[] = {
      {"new form", "500\aME001\r\n=\r\nA001\r\nAND\bME002\r\n>=\r\n2003/01\r\nOR\b",
       {{"产品品号", "等于", "A001", "AND"}, {"年月", "大于或等于", "2003/01", "OR"}}},
      {"old form: captions and operator texts",
       "500\a产品品号\r\n等于\r\nA001\r\nAND\b年月\r\n大于或等于\r\n2003/01\r\nAND\b",
       {{"产品品号", "等于", "A001", "AND"}, {"年月", "大于或等于", "2003/01", "AND"}}},
      {"blanks inside a value are kept, a blank value is emptied",
       "0\aME100\r\nILIKE\r\n a  b \r\nAND\bME001\r\n=\r\n   \r\nAND\b",
       {{"备注", "包含", " a  b ", "AND"}, {"产品品号", "等于", "", "AND"}}},
      {"quotes in a value stay data", "0\aME001\r\n=\r\nO'Brien \"x\"\r\nAND\b",
       {{"产品品号", "等于", "O'Brien \"x\"", "AND"}}},
      {"an unknown field keeps its text", "0\aNOSUCH\r\n=\r\n1\r\nAND\b", {{"NOSUCH", "等于", "1", "AND"}}},
      {"no rows", "200\a", {}},
  };
  for (const Case& c : cases) {
    // Old captions and operator texts read back as the captions the model shows. Surrounding
    // blanks stay in a value unless the value is only blanks, and a field name the model does not
    // know keeps its text.
    TQBEGridScheme read = DecodeGridScheme(model, c.content);
    ASSERT_EQ(read.Rows.size(), c.rows.size()) << c.name;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(read.Rows[i].Field, c.rows[i].Field) << c.name << " row " << i;
      EXPECT_EQ(read.Rows[i].Operator, c.rows[i].Operator) << c.name << " row " << i;
      EXPECT_EQ(read.Rows[i].Value, c.rows[i].Value) << c.name << " row " << i;
      EXPECT_EQ(read.Rows[i].Connective, c.rows[i].Connective) << c.name << " row " << i;
    }
  }
  EXPECT_EQ(DecodeGridScheme(model, "200\a").Limit, "200");
  // Content without the \a that ends the limit cannot be read and throws EQBESchemeError.
  EXPECT_THROW(DecodeGridScheme(model, "no limit mark"), EQBESchemeError);
}

TEST_F(SchemeFormat, AGridSchemeRoundTripsAndGivesTheSameCondition) {
  TQBEGridScheme scheme{"1000",
                        {{"产品品号", "起始于", "A'0", "OR"}, {"生产数量", "大于", "-3.5", "AND"},
                         {"结算日期", "等于", "2003/02/28", "AND"}}};
  TQBEGridScheme read = DecodeGridScheme(model, EncodeGridScheme(model, scheme));
  EXPECT_EQ(read.Limit, "1000");
  // The rows are compared through the condition the model builds. This covers the quote in A'0 and
  // the negative number without comparing row texts.
  EXPECT_EQ(model.GridCondition(read.Rows), model.GridCondition(scheme.Rows));
}

TEST_F(SchemeFormat, AnAdvancedSchemeStoresSortTargetsAndReadsBothForms) {
  TQBEAdvancedScheme scheme;
  scheme.Limit = "500";
  scheme.Memo = "(CSTME.ME003 > 0)";
  scheme.SortItems = {{Sort("ME002"), true}};
  // An advanced scheme is written as the limit, \a, the memo and \x03, then each sort item as
  // field name, \b, 1 for descending or 0 for ascending, and \t. A closing \x03 follows, then the
  // detail flag and its memo, ended by \x03.
  EXPECT_EQ(EncodeAdvancedScheme(model, scheme), "500\a(CSTME.ME003 > 0)\x03ME002\b1\t\x03" "0\x03");

  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"new form", "500\a(CSTME.ME003 > 0)\x03ME002\b1\tME001\b0\t\x03" "0\x03"},
      {"old form: full entry texts", "500\a(CSTME.ME003 > 0)\x03" + Sort("ME002") + "\b1\t" + Sort("ME001") +
                                         "\b0\t\x03" "0\x03"},
  };
  for (const Case& c : cases) {
    TQBEAdvancedScheme read = DecodeAdvancedScheme(model, c.content);
    EXPECT_EQ(read.Memo, "(CSTME.ME003 > 0)") << c.name;
    ASSERT_EQ(read.SortItems.size(), 2u) << c.name;
    EXPECT_EQ(read.SortItems[0].Text, Sort("ME002")) << c.name;
    EXPECT_TRUE(read.SortItems[0].Descending) << c.name;
    EXPECT_EQ(read.SortItems[1].Text, Sort("ME001")) << c.name;
    EXPECT_FALSE(read.SortItems[1].Descending) << c.name;
    // The sort text is built from the two read items in their stored order, giving desc for the
    // first and asc for the second.
    EXPECT_EQ(model.SortText(read.SortItems), "CSTME.ME002 desc,CSTME.ME001 asc") << c.name;
  }
}

TEST_F(SchemeFormat, AdvancedMemosKeepTheirLinesAndBlanks) {
  TQBEAdvancedScheme scheme;
  scheme.Limit = "0";
  scheme.Memo = "  (CSTME.ME001 = 'A')\r\n  AND (CSTME.ME003 > 0)  \r\n";
  scheme.DetailOn = true;
  scheme.DetailMemo = "\r\n (X = 'it''s') ";
  // A round trip keeps blanks and line breaks in both memos.
  TQBEAdvancedScheme read = DecodeAdvancedScheme(model, EncodeAdvancedScheme(model, scheme));
  EXPECT_EQ(read.Limit, "0");
  EXPECT_EQ(read.Memo, scheme.Memo);
  EXPECT_TRUE(read.SortItems.empty()) << "no sort items: an empty sort, no fallback";
  EXPECT_TRUE(read.DetailOn);
  EXPECT_EQ(read.DetailMemo, scheme.DetailMemo);
  // A detail flag of 0 reads as off.
  EXPECT_FALSE(DecodeAdvancedScheme(model, "0\amemo\x03\x03" "0\x03").DetailOn);
  // Content cut after the memo still gives the memo, with no error.
  EXPECT_EQ(DecodeAdvancedScheme(model, "0\amemo").Memo, "memo") << "a cut content reads what it has";
}

}  // namespace
}  // namespace qbe_test
