/*
 * The grid mirrors a dataset reached through a data source. A private data link forwards the
 * dataset's notifications to LinkActive, LinkDataChanged and LinkRecordChanged. LinkActive
 * rebuilds the column list, rebinds each column to its field, re-lays out the grid columns, then
 * calls UpdateRows to size the rows to the record count. While the grid reshapes itself, syncing_
 * is set so that SelectCell accepts cell moves without moving the dataset's record. Multi-select
 * state is kept in two parallel vectors, one of bookmarks and one of record numbers. Cell text and
 * colours are read by briefly making a row's record current through WithRowRecord.
 */
#include "platform/ui/DBGrids.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Forms.h"

// An explicit Title wins. Otherwise the bound field's display label is used, or the bare FieldName
// while no field is bound (for example, when the dataset is closed or the name was not found).
std::string TColumn::TitleText() const {
  if (!Title.empty()) return Title;
  return field_ ? field_->DisplayLabel() : FieldName;
}

// Activation and layout changes trigger a full relayout. Data changes and scrolls refresh the rows
// and prune the selection. Record and editing changes only repaint.
class TCustomDBGrid::TGridLink : public TDataLink {
 public:
  explicit TGridLink(TCustomDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActive(); }
  void DataSetChanged() override { grid_->LinkDataChanged(); }
  void DataSetScrolled() override { grid_->LinkDataChanged(); }
  void LayoutChanged() override { grid_->LinkActive(); }
  void RecordChanged(TField*) override { grid_->LinkRecordChanged(); }
  void EditingChanged() override { grid_->LinkRecordChanged(); }

 private:
  // A non-owning back pointer. The grid owns this link through link_ and detaches it in its
  // destructor.
  TCustomDBGrid* grid_;
};

// DataSource and Options are registered with their setters, so a streamed value resyncs the grid
// the same way a call in code does.
PMV21_PUBLISHED(TCustomDBGrid) {
  b.Property("DataSource", &TCustomDBGrid::DataSource, &TCustomDBGrid::SetDataSource);
  b.Property("Options", &TCustomDBGrid::DBOptions, &TCustomDBGrid::SetDBOptions);
  b.Property("ReadOnly", &TCustomDBGrid::ReadOnly, ShownField(&TCustomDBGrid::ReadOnly));
  b.Property("TitleColor", &TCustomDBGrid::TitleColor).PropType = ColorTypeInfo();
  b.Event("OnTitleClick", &TCustomDBGrid::OnTitleClick);
  b.Event("OnCellClick", &TCustomDBGrid::OnCellClick);
  b.Event("OnCalcCellColors", &TCustomDBGrid::OnCalcCellColors);
}

// Starts as a 2 by 2 grid before any data is attached. LinkActive reshapes it once a source is
// set.
TCustomDBGrid::TCustomDBGrid(TComponent* owner)
    : TCustomGrid(owner), link_(std::make_unique<TGridLink>(this)) {
  SetColCount(2);
  SetRowCount(2);
  SetDefaultRowHeight(18);
  SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goEditing,
                          goTabs, goColSizing});
}

// Detaches from the data source so it stops notifying a grid that is being destroyed.
TCustomDBGrid::~TCustomDBGrid() { link_->SetDataSource(nullptr); }

TDataSource* TCustomDBGrid::DataSource() const { return link_->DataSource(); }

// Free notification moves from the old source to the new one, so Notification can clear the link
// if the source is freed first. Setting the current source again changes nothing.
void TCustomDBGrid::SetDataSource(TDataSource* value) {
  if (value == link_->DataSource()) return;
  if (link_->DataSource()) link_->DataSource()->RemoveFreeNotification(this);
  link_->SetDataSource(value);
  if (value) value->FreeNotification(this);
  LinkActive();
}

// When the linked data source is destroyed, the link is emptied and the grid falls back to its
// no-data layout.
void TCustomDBGrid::Notification(TComponent* component, TOperation operation) {
  TCustomGrid::Notification(component, operation);
  if (operation == opRemove && component == link_->DataSource()) {
    link_->SetDataSource(nullptr);
    LinkActive();
  }
}

TDataSet* TCustomDBGrid::DataSet() const { return link_->DataSet(); }

// Only dgEditing and dgRowSelect are mirrored into the base grid's options. dgIndicator and
// dgTitles shift the column and row offsets, so LinkActive re-lays out the grid afterwards.
void TCustomDBGrid::SetDBOptions(TDBGridOptions value) {
  dbOptions_ = value;
  TGridOptions o = Options();
  o = value.Contains(dgEditing) ? o + TGridOptions{goEditing} : o - TGridOptions{goEditing};
  o = value.Contains(dgRowSelect) ? o + TGridOptions{goRowSelect} : o - TGridOptions{goRowSelect};
  SetOptions(o);
  LinkActive();
}

TColumn* TCustomDBGrid::Columns(int index) const {
  if (index < 0 || index >= ColumnCount()) throw EListError("Column index out of bounds");
  return columns_[size_t(index)].get();
}

// The first added column discards the columns built from fields and switches to custom mode, which
// BuildColumns then leaves alone. A width of -1 means LinkActive computes the width.
TColumn* TCustomDBGrid::AddColumn(const std::string& fieldName, const std::string& title, int width) {
  if (!customColumns_) columns_.clear();
  customColumns_ = true;
  auto c = std::make_unique<TColumn>();
  c->FieldName = fieldName;
  c->Title = title;
  c->Width = width;
  columns_.push_back(std::move(c));
  LinkActive();
  return columns_.back().get();
}

// Leaves custom mode, so LinkActive rebuilds the columns from the visible fields.
void TCustomDBGrid::ClearColumns() {
  customColumns_ = false;
  columns_.clear();
  LinkActive();
}

// With the indicator shown, grid column 0 maps to -1 and grid column 1 to column 0. Any grid
// column past the last column also maps to -1.
int TCustomDBGrid::ColumnOf(int gridCol) const {
  int c = gridCol - IndicatorCols();
  return c >= 0 && c < ColumnCount() ? c : -1;
}

// In automatic mode there is one column per visible field, in field order, taking the field's
// alignment. A missing or closed dataset leaves no columns.
void TCustomDBGrid::BuildColumns() {
  if (customColumns_) return;
  columns_.clear();
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* f = ds->Fields(i);
    if (!f->Visible()) continue;
    auto c = std::make_unique<TColumn>();
    c->FieldName = f->FieldName();
    c->Alignment = f->Alignment();
    columns_.push_back(std::move(c));
  }
}

// Field pointers are resolved by name on every relayout because the dataset's fields may be
// different objects after it reopens. A custom column still at the default left alignment adopts
// its field's alignment.
void TCustomDBGrid::BindColumns() {
  TDataSet* ds = DataSet();
  for (auto& c : columns_) {
    c->field_ = ds && ds->Active() ? ds->FindField(c->FieldName) : nullptr;
    if (c->field_ && customColumns_ && c->Alignment == taLeftJustify) c->Alignment = c->field_->Alignment();
  }
}

// Fixed counts are zeroed before ColCount changes, so the base grid never holds more fixed columns
// than columns. At least one data column is kept even when there are no columns.
void TCustomDBGrid::LinkActive() {
  BuildColumns();
  BindColumns();
  // Reset on an exception before rethrowing, so a failed relayout does not leave SelectCell
  // ignoring moves.
  syncing_ = true;
  try {
    SetFixedCols(0);
    SetFixedRows(0);
    SetColCount(std::max(IndicatorCols() + ColumnCount(), IndicatorCols() + 1));
    SetFixedCols(IndicatorCols());
    if (IndicatorCols()) SetColWidths(0, 11);
    for (int i = 0; i < ColumnCount(); ++i) {
      TColumn* c = columns_[size_t(i)].get();
      int width = c->Width;
      // Computed width example: DisplayWidth 8 with a "0" 7 pixels wide gives 8*7+10 = 66. A title
      // 80 pixels wide gives 90, so the width is 90. A column without a field assumes 10
      // characters.
      if (width < 0) {
        int chars = c->field_ ? c->field_->DisplayWidth() : 10;
        TSize title = TextExtent(*Font(), c->TitleText());
        width = std::max(chars * std::max(TextExtent(*Font(), "0").cx, 1) + 10, title.cx + 10);
      }
      SetColWidths(GridColOf(i), c->Visible ? width : -1);
    }
  } catch (...) {
    syncing_ = false;
    throw;
  }
  syncing_ = false;
  // Any relayout drops the whole multi-select selection.
  selected_.clear();
  selectedRecNos_.clear();
  UpdateRows();
}

// Rows are the title row plus one per record, with at least one data row. For example, 0 records
// with titles gives 2 rows, and 5 records gives 6.
void TCustomDBGrid::UpdateRows() {
  TDataSet* ds = DataSet();
  int records = ds && ds->Active() ? ds->RecordCount() : 0;
  syncing_ = true;
  try {
    SetFixedRows(0);
    SetRowCount(TitleRows() + std::max(records, 1));
    SetFixedRows(TitleRows());
    // Focus moves to the current record's row, keeping the current column but never landing in the
    // indicator column.
    if (ds && ds->Active() && ds->RecNo() > 0) FocusCell(std::max(Col(), FixedCols()), RowOfRecNo(ds->RecNo()));
  } catch (...) {
    syncing_ = false;
    throw;
  }
  syncing_ = false;
  Changed(ccContent);
}

// The loop runs backwards so erasing does not shift entries not yet checked. Both vectors are
// erased at the same index to keep them parallel.
void TCustomDBGrid::LinkDataChanged() {
  // Selections of records that are gone are dropped.
  if (TDataSet* ds = DataSet(); ds && ds->Active())
    for (size_t i = selected_.size(); i-- > 0;)
      if (!ds->BookmarkValid(selected_[i])) {
        selected_.erase(selected_.begin() + long(i));
        selectedRecNos_.erase(selectedRecNos_.begin() + long(i));
      }
  UpdateRows();
}

void TCustomDBGrid::LinkRecordChanged() { Changed(ccContent); }

// Returns nullptr while the current column is the indicator or the column has no bound field.
TField* TCustomDBGrid::SelectedField() const {
  int c = ColumnOf(Col());
  return c >= 0 ? columns_[size_t(c)]->field_ : nullptr;
}

// The first column bound to the field wins, and nothing moves if there is none. Passing nullptr
// selects the first unbound column.
void TCustomDBGrid::SetSelectedField(TField* field) {
  for (int i = 0; i < ColumnCount(); ++i)
    if (columns_[size_t(i)]->field_ == field) {
      SetCol(GridColOf(i));
      return;
    }
}

// The base grid may veto the move first. During a relayout, and for moves within the same row,
// only the cell moves. Otherwise, pending edits go through CheckBrowseMode and a row past the last
// record is refused. The result reports whether the dataset actually reached the record.
bool TCustomDBGrid::SelectCell(int col, int row) {
  if (!TCustomGrid::SelectCell(col, row)) return false;
  if (syncing_) return true;
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || row == Row()) return true;
  // Leaving the row posts it; a refused post keeps the row.
  ds->CheckBrowseMode();
  // With titles shown, row 3 is record 3. Without titles, row 3 is record 4.
  int recNo = RecNoOfRow(row);
  if (recNo < 1 || recNo > ds->RecordCount()) return false;
  ds->SetRecNo(recNo);
  return ds->RecNo() == recNo;
}

bool TCustomDBGrid::CurrentRowSelected() const {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return false;
  TBookmark b = ds->GetBookmark();
  return std::find(selected_.begin(), selected_.end(), b) != selected_.end();
}

// Only has an effect in dgMultiSelect mode. The record number is stored alongside the bookmark for
// drawing. It is erased through the iterator's offset before the bookmark itself, because erasing
// the bookmark invalidates that iterator.
void TCustomDBGrid::SetCurrentRowSelected(bool value) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty() || !dbOptions_.Contains(dgMultiSelect)) return;
  TBookmark b = ds->GetBookmark();
  auto it = std::find(selected_.begin(), selected_.end(), b);
  if (value && it == selected_.end()) {
    selected_.push_back(b);
    selectedRecNos_.push_back(ds->RecNo());
  }
  if (!value && it != selected_.end()) {
    selectedRecNos_.erase(selectedRecNos_.begin() + (it - selected_.begin()));
    selected_.erase(it);
  }
  Changed(ccContent);
}

// Compares the record numbers stored at selection time rather than bookmarks, so drawing needs no
// dataset access.
bool TCustomDBGrid::RowSelected(int recNo) const {
  for (size_t i = 0; i < selected_.size(); ++i)
    if (selectedRecNos_[i] == recNo) return true;
  return false;
}

void TCustomDBGrid::ClearSelection() {
  selected_.clear();
  selectedRecNos_.clear();
  Changed(ccContent);
}

// A title click only fires OnTitleClick. If the record cannot be reached, no selection change or
// OnCellClick follows. In multi-select mode, Ctrl toggles the clicked record and a plain click
// clears the selection.
void TCustomDBGrid::ClickCell(int col, int row, TShiftState shift) {
  if (row < TitleRows()) {
    int c = ColumnOf(col);
    if (c >= 0 && OnTitleClick) OnTitleClick(this, columns_[size_t(c)].get());
    return;
  }
  // A click in the indicator column keeps the current column. For example, with Col() 0 and one
  // fixed column, the click goes to column 1.
  if (col < FixedCols()) col = std::max(Col(), FixedCols());
  if (!SelectCellFromUser(col, row)) return;
  if (dbOptions_.Contains(dgMultiSelect)) {
    if (shift.Contains(ssCtrl)) {
      SetCurrentRowSelected(!CurrentRowSelected());
    } else {
      ClearSelection();
    }
  }
  int c = ColumnOf(col);
  if (c >= 0 && OnCellClick) OnCellClick(this, columns_[size_t(c)].get(), shift);
}

// The current record runs f directly, even while it is being edited. Any other record is viewed
// only in browse state, so an edit in progress is never disturbed. EndRecordView runs on both the
// normal path and the exception path.
bool TCustomDBGrid::WithRowRecord(int row, const std::function<void()>& f) const {
  TDataSet* ds = DataSet();
  int recNo = RecNoOfRow(row);
  if (!ds || !ds->Active() || row < TitleRows() || recNo < 1 || recNo > ds->RecordCount()) return false;
  if (recNo == ds->RecNo()) {
    f();
    return true;
  }
  if (ds->State() != dsBrowse) return false;
  ds->BeginRecordView(recNo);
  try {
    f();
  } catch (...) {
    ds->EndRecordView();
    throw;
  }
  ds->EndRecordView();
  return true;
}

TField* TCustomDBGrid::ColumnField(int gridCol) const {
  int c = ColumnOf(gridCol);
  return c >= 0 ? columns_[size_t(c)]->field_ : nullptr;
}

// Data cells read DisplayText with the row's record current. The text stays empty when the column
// has no field or the row shows no record.
std::string TCustomDBGrid::CellText(int col, int row) const {
  if (row < TitleRows()) {
    int c = ColumnOf(col);
    return c >= 0 ? columns_[size_t(c)]->TitleText() : std::string();
  }
  TField* f = ColumnField(col);
  std::string text;
  if (f) WithRowRecord(row, [&] { text = f->DisplayText(); });
  return text;
}

TAlignment TCustomDBGrid::CellTextAlignment(int col, int row) const {
  int c = ColumnOf(col);
  return c >= 0 && row >= TitleRows() ? columns_[size_t(c)]->Alignment : taLeftJustify;
}

// Colours are applied in layers: the title colour for fixed cells, the grid colour, the
// RecordCellColors hook, the highlight, and finally OnCalcCellColors.
void TCustomDBGrid::CellParams(int col, int row, TFont& font, TColor& background) const {
  font.Assign(Font());
  if (row < TitleRows() || col < FixedCols()) {
    background = TitleColor;
    return;
  }
  background = Color();
  TDataSet* ds = DataSet();
  int c = ColumnOf(col);
  if (!ds || !ds->Active() || c < 0) return;
  int recNo = RecNoOfRow(row);
  RecordCellColors(col, recNo, font, background);
  bool current = recNo == ds->RecNo();
  // The highlight covers the current cell, the whole current row in row-select mode, and any
  // multi-selected record's cells.
  bool highlight = (current && (col == Col() || dbOptions_.Contains(dgRowSelect))) ||
                   RowSelected(recNo);
  if (highlight) {
    background = HighlightColor;
    font.SetColor(clHighlightText);
  }
  if (!OnCalcCellColors) return;
  TField* f = columns_[size_t(c)]->field_;
  // The event runs only for rows that show a record, with that record current, so the handler can
  // read field values.
  WithRowRecord(row, [&] { OnCalcCellColors(const_cast<TCustomDBGrid*>(this), f, highlight, &font, background); });
}

// A masked editor is used when the field has an edit mask. Otherwise the default editor is
// returned.
TCellEditor TCustomDBGrid::CellEditor(int col, int) const {
  TCellEditor e;
  int c = ColumnOf(col);
  TField* f = c >= 0 ? columns_[size_t(c)]->field_ : nullptr;
  if (f && !f->EditMask().empty()) {
    e.Kind = ekMask;
    e.Mask = f->EditMask();
  }
  return e;
}

// Every condition must hold, from the grid options down to the field. Only fkData and
// fkInternalCalc fields are editable.
bool TCustomDBGrid::CanEditCell(int col, int row) const {
  int c = ColumnOf(col);
  TDataSet* ds = DataSet();
  if (c < 0 || row < TitleRows() || ReadOnly || !dbOptions_.Contains(dgEditing) || !ds ||
      !ds->Active() || !ds->CanModify())
    return false;
  TField* f = columns_[size_t(c)]->field_;
  return f && !f->ReadOnly() && !columns_[size_t(c)]->ReadOnly &&
         (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc);
}

// Moves to the row's record first, going through SelectCell and thus posting the previous row. It
// enters edit state unless the dataset is already editing or inserting.
void TCustomDBGrid::SetEditText(int col, int row, const std::string& value) {
  if (!CanEditCell(col, row)) throw EGridEditError("The cell cannot be edited");
  TDataSet* ds = DataSet();
  if (RecNoOfRow(row) != ds->RecNo() && !SelectCellFromUser(col, row))
    throw EGridEditError("The record cannot be reached");
  TField* f = columns_[size_t(ColumnOf(col))]->field_;
  if (ds->State() != dsEdit && ds->State() != dsInsert) ds->Edit();
  f->SetText(value);
  Changed(ccContent);
}

// Escape cancels only when this grid is the form's active control. Otherwise the base grid handles
// the key.
bool TCustomDBGrid::DialogKey(uint16_t key, TShiftState shift) {
  // Escape in a grid whose record is being edited cancels the edit.
  TCustomForm* form = ParentForm();
  if (key == VK_ESCAPE && form && form->ActiveControl() == this)
    if (TDataSet* ds = DataSet(); ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
      ds->Cancel();
      return true;
    }
  return TCustomGrid::DialogKey(key, shift);
}

// The base grid handles the key first, and a key of 0 means it was consumed. Record moves happen
// only in browse state and outside the cell editor.
void TCustomDBGrid::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomGrid::KeyDown(key, shift);
  TDataSet* ds = DataSet();
  if (key == 0 || EditorMode() || ds == nullptr || !ds->Active() || ds->State() != dsBrowse) return;
  const bool plain = shift.Empty();
  // A page: the rows the grid shows but one.
  const int page = std::max(1, (ClientHeight() / std::max(DefaultRowHeight(), 1)) - TitleRows() - 1);
  const auto next = [ds] {
    ds->Next();
    if (ds->Eof()) ds->Next();  // past the last fetched record: the next packet
  };
  switch (key) {
    case VK_DOWN:
      if (!plain) return;
      next();
      break;
    case VK_UP:
      if (!plain) return;
      ds->Prior();
      break;
    case VK_NEXT:
      if (!plain) return;
      // Page Down stops early at the end instead of overshooting.
      for (int i = 0; i < page && !ds->Eof(); ++i) next();
      break;
    case VK_PRIOR:
      if (!plain) return;
      ds->MoveBy(-page);
      break;
    case VK_HOME:
      // Only Ctrl alone qualifies; Ctrl with Shift is left to the base grid.
      if (shift != TShiftState{ssCtrl}) return;
      ds->First();
      break;
    default: return;
  }
  // Marks the key as consumed by the record move.
  key = 0;
}

// TDBGrid publishes nothing beyond TCustomDBGrid's registrations.
PMV21_PUBLISHED(TDBGrid) {}
TDBGrid::TDBGrid(TComponent* owner) : TCustomDBGrid(owner) {}
