// The find dialog: the walk over the fetched records (a table of searches
// over five records, one field of each kind), and the dialog around it:
// its preset, its field list, its messages, its keys and its hooks.
#include "query/KxSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/FDBGrid.h"
#include "controls/KXCheckBox.h"
#include "controls/KxRadioButton.h"
#include "platform/data/DBClient.h"
#include "platform/sys/DateUtils.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Keys.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Utf.h"

namespace {

// Five records in a client dataset: one visible string, float, integer, date-time and Boolean
// field, plus a hidden string. The dataset is bound through a data source to a grid on a form, and
// the searcher is pointed at that grid. Dialogs go to a scripted service, so each modal form and
// message must be queued by the test before it appears.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted service goes in before anything can show a dialog. TearDown puts the previous
    // service back only after the form is freed.
    previousDialogs_ = SetDialogService(&dialogs_);
    name_ = NewField<TStringField>(cds_, "NAME", "Name", 20);
    qty_ = NewField<TFloatField>(cds_, "QTY", "Quantity");
    count_ = NewField<TIntegerField>(cds_, "CNT", "Count");
    day_ = NewField<TDateTimeField>(cds_, "DAY", "Day");
    // With this format the day of record 3 reads "2025/03/10", which the "2025/03" part search
    // relies on.
    day_->SetDisplayFormat("yyyy/mm/dd");
    ok_ = NewField<TBooleanField>(cds_, "OK", "Checked");
    // The label "Another" would sort before "Checked", so the field list expected in the preset
    // test shows that hidden fields are left out.
    NewField<TStringField>(cds_, "SECRET", "Another", 10)->SetVisible(false);
    // The grid shows the count with a mark the stored value does not have.
    count_->OnGetText = [](TField* f, std::string& text, bool) { text = "#" + std::to_string(f->AsInteger()); };
    // The dataset is created only after every field exists, and it must be open before the records
    // are appended.
    cds_->CreateDataSet();
    struct TRow {
      const char* name;
      double qty;
      int count;
      int month;
      bool ok;
    };
    // The records are numbered 1 to 5 in this order, and kSearches refers to them by those
    // numbers. Record 2 holds "abc" only in upper case, record 3 has trailing blanks, record 4
    // starts with a non-ASCII letter, and the float 2.25 does not contain the text "2.5" while
    // 12.5 does.
    const TRow rows[] = {{"Alpha", 1.5, 10, 1, true},
                         {"xABCy", 2.25, 20, 2, false},
                         {"abc  ", 3, 30, 3, true},
                         {"Ωmega", 12.5, 40, 4, false},
                         {"beta", 0, 50, 5, true}};
    for (const TRow& row : rows) {
      cds_->Append();
      name_->SetAsString(row.name);
      qty_->SetAsFloat(row.qty);
      count_->SetAsInteger(row.count);
      // Each record is the 10th of the month given in its row.
      day_->SetAsDateTime(EncodeDate(2025, row.month, 10));
      ok_->SetAsBoolean(row.ok);
      cds_->Post();
    }
    source_->SetDataSet(cds_);
    grid_->SetParent(form_);
    grid_->SetDataSource(source_);
    // The searcher needs the grid's data source to be set already; without an active dataset
    // behind the grid, Execute throws ESearchError.
    searcher_->SetSearchGrid(grid_);
  }
  void TearDown() override {
    // The form owns the dataset, the data source, the grid and the searcher, so freeing it frees
    // them all. The scripted service is then checked, so any queued dialog that was not used fails
    // the test.
    form_->Free();
    EXPECT_TRUE(dialogs_.AllDone()) << dialogs_.Report();
    SetDialogService(previousDialogs_);
  }

  // Runs the dialog; `script` works on the shown form (showing these
  // messages), which is then closed with its Close button.
  bool Execute(const std::function<void(TfrmSearchDlg*)>& script, const std::vector<std::string>& messages = {}) {
    dialogs_.ExpectModal("TfrmSearchDlg", [script](TCustomForm* form) {
      auto* dialog = static_cast<TfrmSearchDlg*>(form);
      script(dialog);
      dialog->btnClose->Click();
      return form->ModalResult();
    });
    for (const std::string& message : messages) dialogs_.ExpectMessage(message, mrOk);
    return searcher_->Execute();
  }
  // Field names run in step with the combo's items. A name that is not in the list leaves the
  // selection as it was.
  static void SelectField(TfrmSearchDlg* dialog, const std::string& fieldName) {
    const auto& names = dialog->FieldNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == fieldName) dialog->cbbFields->SetItemIndex(static_cast<int>(i));
  }

  TScriptedDialogService dialogs_;
  TDialogService* previousDialogs_ = nullptr;
  TForm* form_ = new TForm(nullptr);
  TClientDataSet* cds_ = new TClientDataSet(form_);
  TDataSource* source_ = new TDataSource(form_);
  TFDBGrid* grid_ = new TFDBGrid(form_);
  TkxSearchDialog* searcher_ = new TkxSearchDialog(form_);
  TStringField* name_ = nullptr;
  TFloatField* qty_ = nullptr;
  TIntegerField* count_ = nullptr;
  TDateTimeField* day_ = nullptr;
  TBooleanField* ok_ = nullptr;
};

// Record numbers here are the dataset's 1-based RecNo values.
struct TSearchCase {
  const char* what;
  int start;  // the current record before the search
  const char* field;
  const char* text;
  bool fromBeginning, backward, wholeWords, caseSensitive;
  bool found;
  int end;  // the current record afterwards
};

// start field text | beginning backward whole case | found end
const TSearchCase kSearches[] = {
    {"a part of the cell, case ignored", 1, "NAME", "abc", false, false, false, false, true, 2},
    {"case-sensitive passes the upper-case cell", 1, "NAME", "abc", false, false, false, true, true, 3},
    {"whole cell, trailing blanks left out", 1, "NAME", "ABC", false, false, true, false, true, 3},
    {"whole cell differs in case", 1, "NAME", "ABC", false, false, true, true, false, 1},
    {"the current record is never matched", 2, "NAME", "xabcy", false, false, false, false, false, 2},
    {"no wrap at the end", 4, "NAME", "alpha", false, false, false, false, false, 4},
    {"on the last record", 5, "NAME", "a", false, false, false, false, false, 5},
    {"backward", 4, "NAME", "alpha", false, true, false, false, true, 1},
    {"backward from the first record", 1, "NAME", "beta", false, true, false, false, false, 1},
    {"from the beginning", 3, "NAME", "alpha", true, false, false, false, true, 1},
    {"from the beginning takes the current record", 1, "NAME", "alpha", true, false, false, false, true, 1},
    {"from the beginning, backward: the last first", 5, "NAME", "beta", true, true, false, false, true, 5},
    {"letters beyond ASCII ignore case", 1, "NAME", "ωMEGA", false, false, false, false, true, 4},
    {"not found", 1, "NAME", "gamma", false, false, false, false, false, 1},
    {"an empty text is in every cell", 1, "NAME", "", false, false, false, false, true, 2},
    {"a float's text", 1, "QTY", "2.5", false, false, false, false, true, 4},
    {"an integer as the grid shows it", 1, "CNT", "#40", false, false, false, false, true, 4},
    {"a date in its display format", 1, "DAY", "2025/03", false, false, false, false, true, 3},
    {"a Boolean's text", 1, "OK", "false", false, false, true, false, true, 2},
    {"a field the dataset does not have", 1, "NOPE", "a", false, false, false, false, false, 1},
};

// Only the current record is reset between cases; the searches change no data. Example,
// "case-sensitive passes the upper-case cell": starting at record 1, "xABCy" in record 2 fails the
// case, and "abc  " in record 3 matches, so the search ends on 3. Each case also checks that the
// walk leaves the dataset's controls enabled.
TEST_F(SearchTest, SearchesOverTheFetchedRecords) {
  for (const TSearchCase& c : kSearches) {
    cds_->SetRecNo(c.start);
    TSearchRequest request{c.field, c.text, c.fromBeginning, c.backward, c.wholeWords, c.caseSensitive};
    EXPECT_EQ(SearchGridRecords(grid_, request), c.found) << c.what;
    EXPECT_EQ(cds_->RecNo(), c.end) << c.what;
    EXPECT_FALSE(cds_->ControlsDisabled()) << c.what;
  }
}

// The grid lists QTY before NAME. A NAME search from record 1 still lands on "beta" in record 5,
// so cells are found by field and not by column position.
TEST_F(SearchTest, TheFieldsOwnColumnWhereverTheGridShowsIt) {
  // Columns of the grid's own choice: the quantity first, the name second.
  grid_->AddColumn("QTY");
  grid_->AddColumn("NAME");
  cds_->First();
  // The brace list fills only the field and the text; the other request flags take their defaults.
  EXPECT_TRUE(SearchGridRecords(grid_, {"NAME", "beta"}));
  EXPECT_EQ(cds_->RecNo(), 5);
  // A field the grid does not show is compared by its own text.
  cds_->First();
  // CNT has no column, yet "#30" matches record 3, so the text comes from the field's OnGetText.
  EXPECT_TRUE(SearchGridRecords(grid_, {"CNT", "#30"}));
  EXPECT_EQ(cds_->RecNo(), 3);
}

TEST_F(SearchTest, APendingEditIsPostedBeforeTheWalk) {
  cds_->SetRecNo(2);
  cds_->Edit();
  name_->SetAsString("Gamma");
  // The third value sets fromBeginning. Record 2 can match "gamma" only once the pending edit has
  // been posted, and the state is then dsBrowse.
  EXPECT_TRUE(SearchGridRecords(grid_, {"NAME", "gamma", true}));
  EXPECT_EQ(cds_->State(), dsBrowse);
  EXPECT_EQ(cds_->RecNo(), 2);
}

TEST_F(SearchTest, AnErrorOnTheWayLeavesTheDataSetAsItWas) {
  // Record 4, with count 40, throws while its text is read, so a walk that starts at record 2 and
  // looks for "50" fails before it reaches record 5.
  count_->OnGetText = [](TField* f, std::string& text, bool) {
    if (f->AsInteger() == 40) throw EDatabaseError("cannot show");
    text = f->AsString();
  };
  cds_->SetRecNo(2);
  EXPECT_THROW(SearchGridRecords(grid_, {"CNT", "50"}), EDatabaseError);
  // The walk left record 2 and stopped on record 4, so this shows the cursor is put back after the
  // exception.
  EXPECT_EQ(cds_->RecNo(), 2);
  EXPECT_FALSE(cds_->ControlsDisabled());
}

TEST_F(SearchTest, NoActiveDataSetIsRefused) {
  cds_->Close();
  EXPECT_THROW(searcher_->Execute(), ESearchError);
  EXPECT_THROW(SearchGridRecords(grid_, {"NAME", "a"}), ESearchError);
  searcher_->SetSearchGrid(nullptr);
  // With no grid the error text still speaks of the data source.
  try {
    searcher_->Execute();
    FAIL() << "no grid, nothing to search";
  } catch (const ESearchError& e) {
    EXPECT_STREQ(e.what(), "DataSource does not reference an active DataSet");
  }
}

TEST_F(SearchTest, TheDialogIsPresetFromTheComponent) {
  searcher_->Caption = "Find it";
  searcher_->CaseSensitive = true;
  searcher_->Direction = sdBackward;
  searcher_->Origin = soFromBeginning;
  // Execute returns false when the dialog is closed with its own Close button.
  EXPECT_FALSE(Execute([](TfrmSearchDlg* d) {
    EXPECT_EQ(d->Caption(), "Find it");
    EXPECT_TRUE(d->chkCase->Checked());
    EXPECT_FALSE(d->chkWholeWords->Checked());
    EXPECT_TRUE(d->rbBackward->Checked());
    EXPECT_FALSE(d->rbForward->Checked());
    EXPECT_TRUE(d->rbBeginning->Checked());
    // Visible fields only, by display label; the first selected.
    EXPECT_EQ(d->cbbFields->Items()->Text(), "Checked\r\nCount\r\nDay\r\nName\r\nQuantity\r\n");
    EXPECT_EQ((std::vector<std::string>{"OK", "CNT", "DAY", "NAME", "QTY"}), d->FieldNames());
    EXPECT_EQ(d->SelectedFieldName(), "OK");
    EXPECT_EQ(d->btnNext->Caption(), "&Next");
  })) << "closed by its own button: false";
}

TEST_F(SearchTest, FieldsInFieldOrderWhenAsked) {
  searcher_->SortFields = sfSortByFieldNo;
  Execute([](TfrmSearchDlg* d) {
    // Field-number order still leaves the hidden SECRET field out.
    EXPECT_EQ((std::vector<std::string>{"NAME", "QTY", "CNT", "DAY", "OK"}), d->FieldNames());
  });
}

// The text left in the combo by one showing is offered again in the next showing and kept in
// LastSearchText.
TEST_F(SearchTest, TheTextTypedIsOfferedAgain) {
  Execute([](TfrmSearchDlg* d) {
    EXPECT_EQ(d->cbbText->Text(), "");
    d->cbbText->SetText("beta");
  });
  Execute([](TfrmSearchDlg* d) { EXPECT_EQ(d->cbbText->Text(), "beta"); });
  EXPECT_EQ(searcher_->LastSearchText(), "beta");
}

// From record 1, "abc" first lands on record 2 ("xABCy") and then on record 3 ("abc  "). "zz%"
// moves nothing, and its % appears unchanged in the message.
TEST_F(SearchTest, NextFindsAndReportsWhatItCannotFind) {
  cds_->First();
  Execute(
      [this](TfrmSearchDlg* d) {
        SelectField(d, "NAME");
        d->btnNext->Click();  // blank: reported, nothing moves
        EXPECT_EQ(cds_->RecNo(), 1);
        d->cbbText->SetText("abc");
        d->btnNext->Click();
        EXPECT_EQ(cds_->RecNo(), 2);
        d->btnNext->Click();
        EXPECT_EQ(cds_->RecNo(), 3);
        d->cbbText->SetText("zz%");
        d->btnNext->Click();
        EXPECT_EQ(cds_->RecNo(), 3);
      },
      {"The search string cannot be blank.", "Search string \"zz%\" not found"});
}

TEST_F(SearchTest, FromTheBeginningOnceThenFromTheCursor) {
  // With messages off, neither the not-found report nor the blank report is queued, so none may
  // appear.
  searcher_->ShowMessages = false;
  int afterSearches = 0;
  searcher_->AfterSearch = [&](TfrmSearchDlg*, bool&) { ++afterSearches; };
  cds_->SetRecNo(3);
  Execute([&](TfrmSearchDlg* d) {
    SelectField(d, "NAME");
    d->rbBeginning->SetChecked(true);
    d->cbbText->SetText("a");
    // From the beginning, "a" lands on record 1 ("Alpha") although the cursor was on 3. The origin
    // then switches to the cursor.
    EXPECT_TRUE(d->SearchNext());
    EXPECT_EQ(cds_->RecNo(), 1);
    EXPECT_TRUE(d->rbCursor->Checked());
    EXPECT_FALSE(d->rbBeginning->Checked());
    EXPECT_EQ(afterSearches, 0) << "a find from the beginning ends the step";
    // No match from the beginning: the cursor search runs too, and the
    // record stays where it was.
    d->rbBeginning->SetChecked(true);
    d->cbbText->SetText("gamma");
    EXPECT_FALSE(d->SearchNext());
    EXPECT_EQ(cds_->RecNo(), 1);
    EXPECT_EQ(afterSearches, 1);
  });
}

// A BeforeSearch handler that calls Abort stops the step without moving the record. AfterSearch
// can flip the reported result: "beta" is found at record 5, yet SearchNext returns false.
// OnSelectField fires once, for the user's pick of index 3 (Name in label order), and not for the
// preset selection.
TEST_F(SearchTest, HooksSeeTheStepAndMayChangeIt) {
  searcher_->ShowMessages = false;
  bool abort = true;
  std::vector<std::string> selected;
  searcher_->BeforeSearch = [&](TfrmSearchDlg*) {
    if (abort) Abort();
  };
  searcher_->AfterSearch = [](TfrmSearchDlg*, bool& found) { found = !found; };
  searcher_->OnSelectField = [&](TfrmSearchDlg*, const std::string& name, const std::string& label) {
    selected.push_back(name + "=" + label);
  };
  cds_->First();
  Execute([&](TfrmSearchDlg* d) {
    d->cbbFields->SelectFromUser(3);
    d->cbbText->SetText("beta");
    EXPECT_FALSE(d->SearchNext()) << "aborted";
    EXPECT_EQ(cds_->RecNo(), 1);
    abort = false;
    EXPECT_FALSE(d->SearchNext()) << "the handler turned the find around";
    EXPECT_EQ(cds_->RecNo(), 5);
  });
  EXPECT_EQ(selected, (std::vector<std::string>{"NAME=Name"}));
}

TEST_F(SearchTest, EnterSearchesAndEscapeCloses) {
  searcher_->ShowMessages = false;
  cds_->First();
  bool closed = false;
  dialogs_.ExpectModal("TfrmSearchDlg", [&](TCustomForm* form) {
    auto* d = static_cast<TfrmSearchDlg*>(form);
    SelectField(d, "NAME");
    d->cbbText->SetText("beta");
    // Enter is consumed (the key is zeroed) and runs a search while the dialog stays open. Escape
    // is also consumed and sets mrCancel, so Execute returns false.
    uint16_t key = VK_RETURN;
    d->cbbText->OnKeyDown(d->cbbText, key, {});
    EXPECT_EQ(key, 0);
    EXPECT_EQ(cds_->RecNo(), 5);
    EXPECT_EQ(form->ModalResult(), mrNone);
    key = VK_ESCAPE;
    d->cbbText->OnKeyDown(d->cbbText, key, {});
    EXPECT_EQ(key, 0);
    closed = form->ModalResult() == mrCancel;
    return form->ModalResult();
  });
  EXPECT_FALSE(searcher_->Execute());
  EXPECT_TRUE(closed);
}

TEST_F(SearchTest, UserTextsAndFontDressTheDialog) {
  // Texts that are not set, such as the Close caption, keep their defaults. OnInitDialog already
  // sees the user texts applied, and the blank-text message is replaced by "Leer!".
  auto* intl = new TKxUserIntl(form_);
  intl->DialogFont()->SetName("Tahoma");
  intl->UserDialogInfo()->BtnNext = "Weiter";
  intl->UserDialogInfo()->RbFromBeginning = "Von vorn";
  intl->UserMessages()->SearchedTextBlank = "Leer!";
  searcher_->SetUserIntl(intl);
  bool initialised = false;
  searcher_->OnInitDialog = [&](TfrmSearchDlg* d) { initialised = d->btnNext->Caption() == "Weiter"; };
  Execute(
      [&](TfrmSearchDlg* d) {
        EXPECT_EQ(d->btnNext->Caption(), "Weiter");
        EXPECT_EQ(d->rbBeginning->Caption(), "Von vorn");
        EXPECT_EQ(d->btnClose->Caption(), "Cl&ose");
        EXPECT_EQ(d->Font()->Name(), "Tahoma");
        d->SearchNext();
      },
      {"Leer!"});
  EXPECT_TRUE(initialised);
  // A copy takes all three; freeing the texts leaves the component without.
  TKxUserIntl copy(nullptr);
  copy.Assign(intl);
  EXPECT_EQ(copy.UserDialogInfo()->RbFromBeginning, "Von vorn");
  EXPECT_EQ(copy.UserMessages()->SearchedTextBlank, "Leer!");
  EXPECT_EQ(copy.DialogFont()->Name(), "Tahoma");
  // Freeing the texts component also clears the searcher's reference to it, so UserIntl() returns
  // null.
  intl->Free();
  EXPECT_EQ(searcher_->UserIntl(), nullptr);
}

TEST(SearchTextFormat, TheTextReplacesTheFirstPlaceholderOnly) {
  // Only the first %s is replaced, and the inserted text is not scanned again, so its own %s
  // stays. "%%" comes out as one "%", a second %s is left as it is, and a lone trailing % is kept.
  EXPECT_EQ(FormatSearchedText("\"%s\" not found", "a%sb"), "\"a%sb\" not found");
  EXPECT_EQ(FormatSearchedText("%s %s 100%%", "x"), "x %s 100%");
  EXPECT_EQ(FormatSearchedText("no place", "x"), "no place");
  EXPECT_EQ(FormatSearchedText("ends in %", "x"), "ends in %");
}

}  // namespace

namespace {

TEST(SearchUpperCase, UnicodeLettersAndStrayBytes) {
  // ß becomes "SS", so the result can be longer than the input, and Chinese characters have no
  // case and pass through unchanged.
  EXPECT_EQ(AnsiUpperCase("abc äöü ß 产品"), "ABC ÄÖÜ SS 产品");
  // A byte that starts no UTF-8 character stays, and the text around it is
  // still upper-cased.
  EXPECT_EQ(AnsiUpperCase(std::string("a\xff" "b\xc3")), std::string("A\xff" "B\xc3"));
}

}  // namespace
