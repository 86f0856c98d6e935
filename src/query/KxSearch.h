#pragma once
// The find dialog: TkxSearchDialog, dropped on a window and pointed at a
// data grid, shows TfrmSearchDlg and moves the grid's dataset to the next
// record whose text in the chosen column matches. It walks only the records
// already fetched; nothing is asked of the server. TKxUserIntl carries the
// dialog's texts and font, so a window can give them in its own language.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/ui/Forms.h"

class TButton;
class TComboBox;
class TCustomDBGrid;
class TDataSet;
class TFont;
class TGroupBox;
class TKXCheckBox;
class TKxRadioButton;
class TLabel;
class TfrmSearchDlg;

PMV21_ENUM(TSearchDirection, sdForward, sdBackward);
PMV21_ENUM(TSearchOrigin, soFromCursor, soFromBeginning);
PMV21_ENUM(TSearchSortFields, sfSortByFieldName, sfSortByFieldNo);

// Raised when there is no active dataset to search.
PMV21_DECLARE_EXCEPTION(ESearchError, Exception);

PMV21_EVENT(TKxOnInitSearchDlgEvent, void(TfrmSearchDlg* Dialog));
PMV21_EVENT(TKxAfterExecuteEvent, void(TfrmSearchDlg* Dialog, bool& Found));
PMV21_EVENT(TKxSelectFieldEvent,
            void(TfrmSearchDlg* Dialog, const std::string& FieldName, const std::string& DisplayLabel));

// The messages of the dialog. SearchedTextNotFound holds "%s" for the text.
class TKxUserMessages : public TPersistent {
  PMV21_CLASS(TKxUserMessages, TPersistent)
 public:
  TKxUserMessages();
  std::string InactiveDataSet;
  std::string SearchedTextBlank;
  std::string SearchedTextNotFound;
  void Assign(TPersistent* source) override;
};

// The captions of the dialog's controls.
class TKxUserDialogInfo : public TPersistent {
  PMV21_CLASS(TKxUserDialogInfo, TPersistent)
 public:
  TKxUserDialogInfo();
  std::string BtnClose, BtnNext, ChkCaseSentitive, ChkWholeWords, GrpDirection, GrpFields, GrpOptions, GrpOrigin,
      LblSearchText, RbBackward, RbForward, RbFromCursor, RbFromBeginning;
  void Assign(TPersistent* source) override;
};

// Texts and font of the dialog. Setting any of the three copies it into the
// one this component owns.
class TKxUserIntl : public TComponent {
  PMV21_CLASS(TKxUserIntl, TComponent)
 public:
  explicit TKxUserIntl(TComponent* owner);
  ~TKxUserIntl() override;
  TFont* DialogFont() const { return font_.get(); }
  void SetDialogFont(TFont* value);
  TKxUserMessages* UserMessages() const { return messages_.get(); }
  void SetUserMessages(TKxUserMessages* value) { messages_->Assign(value); }
  TKxUserDialogInfo* UserDialogInfo() const { return info_.get(); }
  void SetUserDialogInfo(TKxUserDialogInfo* value) { info_->Assign(value); }
  void Assign(TPersistent* source) override;

 private:
  std::unique_ptr<TFont> font_;
  std::unique_ptr<TKxUserMessages> messages_;
  std::unique_ptr<TKxUserDialogInfo> info_;
};

// How one search walks the records.
struct TSearchRequest {
  std::string FieldName;
  std::string Text;
  bool FromBeginning = false;
  bool Backward = false;
  bool WholeWords = false;  // the whole cell text (trailing blanks left out) must equal the text
  bool CaseSensitive = false;
};

// One search over the fetched records of the grid's dataset, compared by
// the text the grid shows for the field. Starts one record past the current
// one (or at the first, the last backward, from the beginning). Found: the
// dataset stays on the match. Not found, or an error on the way: back on the
// starting record. A pending edit is posted (when modified) or cancelled
// first; the dataset's controls are disabled during the walk.
bool SearchGridRecords(TCustomDBGrid* grid, const TSearchRequest& request);

// The not-found message: the first "%s" of the pattern becomes the text,
// "%%" a percent sign; anything else stays as it is.
std::string FormatSearchedText(const std::string& pattern, const std::string& text);

// The find dialog component.
class TkxSearchDialog : public TComponent {
  PMV21_CLASS(TkxSearchDialog, TComponent)
 public:
  explicit TkxSearchDialog(TComponent* owner);
  ~TkxSearchDialog() override;

  std::string Caption = "Search text";
  bool CaseSensitive = false;
  bool WholeWordsOnly = false;
  TSearchDirection Direction = sdForward;
  TSearchOrigin Origin = soFromCursor;
  TSearchSortFields SortFields = sfSortByFieldName;
  bool ShowMessages = true;
  TCustomDBGrid* SearchGrid() const { return grid_; }
  void SetSearchGrid(TCustomDBGrid* value);
  TKxUserIntl* UserIntl() const { return intl_; }
  void SetUserIntl(TKxUserIntl* value);

  TKxOnInitSearchDlgEvent OnInitDialog;
  TKxOnInitSearchDlgEvent BeforeSearch;
  TKxAfterExecuteEvent AfterSearch;
  TKxSelectFieldEvent OnSelectField;

  // Shows the dialog; true only when it closed with OK (its own buttons
  // close it with Cancel). Raises ESearchError without an active dataset.
  virtual bool Execute();
  // The dataset of the search grid's data source; nullptr.
  virtual TDataSet* SearchedDataSet() const;
  // Runs OnInitDialog.
  virtual void InitDialog(TfrmSearchDlg* dialog);
  // ESearchError with the first message unless the dataset is there and active.
  virtual void CheckDataSet() const;

  // The text of the last execution, offered again in the next.
  const std::string& LastSearchText() const { return lastText_; }
  // The dialog while it is shown; nullptr.
  TfrmSearchDlg* Dialog() const { return dialog_; }
  // The messages in use: those of UserIntl, else the built-in ones.
  TKxUserMessages* Messages() const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TCustomDBGrid* grid_ = nullptr;
  TKxUserIntl* intl_ = nullptr;
  std::string lastText_;
  std::unique_ptr<TKxUserMessages> ownMessages_;
  TfrmSearchDlg* dialog_ = nullptr;
};

// The dialog form of one execution.
class TfrmSearchDlg : public TForm {
  PMV21_CLASS(TfrmSearchDlg, TForm)
 public:
  TfrmSearchDlg(TComponent* owner, TkxSearchDialog* searcher, TCustomDBGrid* grid);

  TLabel* lblText = nullptr;
  TComboBox* cbbText = nullptr;
  TGroupBox* grpOptions = nullptr;
  TKXCheckBox* chkCase = nullptr;
  TKXCheckBox* chkWholeWords = nullptr;
  TGroupBox* grpFields = nullptr;
  TComboBox* cbbFields = nullptr;
  TGroupBox* grpDirection = nullptr;
  TKxRadioButton* rbForward = nullptr;
  TKxRadioButton* rbBackward = nullptr;
  TGroupBox* grpOrigin = nullptr;
  TKxRadioButton* rbCursor = nullptr;
  TKxRadioButton* rbBeginning = nullptr;
  TButton* btnNext = nullptr;
  TButton* btnClose = nullptr;

  TkxSearchDialog* Searcher() const { return searcher_; }
  TCustomDBGrid* Grid() const { return grid_; }
  // The field names behind the entries of cbbFields, in the same order.
  const std::vector<std::string>& FieldNames() const { return fieldNames_; }
  // The field of the selected entry ("" when none).
  std::string SelectedFieldName() const;
  // Fills cbbFields with the dataset's visible fields (by display label or
  // in field order) and selects the first.
  void LoadFields(TDataSet* dataSet, TSearchSortFields order);
  // Applies the texts and font of a UserIntl.
  void ApplyIntl(TKxUserIntl* intl);

  // One search step, as btnNext does it; true when a record was found.
  bool SearchNext();

  void btnNextClick(TObject*) { SearchNext(); }
  void btnCloseClick(TObject* sender);
  void cbbFieldsChange(TObject* sender);
  void cbbTextKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void rbBeginningClick(TObject* sender);
  void FormShow(TObject* sender);
  void FormActivate(TObject* sender);

 private:
  TkxSearchDialog* searcher_;
  TCustomDBGrid* grid_;
  std::vector<std::string> fieldNames_;
};
