#pragma once
// The data grid: one row per record of a data source's dataset, one column
// per visible field (or per column given in code), titles from the fields'
// display labels and widths from their display widths. The current row
// follows the dataset's record and the other way round; leaving an edited
// row posts it (a refused post keeps the row). Cells are edited through
// the fields, so the dataset's rules apply.

#include <functional>
#include <memory>
#include <vector>

#include "platform/data/DB.h"
#include "platform/ui/Grids.h"

PMV21_ENUM(TDBGridOption, dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize,
           dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete,
           dgCancelOnExit, dgMultiSelect);
PMV21_SET(TDBGridOptions, TDBGridOption);

class TCustomDBGrid;

class TColumn {
 public:
  std::string FieldName;
  std::string Title;  // empty: the field's display label
  int Width = -1;     // -1: from the field's display width
  bool Visible = true;
  bool ReadOnly = false;
  TAlignment Alignment = taLeftJustify;
  TField* Field() const { return field_; }
  std::string TitleText() const;

 private:
  friend class TCustomDBGrid;
  TField* field_ = nullptr;
};

PMV21_EVENT(TDBGridTitleClickEvent, void(TObject* Sender, TColumn* Column));
// A click on a data cell, after the record moved there (Shift as pressed).
PMV21_EVENT(TDBGridCellClickEvent, void(TObject* Sender, TColumn* Column, TShiftState Shift));
// The per-cell colour and font hook: Highlight is set for the current cell
// (or the row of a selected or current record in row-select mode).
PMV21_EVENT(TCalcCellColorsEvent, void(TObject* Sender, TField* Field, bool Highlight,
                                       TFont* AFont, TColor& Background));

class TCustomDBGrid : public TCustomGrid {
  PMV21_CLASS(TCustomDBGrid, TCustomGrid)
 public:
  explicit TCustomDBGrid(TComponent* owner);
  ~TCustomDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  TDBGridOptions DBOptions() const { return dbOptions_; }
  void SetDBOptions(TDBGridOptions value);
  bool ReadOnly = false;

  // Columns: built from the visible fields until columns are added in code.
  int ColumnCount() const { return int(columns_.size()); }
  TColumn* Columns(int index) const;
  TColumn* AddColumn(const std::string& fieldName, const std::string& title = {}, int width = -1);
  void ClearColumns();  // back to columns from the fields
  // The grid column of a column (after the indicator) and back (-1).
  int GridColOf(int column) const { return column + IndicatorCols(); }
  int ColumnOf(int gridCol) const;
  int IndicatorCols() const { return dbOptions_.Contains(dgIndicator) ? 1 : 0; }
  int TitleRows() const { return dbOptions_.Contains(dgTitles) ? 1 : 0; }
  // The grid row of a record number and back.
  int RowOfRecNo(int recNo) const { return TitleRows() + recNo - 1; }
  int RecNoOfRow(int row) const { return row - TitleRows() + 1; }

  // The field of the current column; setting it moves to its column.
  TField* SelectedField() const;
  void SetSelectedField(TField* field);
  int SelectedIndex() const { return ColumnOf(Col()); }
  void SetSelectedIndex(int column) { SetCol(GridColOf(column)); }

  // Selected records (dgMultiSelect), by bookmark.
  const std::vector<TBookmark>& SelectedRows() const { return selected_; }
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool value);
  bool RowSelected(int recNo) const;
  void ClearSelection();
  // The user clicked a cell: a title runs OnTitleClick; a data cell moves
  // the record there (with Ctrl in multi-select mode its selection toggles),
  // then runs OnCellClick.
  void ClickCell(int col, int row, TShiftState shift = {});

  std::string CellText(int col, int row) const override;
  void CellParams(int col, int row, TFont& font, TColor& background) const override;
  TAlignment CellTextAlignment(int col, int row) const override;
  TCellEditor CellEditor(int col, int row) const override;
  bool CanEditCell(int col, int row) const override;
  void SetEditText(int col, int row, const std::string& value) override;
  bool DialogKey(uint16_t key, TShiftState shift) override;
  // Up, Down, Page Up, Page Down and Ctrl+Home move the dataset's record,
  // not only the cell the widget shows: Down on the last fetched record
  // and Page Down go on into the next packet.
  void KeyDown(uint16_t& key, TShiftState shift) override;

  TDBGridTitleClickEvent OnTitleClick;
  TDBGridCellClickEvent OnCellClick;
  TCalcCellColorsEvent OnCalcCellColors;
  TColor TitleColor = clBtnFace;
  TColor HighlightColor = clHighlight;

  // Runs `f` while the record of a grid row is the dataset's current one (a
  // record view in browse state); false, without running it, when the row
  // shows no record.
  bool WithRowRecord(int row, const std::function<void()>& f) const;
  // The field of a grid column; nullptr.
  TField* ColumnField(int gridCol) const;

  // The grid follows the dataset (called by its data link).
  void LinkActive();
  void LinkDataChanged();
  void LinkRecordChanged();

 protected:
  bool SelectCell(int col, int row) override;
  void Notification(TComponent* component, TOperation operation) override;
  // The colours of a data cell before the current cell's highlight and
  // OnCalcCellColors are applied (recNo may lie past the last record).
  virtual void RecordCellColors(int /*col*/, int /*recNo*/, TFont& /*font*/, TColor& /*background*/) const {}

 private:
  class TGridLink;
  void BuildColumns();
  void BindColumns();
  void UpdateRows();
  std::unique_ptr<TGridLink> link_;
  std::vector<std::unique_ptr<TColumn>> columns_;
  bool customColumns_ = false;
  TDBGridOptions dbOptions_{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                            dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit};
  std::vector<TBookmark> selected_;
  std::vector<int> selectedRecNos_;  // where each was when selected (for drawing)
  bool syncing_ = false;
};

class TDBGrid : public TCustomDBGrid {
  PMV21_CLASS(TDBGrid, TCustomDBGrid)
 public:
  explicit TDBGrid(TComponent* owner);
};
