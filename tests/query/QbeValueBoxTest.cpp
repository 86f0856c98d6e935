// The value editors of the query window's advanced and detail pages: what
// the user types is held by the page's one-record dataset through the chosen
// field's handlers, and the line Add writes is the one the model makes of
// the typed text.
#include <gtest/gtest.h>

#include <string>

#include "QbeFixture.h"
#include "controls/FDbChkBox.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"

namespace qbe_test {
namespace {

class QbeValueBoxTest : public QbeFixture {
 protected:
  void SetUp() override {
    QbeFixture::SetUp();
    auto* source = new TDataSource(&owner);
    source->SetDataSet(cds);
    auto* unit = new TDBComboBox(&owner);
    unit->SetDataSource(source);
    unit->SetDataField("ME001X");
    unit->SetMapList(true);
    unit->Items()->SetText("个\tPCS\r\n箱\tBOX\r\n");
    Show();
  }

  void Show() {
    delete form;
    form = CreateForm<TQBEForm>(&owner);
    form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false);
    form->Pages()->SetActivePage(form->AdvancedPage());
  }

  // The memo line Add writes for the typed text, or "refused" when the
  // expected message was shown and nothing was appended.
  std::string Add(const std::string& field, int op, const std::string& typed, bool refusal = false) {
    form->ClearAdvanced();
    form->SelectAdvancedField(Entry(field));
    form->OperatorBox()->SetItemIndex(op);
    form->ValueBox()->SetTextFromUser(typed);
    if (refusal) dialogs.ExpectMessage("", mrOk);
    form->AddAdvanced();
    if (!dialogs.AllDone()) return "no message: " + dialogs.Report();
    return form->Memo()->Lines()->Count() == 0 ? "refused" : form->Memo()->Lines()->Strings(0);
  }

  TScriptedDialogService dialogs;
  TQBEForm* form = nullptr;
};

// Date order 1, separator "/". same: the model makes the same line of the
// typed text itself (the line the window wrote before the value box was
// bound to its dataset).
TEST_F(QbeValueBoxTest, TheTypedValueReachesTheConditionInStoredForm) {
  struct Case {
    const char* field;
    int op;
    const char* typed;
    const char* line;
    bool same;
  } cases[] = {
      {"ME001", qaoEqual, "A001", "(CSTME.ME001 = 'A001')", true},
      {"ME001", qaoEqual, " A'1 ", "(CSTME.ME001 = ' A''1 ')", true},  // blanks kept, quote doubled
      {"ME001", qaoContains, "50%", "(CSTME.ME001 like '%50%%')", true},
      {"ME002", qaoGreaterEqual, "2003/1", "(CSTME.ME002 >= '200301')", true},
      {"ME002", qaoEqual, "200301", "(CSTME.ME002 = '200301')", true},
      {"ME002", qaoEqual, "2003/13", "refused", true},  // month 13: the handler stores 200313
      {"ME002", qaoEqual, "200313", "refused", false},  // typed in stored form: checked all the same
      // A pattern on the stored form; a month the handler cannot read stays as typed.
      {"ME002", qaoStartsWith, "2003/1", "(CSTME.ME002 like '200301%')", false},
      {"ME002", qaoStartsWith, "2003/0", "(CSTME.ME002 like '2003/0%')", true},
      {"ME006", qaoLess, "2003/2/28", "(CSTME.ME006 < '20030228')", true},
      {"ME006", qaoEqual, "2003/02/30", "refused", true},  // the handler clears it; the model refuses it
      {"ME006", qaoEqual, "20030230", "refused", false},
      {"ME007", qaoEqual, "2003", "(CSTME.ME007 = '2003')", true},
      {"ME007", qaoEqual, "1200", "refused", true},
      {"ME003", qaoGreater, "007.50", "(CSTME.ME003 > 7.5)", true},
      {"ME003", qaoEqual, "1) OR (1=1", "refused", true},
      {"ME004", qaoNotEqual, "-3", "(CSTME.ME004 <> -3)", true},
      {"ME005", qaoEqual, "12.50", "(CSTME.ME005 = 12.5)", true},
      {"ME001X", qaoEqual, "箱", "(INVMB.MB004 = 'BOX')", false},       // the combo's map list
      {"ME001X", qaoEqual, "只", "(INVMB.MB004 = '只')", true},         // not in the list: as typed
      {"CREATE_DATE", qaoGreaterEqual, "20030101", "(SUBSTRING(CSTME.CREATE_DATE ,1,8 ) >= '20030101')", true},
      {"ME001", qaoEqual, "", "refused", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    const std::string line = Add(c.field, c.op, c.typed, std::string(c.line) == "refused");
    EXPECT_EQ(line, c.line);
    if (!c.same) continue;
    std::string made;
    try {
      made = form->Model().AdvancedLine(Entry(c.field), c.op, c.typed, "AND", false);
    } catch (const EQBEError&) {
      made = "refused";
    }
    EXPECT_EQ(line, made) << "the model's own reading of the typed text";
  }
}

// The field follows the chosen field: the date handlers and their mask for
// dates, nothing for others; the value is held in stored form and shown in
// the date order.
TEST_F(QbeValueBoxTest, TheValueFieldMirrorsTheChosenFieldsHandlers) {
  EXPECT_EQ(Add("ME002", qaoEqual, "2003/1"), "(CSTME.ME002 = '200301')");
  TField* value = form->ValueField(false);
  EXPECT_EQ(value->Size(), 255);
  EXPECT_EQ(value->AsString(), "200301");
  EXPECT_EQ(value->DisplayText(), "2003/01");
  EXPECT_EQ(value->EditMask(), form->Model().DateMask(TQBEDateKind::YearMonth));
  EXPECT_FALSE(value->EditMask().empty());

  form->SelectAdvancedField(Entry("ME001"));
  EXPECT_TRUE(value->IsNull()) << "a new field starts empty";
  EXPECT_EQ(value->EditMask(), "");
  EXPECT_FALSE(value->OnSetText) << "the year-month handler is gone";
  form->ValueBox()->SetTextFromUser("2003/1");
  form->ClearAdvanced();
  form->AddAdvanced();
  EXPECT_EQ(form->Memo()->Lines()->Strings(0), "(CSTME.ME001 = '2003/1')");

  // Date order 4 (the year counted from 1912) through the same handlers.
  dm->SetSys001Value(4);
  Show();
  EXPECT_EQ(Add("ME006", qaoEqual, "92/1/5"), "(CSTME.ME006 = '20030105')");
  EXPECT_EQ(Add("ME002", qaoEqual, "92/1"), "(CSTME.ME002 = '200301')");
}

TEST_F(QbeValueBoxTest, NumberBoxesTakeNumberKeysAndDateBoxesDropABareMask) {
  struct Case {
    const char* field;
    char32_t key;
    bool taken;
  } keys[] = {{"ME003", '7', true}, {"ME003", '-', true}, {"ME003", '.', true}, {"ME003", 'a', false},
              {"ME003", 8, true},   {"ME004", 'x', false}, {"ME001", 'a', true}, {"ME001X", 'a', true}};
  for (const Case& c : keys) {
    form->SelectAdvancedField(Entry(c.field));
    char32_t key = c.key;
    form->ValueBox()->OnKeyPress(form->ValueBox(), key);
    EXPECT_EQ(key != 0, c.taken) << c.field << " " << static_cast<int>(c.key);
  }
  form->SelectAdvancedField(Entry("ME003"));
  form->ValueBox()->SetTextFromUser("1.5");
  char32_t point = '.';
  form->ValueBox()->OnKeyPress(form->ValueBox(), point);
  EXPECT_EQ(point, 0U) << "one point only";

  form->SelectAdvancedField(Entry("ME006"));
  form->ValueBox()->SetTextFromUser("    /  /  ");
  form->ValueBox()->OnExit(form->ValueBox());
  EXPECT_EQ(form->ValueBox()->Text(), "");
  form->ValueBox()->SetTextFromUser("2003/  /  ");
  form->ValueBox()->OnExit(form->ValueBox());
  EXPECT_EQ(form->ValueBox()->Text(), "2003/  /  ") << "a partly typed date stays for the model to refuse";
  form->SelectAdvancedField(Entry("ME001"));
  form->ValueBox()->SetTextFromUser(" / ");
  form->ValueBox()->OnExit(form->ValueBox());
  EXPECT_EQ(form->ValueBox()->Text(), " / ") << "a text box keeps its separators";
}

// The detail page's fields get check boxes and value lists from the
// window's controls bound to the detail dataset, as the head's fields do.
TEST_F(QbeValueBoxTest, DetailFieldsGetCheckBoxesAndValueLists) {
  auto* body = new TClientDataSet(dm);
  NewField<TStringField>(body, "MF001", "品号", 20);
  NewField<TStringField>(body, "MF002", "结案", 1);
  NewField<TStringField>(body, "MF003", "单位", 4);
  NewField<TFloatField>(body, "MF004", "数量");
  auto* source = new TDataSource(&owner);
  source->SetDataSet(body);
  auto* closed = new TFDbCheckBox(&owner);
  closed->SetDataSource(source);
  closed->SetDataField("MF002");
  closed->SetValueChecked("Y");
  closed->SetValueUnchecked("N");
  auto* unit = new TDBComboBox(&owner);
  unit->SetDataSource(source);
  unit->SetDataField("MF003");
  unit->Items()->SetText("PCS\r\nBOX\r\n");  // plain items stand for themselves
  form->InitQBE(cds, "CSTME", "ME001,ME002", kJoined, false, {body, "CSTMF", "MF001,MF002", "", ""});
  auto index = [&](const std::string& name) {
    const auto& fields = form->Model().DetailFields();
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].FieldName == name) return static_cast<int>(i);
    return -1;
  };

  form->SelectDetailField(index("MF002"));
  ASSERT_TRUE(form->DetailValueCheck()->Visible());
  EXPECT_FALSE(form->DetailValueBox()->Visible());
  EXPECT_FALSE(form->DetailValueCheck()->Checked());
  form->DetailValueCheck()->SetChecked(true);
  form->AddDetail();
  form->DetailValueCheck()->SetChecked(false);
  form->AddDetail();
  form->SelectDetailField(index("MF003"));
  EXPECT_FALSE(form->DetailValueCheck()->Visible());
  ASSERT_EQ(form->DetailValueBox()->Items()->Count(), 2);
  EXPECT_EQ(form->DetailValueBox()->DisplayOf(1), "BOX");
  form->DetailValueBox()->SetTextFromUser("BOX");
  form->AddDetail();
  form->SelectDetailField(index("MF004"));
  form->DetailValueBox()->SetTextFromUser("2");
  form->AddDetail();
  EXPECT_EQ(form->DetailMemo()->Lines()->Text(),
            "(CSTMF.MF002 = 'Y')\r\n  AND (CSTMF.MF002 = 'N')\r\n  AND (CSTMF.MF003 = 'BOX')\r\n"
            "  AND (CSTMF.MF004 = 2)\r\n");

  // The head page is untouched by the detail's controls.
  form->SelectAdvancedField(Entry("ME001"));
  EXPECT_FALSE(form->ValueCheck()->Visible());
  EXPECT_EQ(form->ValueBox()->Items()->Count(), 0);
}

}  // namespace
}  // namespace qbe_test
