/*
 * A find dialog for a data grid. TkxSearchDialog holds the search options, checks that the grid's
 * dataset is active and shows a TfrmSearchDlg modally. Each Next press turns the dialog's controls
 * into a TSearchRequest for SearchGridRecords, which walks the dataset record by record and
 * compares the text the grid shows for the chosen field. TKxUserIntl bundles a font, messages and
 * captions that replace the dialog's built-in texts when it is shown. The searcher's grid_ and
 * intl_ pointers are cleared by free notifications when those components are destroyed.
 */
#include "query/KxSearch.h"

#include <algorithm>

#include "controls/KXCheckBox.h"
#include "controls/KxRadioButton.h"
#include "platform/core/Published.h"
#include "platform/data/DB.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Keys.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Utf.h"

// Only the two search texts are published; InactiveDataSet is kept by the constructor and Assign
// but is not streamed.
PMV21_PUBLISHED(TKxUserMessages) {
  b.Property("SearchedTextBlank", &TKxUserMessages::SearchedTextBlank);
  b.Property("SearchedTextNotFound", &TKxUserMessages::SearchedTextNotFound);
}

PMV21_PUBLISHED(TKxUserDialogInfo) {
  using C = TKxUserDialogInfo;
  b.Property("BtnClose", &C::BtnClose);
  b.Property("BtnNext", &C::BtnNext);
  b.Property("ChkCaseSentitive", &C::ChkCaseSentitive);
  b.Property("ChkWholeWords", &C::ChkWholeWords);
  b.Property("GrpDirection", &C::GrpDirection);
  b.Property("GrpFields", &C::GrpFields);
  b.Property("GrpOptions", &C::GrpOptions);
  b.Property("GrpOrigin", &C::GrpOrigin);
  b.Property("LblSearchText", &C::LblSearchText);
  b.Property("RbBackward", &C::RbBackward);
  b.Property("RbForward", &C::RbForward);
  b.Property("RbFromCursor", &C::RbFromCursor);
  b.Property("RbFromBeginning", &C::RbFromBeginning);
}

PMV21_PUBLISHED(TKxUserIntl) {
  // DialogFont is written through SetDialogFont, which copies into the owned font and never keeps
  // the caller's pointer.
  b.Property("DialogFont", &TKxUserIntl::DialogFont, &TKxUserIntl::SetDialogFont);
  b.Property("UserMessages", &TKxUserIntl::UserMessages, &TKxUserIntl::SetUserMessages);
  b.Property("UserDialogInfo", &TKxUserIntl::UserDialogInfo, &TKxUserIntl::SetUserDialogInfo);
}

PMV21_PUBLISHED(TkxSearchDialog) {
  using C = TkxSearchDialog;
  b.Property("Caption", &C::Caption);
  b.Property("CaseSensitive", &C::CaseSensitive);
  b.Property("WholeWordsOnly", &C::WholeWordsOnly);
  b.Property("Direction", &C::Direction);
  b.Property("Origin", &C::Origin);
  b.Property("SortFields", &C::SortFields);
  b.Property("ShowMessages", &C::ShowMessages);
  // Both setters register a free notification, so Notification can clear the pointer if the grid
  // or intl component is destroyed first.
  b.Property("SearchGrid", &C::SearchGrid, &C::SetSearchGrid);
  b.Property("UserIntl", &C::UserIntl, &C::SetUserIntl);
  b.Event("OnInitDialog", &C::OnInitDialog);
  b.Event("BeforeSearch", &C::BeforeSearch);
  b.Event("AfterSearch", &C::AfterSearch);
  b.Event("OnSelectField", &C::OnSelectField);
}

PMV21_PUBLISHED(TfrmSearchDlg) {}

namespace {

// SearchGridRecords throws this fixed text, while CheckDataSet throws the possibly localized
// InactiveDataSet message.
constexpr const char* kInactiveDataSet = "DataSource does not reference an active DataSet";

// The text a cell shows for the field on the current record: the grid's
// column of that field, else the field's own display text.
std::string ShownText(TCustomDBGrid* grid, TDataSet* dataSet, TField* field) {
  // The first column bound to the field wins, and its cell is read at the row of the current
  // record number; a field with no column falls back to DisplayText.
  for (int c = 0; c < grid->ColumnCount(); ++c)
    if (grid->Columns(c)->Field() == field)
      return grid->CellText(grid->GridColOf(c), grid->RowOfRecNo(dataSet->RecNo()));
  return field->DisplayText();
}

}  // namespace

// "%%" becomes one "%", and only the first "%s" takes the text; any later "%s" and a lone trailing
// "%" are copied as they are. Example: pattern "%s (100%%) %s" with "abc" gives "abc (100%) %s".
std::string FormatSearchedText(const std::string& pattern, const std::string& text) {
  std::string out;
  bool placed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's' && !placed) {
        out += text;
        placed = true;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

// ---- Texts ---------------------------------------------------------------------------------

TKxUserMessages::TKxUserMessages()
    : InactiveDataSet(kInactiveDataSet),
      SearchedTextBlank("The search string cannot be blank."),
      SearchedTextNotFound("Search string \"%s\" not found") {}

void TKxUserMessages::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TKxUserMessages*>(source);
  // Any other source type goes to the base Assign.
  if (other == nullptr) return TPersistent::Assign(source);
  InactiveDataSet = other->InactiveDataSet;
  SearchedTextBlank = other->SearchedTextBlank;
  SearchedTextNotFound = other->SearchedTextNotFound;
}

TKxUserDialogInfo::TKxUserDialogInfo()
    : BtnClose("Cl&ose"),
      BtnNext("&Next"),
      ChkCaseSentitive("&Case sentitive"),
      ChkWholeWords("&Whole words only"),
      GrpDirection("Direction"),
      GrpFields("&Search Field"),
      GrpOptions("Options"),
      GrpOrigin("Origin"),
      LblSearchText("&Text to find"),
      RbBackward("&Backward"),
      RbForward("Forwar&d"),
      RbFromCursor("&From cursor"),
      RbFromBeginning("From b&eginning") {}

void TKxUserDialogInfo::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TKxUserDialogInfo*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  BtnClose = other->BtnClose;
  BtnNext = other->BtnNext;
  ChkCaseSentitive = other->ChkCaseSentitive;
  ChkWholeWords = other->ChkWholeWords;
  GrpDirection = other->GrpDirection;
  GrpFields = other->GrpFields;
  GrpOptions = other->GrpOptions;
  GrpOrigin = other->GrpOrigin;
  LblSearchText = other->LblSearchText;
  RbBackward = other->RbBackward;
  RbForward = other->RbForward;
  RbFromCursor = other->RbFromCursor;
  RbFromBeginning = other->RbFromBeginning;
}

// The font, messages and captions are owned here for the component's lifetime; setters and Assign
// copy into them.
TKxUserIntl::TKxUserIntl(TComponent* owner)
    : TComponent(owner),
      font_(std::make_unique<TFont>()),
      messages_(std::make_unique<TKxUserMessages>()),
      info_(std::make_unique<TKxUserDialogInfo>()) {
  font_->SetName("MS Sans Serif");
  font_->SetSize(9);
}

TKxUserIntl::~TKxUserIntl() = default;

void TKxUserIntl::SetDialogFont(TFont* value) {
  if (value != nullptr) font_->Assign(value);
}

// Copies the content of the other component's font, messages and captions into this one's objects,
// so the two never share them.
void TKxUserIntl::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TKxUserIntl*>(source);
  if (other == nullptr) return TComponent::Assign(source);
  font_->Assign(other->font_.get());
  messages_->Assign(other->messages_.get());
  info_->Assign(other->info_.get());
}

// ---- The search ----------------------------------------------------------------------------

bool SearchGridRecords(TCustomDBGrid* grid, const TSearchRequest& request) {
  TDataSet* dataSet = grid != nullptr ? grid->DataSet() : nullptr;
  if (dataSet == nullptr || !dataSet->Active()) throw ESearchError(kInactiveDataSet);
  // A pending edit is posted if changed, else cancelled, so the walk starts from a settled record;
  // a failing Post throws before controls are disabled.
  if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
    if (dataSet->Modified())
      dataSet->Post();
    else
      dataSet->Cancel();
  }
  TField* field = dataSet->FindField(request.FieldName);
  // An unknown field name, which includes the empty name of no selection, or an empty dataset
  // gives false without moving the cursor.
  if (field == nullptr || dataSet->IsEmpty()) return false;

  const bool backward = request.Backward;
  // Without case sensitivity both sides are upper-cased, so "ann" finds "Ann".
  auto prepare = [&](const std::string& text) { return request.CaseSensitive ? text : AnsiUpperCase(text); };
  const std::string wanted = prepare(request.Text);
  dataSet->DisableControls();
  // The start record is bookmarked so a failed or interrupted walk can return to it.
  const TBookmark start = dataSet->GetBookmark();
  bool found = false;
  try {
    // Stepping off the current record first lets repeated presses find the next match instead of
    // the same one; from the beginning, the step is overridden by the jump to First or Last.
    backward ? dataSet->Prior() : dataSet->Next();
    if (request.FromBeginning) backward ? dataSet->Last() : dataSet->First();
    while (!(backward ? dataSet->Bof() : dataSet->Eof())) {
      // Trailing blanks are trimmed, and whole words means the whole trimmed cell must equal the
      // text: "ANN" matches "Ann  " but not "Ann Lee", which only a substring search finds.
      const std::string cell = prepare(TrimRight(ShownText(grid, dataSet, field)));
      if (request.WholeWords ? cell == wanted : cell.find(wanted) != std::string::npos) {
        found = true;
        break;
      }
      backward ? dataSet->Prior() : dataSet->Next();
    }
    // On no match the cursor goes back to the start record, so the grid stays where the user left
    // it.
    if (!found) dataSet->GotoBookmark(start);
  } catch (...) {
    // Back where the walk began, and the grid shows the data again.
    try {
      // The restore is guarded so a second failure cannot replace the original exception, and
      // controls are always re-enabled before rethrowing.
      if (dataSet->BookmarkValid(start)) dataSet->GotoBookmark(start);
    } catch (...) {
    }
    dataSet->EnableControls();
    throw;
  }
  dataSet->EnableControls();
  return found;
}

// ---- The component --------------------------------------------------------------------------

TkxSearchDialog::TkxSearchDialog(TComponent* owner)
    : TComponent(owner), ownMessages_(std::make_unique<TKxUserMessages>()) {}

TkxSearchDialog::~TkxSearchDialog() {
  // dialog_ is non-null only while Execute is running, so destruction during the modal loop still
  // frees the form.
  if (dialog_ != nullptr) dialog_->Free();
}

void TkxSearchDialog::SetSearchGrid(TCustomDBGrid* value) {
  if (grid_ == value) return;
  if (grid_ != nullptr) grid_->RemoveFreeNotification(this);
  grid_ = value;
  if (grid_ != nullptr) grid_->FreeNotification(this);
}

void TkxSearchDialog::SetUserIntl(TKxUserIntl* value) {
  if (intl_ == value) return;
  if (intl_ != nullptr) intl_->RemoveFreeNotification(this);
  intl_ = value;
  if (intl_ != nullptr) intl_->FreeNotification(this);
}

// Only removals matter: a destroyed grid or intl component is forgotten so no dangling pointer is
// used later.
void TkxSearchDialog::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == grid_) grid_ = nullptr;
  if (component == intl_) intl_ = nullptr;
}

TKxUserMessages* TkxSearchDialog::Messages() const {
  // An assigned TKxUserIntl supplies the messages; otherwise the component's own defaults are
  // used.
  return intl_ != nullptr ? intl_->UserMessages() : ownMessages_.get();
}

TDataSet* TkxSearchDialog::SearchedDataSet() const { return grid_ != nullptr ? grid_->DataSet() : nullptr; }

void TkxSearchDialog::InitDialog(TfrmSearchDlg* dialog) {
  if (OnInitDialog) OnInitDialog(dialog);
}

void TkxSearchDialog::CheckDataSet() const {
  TDataSet* dataSet = SearchedDataSet();
  if (dataSet == nullptr || !dataSet->Active()) throw ESearchError(Messages()->InactiveDataSet);
}

// Only the typed text is carried to the next call in lastText_; option changes made in the dialog
// are not copied back to the properties.
bool TkxSearchDialog::Execute() {
  CheckDataSet();
  // The form has no owner and is freed here on both the normal and the exception path, after its
  // text has been saved.
  auto* dialog = CreateForm<TfrmSearchDlg>(nullptr, this, grid_);
  dialog_ = dialog;
  bool ok = false;
  try {
    dialog->cbbText->SetText(lastText_);
    dialog->SetCaption(Caption);
    dialog->chkCase->SetChecked(CaseSensitive);
    dialog->chkWholeWords->SetChecked(WholeWordsOnly);
    (Direction == sdBackward ? dialog->rbBackward : dialog->rbForward)->SetChecked(true);
    (Origin == soFromBeginning ? dialog->rbBeginning : dialog->rbCursor)->SetChecked(true);
    dialog->LoadFields(SearchedDataSet(), SortFields);
    // Close sets mrCancel, so that button makes Execute return false.
    ok = dialog->ShowModal() == mrOk;
  } catch (...) {
    lastText_ = dialog->cbbText->Text();
    dialog_ = nullptr;
    dialog->Free();
    throw;
  }
  lastText_ = dialog->cbbText->Text();
  dialog_ = nullptr;
  dialog->Free();
  return ok;
}

// ---- The dialog form -------------------------------------------------------------------------

TfrmSearchDlg::TfrmSearchDlg(TComponent* owner, TkxSearchDialog* searcher, TCustomDBGrid* grid)
    : TForm(owner), searcher_(searcher), grid_(grid) {
  // Controls are built in code with default English captions; ApplyIntl replaces them when the
  // form is shown.
  SetName("frmSearchDlg");
  SetCaption("Find text");
  SetBorderStyle(bsDialog);
  FormStyle = fsStayOnTop;
  Position = poDesktopCenter;
  SetClientWidth(339);
  SetClientHeight(216);

  lblText = NewControl<TLabel>(this, this, "lblText", 8, 14, 80, 13, "&Text to find");
  cbbText = NewControl<TComboBox>(this, this, "cbbText", 100, 10, 231, 21);
  // The simple style makes the combo behave as an edit box with no drop-down.
  cbbText->SetStyle(csSimple);
  lblText->SetFocusControl(cbbText);
  cbbText->OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { cbbTextKeyDown(s, key, shift); };

  grpOptions = NewControl<TGroupBox>(this, this, "grpOptions", 8, 40, 160, 64, "Options");
  chkCase = NewControl<TKXCheckBox>(this, grpOptions, "chkCase", 10, 18, 144, 17, "&Case sentitive");
  chkWholeWords = NewControl<TKXCheckBox>(this, grpOptions, "chkWholeWords", 10, 40, 144, 17, "&Whole words only");

  grpFields = NewControl<TGroupBox>(this, this, "grpFields", 176, 40, 155, 64, "&Search Field");
  cbbFields = NewControl<TComboBox>(this, grpFields, "cbbFields", 10, 24, 135, 22);
  // Owner-drawn fixed rows need ItemHeight, which FormShow sets from the font.
  cbbFields->SetStyle(csOwnerDrawFixed);
  cbbFields->OnChange = [this](TObject* s) { cbbFieldsChange(s); };

  grpDirection = NewControl<TGroupBox>(this, this, "grpDirection", 8, 108, 160, 64, "Direction");
  rbForward = NewControl<TKxRadioButton>(this, grpDirection, "rbForward", 10, 18, 144, 17, "Forwar&d");
  rbBackward = NewControl<TKxRadioButton>(this, grpDirection, "rbBackward", 10, 40, 144, 17, "&Backward");

  grpOrigin = NewControl<TGroupBox>(this, this, "grpOrigin", 176, 108, 155, 64, "Origin");
  rbCursor = NewControl<TKxRadioButton>(this, grpOrigin, "rbCursor", 10, 18, 140, 17, "&From cursor");
  rbBeginning = NewControl<TKxRadioButton>(this, grpOrigin, "rbBeginning", 10, 40, 140, 17, "From b&eginning");
  rbBeginning->OnClick = [this](TObject* s) { rbBeginningClick(s); };

  btnNext = NewControl<TButton>(this, this, "btnNext", 176, 182, 75, 25, "&Next");
  btnNext->SetDefault(true);
  btnNext->OnClick = [this](TObject* s) { btnNextClick(s); };
  btnClose = NewControl<TButton>(this, this, "btnClose", 256, 182, 75, 25, "Cl&ose");
  btnClose->Cancel = true;
  btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

  OnShow = [this](TObject* s) { FormShow(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

// fieldNames_ runs parallel to the combo's items; with no valid selection the result is empty.
std::string TfrmSearchDlg::SelectedFieldName() const {
  const int index = cbbFields->ItemIndex();
  return index >= 0 && index < static_cast<int>(fieldNames_.size()) ? fieldNames_[static_cast<size_t>(index)]
                                                                     : std::string();
}

// Only visible fields are listed, each label kept with its field name so the chosen item maps back
// to a FieldName.
void TfrmSearchDlg::LoadFields(TDataSet* dataSet, TSearchSortFields order) {
  struct TLine {
    std::string Label, Name;
  };
  std::vector<TLine> lines;
  if (dataSet != nullptr)
    for (int i = 0; i < dataSet->FieldCount(); ++i)
      if (TField* field = dataSet->Fields(i); field->Visible())
        lines.push_back({field->DisplayLabel(), field->FieldName()});
  if (order == sfSortByFieldName)
    std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
      const int byText = CompareText(a.Label, b.Label);
      // Labels are compared without case, and equal ones by bytes, so "Name" comes before "name";
      // the stable sort keeps dataset order for identical labels.
      return byText != 0 ? byText < 0 : a.Label < b.Label;
    });
  cbbFields->Items()->Clear();
  fieldNames_.clear();
  for (const TLine& line : lines) {
    cbbFields->Items()->Add(line.Label);
    fieldNames_.push_back(line.Name);
  }
  // The first field is preselected, or nothing when no field is visible.
  cbbFields->SetItemIndex(lines.empty() ? -1 : 0);
}

void TfrmSearchDlg::ApplyIntl(TKxUserIntl* intl) {
  if (intl == nullptr) return;
  // The dialog font is applied before FormShow measures item height, so owner-drawn rows fit the
  // replaced font.
  SetFont(intl->DialogFont());
  const TKxUserDialogInfo& info = *intl->UserDialogInfo();
  btnClose->SetCaption(info.BtnClose);
  btnNext->SetCaption(info.BtnNext);
  chkCase->SetCaption(info.ChkCaseSentitive);
  chkWholeWords->SetCaption(info.ChkWholeWords);
  grpDirection->SetCaption(info.GrpDirection);
  grpFields->SetCaption(info.GrpFields);
  grpOptions->SetCaption(info.GrpOptions);
  grpOrigin->SetCaption(info.GrpOrigin);
  lblText->SetCaption(info.LblSearchText);
  rbBackward->SetCaption(info.RbBackward);
  rbForward->SetCaption(info.RbForward);
  rbCursor->SetCaption(info.RbFromCursor);
  rbBeginning->SetCaption(info.RbFromBeginning);
}

bool TfrmSearchDlg::SearchNext() {
  try {
    // A BeforeSearch handler can cancel the search by raising EAbort; other exceptions propagate.
    if (searcher_->BeforeSearch) searcher_->BeforeSearch(this);
  } catch (const EAbort&) {
    return false;
  }
  const std::string text = cbbText->Text();
  // The blank-text check and its message only happen when ShowMessages is set.
  if (searcher_->ShowMessages && text.empty()) {
    MessageDlg(searcher_->Messages()->SearchedTextBlank, mtError, {mbOK});
    if (cbbText->CanFocus()) cbbText->SetFocus();
    return false;
  }
  // Checking here raises the localized message before SearchGridRecords can raise its fixed one.
  searcher_->CheckDataSet();
  TSearchRequest request;
  request.FieldName = SelectedFieldName();
  request.Text = text;
  request.Backward = rbBackward->Checked();
  request.WholeWords = chkWholeWords->Checked();
  request.CaseSensitive = chkCase->Checked();
  // A from-beginning search runs once, then the origin switches to cursor so the next press
  // continues from the hit.
  if (rbBeginning->Checked()) {
    request.FromBeginning = true;
    const bool found = SearchGridRecords(grid_, request);
    rbCursor->SetChecked(true);
    // A hit in this first pass returns before AfterSearch and the not-found message; a miss tries
    // again from the restored cursor position.
    if (found) return true;
    request.FromBeginning = false;
  }
  bool found = SearchGridRecords(grid_, request);
  if (searcher_->AfterSearch) searcher_->AfterSearch(this, found);
  if (!found && searcher_->ShowMessages)
    MessageDlg(FormatSearchedText(searcher_->Messages()->SearchedTextNotFound, text), mtInformation, {mbOK});
  return found;
}

// Setting the modal result ends ShowModal, and Execute then frees the form.
void TfrmSearchDlg::btnCloseClick(TObject*) { SetModalResult(mrCancel); }

void TfrmSearchDlg::cbbFieldsChange(TObject*) {
  const int index = cbbFields->ItemIndex();
  // The handler gets both the field name and the label shown in the list.
  if (searcher_->OnSelectField && index >= 0)
    searcher_->OnSelectField(this, SelectedFieldName(), cbbFields->Items()->Strings(index));
}

// Escape and Return are routed through the buttons' Click so their handlers run, and the key is
// zeroed so the combo does nothing more with it.
void TfrmSearchDlg::cbbTextKeyDown(TObject*, uint16_t& key, TShiftState) {
  if (key == VK_ESCAPE) {
    key = 0;
    btnClose->Click();
  } else if (key == VK_RETURN) {
    key = 0;
    btnNext->Click();
  }
}

void TfrmSearchDlg::rbBeginningClick(TObject*) {
  // Keeps one origin checked: if neither is, the cursor origin is selected.
  if (!rbBeginning->Checked() && !rbCursor->Checked()) rbCursor->SetChecked(true);
}

void TfrmSearchDlg::FormShow(TObject*) {
  if (searcher_->UserIntl() != nullptr) ApplyIntl(searcher_->UserIntl());
  // Item height follows the current font, for example a 13-pixel "A" gives 15-pixel rows;
  // InitDialog runs last so its handler sees the final captions and can override them.
  cbbFields->ItemHeight = TextExtent(*Font(), "A").cy + 2;
  searcher_->InitDialog(this);
}

void TfrmSearchDlg::FormActivate(TObject*) {
  // Focus moves to the text box on every activation, so the user can type at once when the dialog
  // comes back to the front.
  if (cbbText->CanFocus()) cbbText->SetFocus();
}
