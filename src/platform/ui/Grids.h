#pragma once
// Grids of cells: TCustomGrid (sizes, fixed rows and columns, the current
// cell, options) and TStringGrid (a text per cell, with an editor kind per
// cell or column: text, drop-down list, check box or edit mask).

#include <map>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Mask.h"

PMV21_ENUM(TGridOption, goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
           goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing,
           goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking);
PMV21_SET(TGridOptions, TGridOption);

PMV21_EVENT(TSelectCellEvent, void(TObject* Sender, int ACol, int ARow, bool& CanSelect));
PMV21_EVENT(TSetEditEvent, void(TObject* Sender, int ACol, int ARow, const std::string& Value));

PMV21_ENUM(TGridDrawStateItem, gdSelected, gdFocused, gdFixed);
PMV21_SET(TGridDrawState, TGridDrawStateItem);
PMV21_EVENT(TDrawCellEvent,
            void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State));

PMV21_DECLARE_EXCEPTION(EGridEditError, Exception);

PMV21_ENUM(TCellEditorKind, ekText, ekPickList, ekCheckBox, ekMask, ekReadOnly);

// How a cell is edited.
struct TCellEditor {
  TCellEditorKind Kind = ekText;
  std::vector<std::string> PickList;  // ekPickList: the choices
  bool PickListOnly = true;           // ekPickList: only a choice is taken
  std::string Mask;                   // ekMask: an edit mask (Mask.h)
  std::string CheckedText = "1";      // ekCheckBox: the texts of the two states
  std::string UncheckedText = "0";
};

// Where the cells lie on a canvas: each column's and each row's first pixel
// and the pixel after its last (Start == End for a hidden column), the grid
// lines between them, and the client area.
struct TGridSpan {
  int Start = 0;
  int End = 0;
};
struct TGridGeometry {
  std::vector<TGridSpan> Cols;
  std::vector<TGridSpan> Rows;
  TRect Client;
};

// A cell by column (X) and row (Y); -1 for none.
struct TGridCoord {
  int X = -1;
  int Y = -1;
};

class TCustomGrid : public TCustomControl {
  PMV21_CLASS(TCustomGrid, TCustomControl)
 public:
  explicit TCustomGrid(TComponent* owner);

  int ColCount() const { return colCount_; }
  virtual void SetColCount(int value);
  int RowCount() const { return rowCount_; }
  virtual void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int value);
  int ColWidths(int col) const;
  void SetColWidths(int col, int value);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int value);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  TColor FixedColor = clBtnFace;
  int GridLineWidth = 1;

  // The current cell. Setting it in code runs no event; the user's moves go
  // through SelectCellFromUser, which asks OnSelectCell first.
  int Col() const { return col_; }
  void SetCol(int value);
  int Row() const { return row_; }
  void SetRow(int value);
  void FocusCell(int col, int row);
  bool SelectCellFromUser(int col, int row);
  int TopRow = 0;
  int LeftCol = 0;
  bool EditorMode() const { return editorMode_; }
  virtual void SetEditorMode(bool value);
  // Headless typing: characters collect in the editor, Enter stores them.
  const std::string& EditBuffer() const { return editBuffer_; }

  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t& key, TShiftState shift) override;
  void DefaultKeyPress(char32_t& key) override;

  // What a widgetset shows: the text of a cell, its colours and font, and
  // how it is edited. SetEditText stores an edited text (EGridEditError or
  // the data's own error when refused).
  virtual std::string CellText(int col, int row) const;
  // The hint a cell shows while the mouse rests on it ("" for none).
  virtual std::string CellHint(int /*col*/, int /*row*/) const { return {}; }
  virtual void CellParams(int col, int row, TFont& font, TColor& background) const;
  virtual TCellEditor CellEditor(int col, int row) const;
  virtual bool CanEditCell(int col, int row) const;
  virtual void SetEditText(int col, int row, const std::string& value);
  // A check-box cell clicked: switches between its two texts.
  void ToggleCheckCell(int col, int row);
  virtual TAlignment CellTextAlignment(int /*col*/, int /*row*/) const { return taLeftJustify; }

  // Paints a cell on the canvas (the grid's Canvas() meanwhile): the brush
  // and font start as CellParams gives them; the default look when
  // DefaultDrawing, then OnDrawCell, then CellPainted.
  void PaintCell(TCanvas& canvas, int col, int row, const TRect& rect);
  TGridDrawState CellDrawState(int col, int row) const;
  // Whether a widgetset paints the cells through PaintCell instead of its own way.
  virtual bool OwnerDrawsCells() const { return bool(OnDrawCell) || !DefaultDrawing; }
  bool DefaultDrawing = true;

  // The grid's own layout: every cell from the top-left corner, the cells
  // GridLineWidth apart (a widgetset passes the layout it shows instead).
  TGridGeometry Geometry() const;
  // Where the cells lie as the widgetset shows them (scrolled, resized); the
  // grid's own Geometry() until one is given.
  const TGridGeometry& ShownGeometry() const;
  void SetShownGeometry(const TGridGeometry& geometry);
  // The cell at (x, y) of the client area in the shown layout ({-1, -1} on
  // no cell) and a cell's rectangle there (empty when not shown).
  TGridCoord MouseCoord(int x, int y) const;
  TRect CellRect(int col, int row) const;
  // After the cells are painted: descendants paint what lies around them
  // (CellsPainted; the grid's Canvas() meanwhile).
  void PaintOverCells(TCanvas& canvas, const TGridGeometry& geometry);
  // A press of the left button at (x, y) of the client area that hit no cell.
  virtual void BlankAreaClicked(int /*x*/, int /*y*/, const TGridGeometry& /*geometry*/) {}

  TSelectCellEvent OnSelectCell;
  TDrawCellEvent OnDrawCell;

 protected:
  // The default look: the background, then the text aligned and cut to the
  // cell (a check-box cell shows a box, filled when checked).
  virtual void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state);
  // Runs after every other drawing of the cell, for descendants that draw
  // over the finished cell.
  virtual void CellPainted(TCanvas& /*canvas*/, int /*col*/, int /*row*/, const TRect& /*rect*/,
                           TGridDrawState /*state*/) {}
  // Runs after all cells are painted, with where they lie.
  virtual void CellsPainted(TCanvas& /*canvas*/, const TGridGeometry& /*geometry*/) {}
  virtual bool SelectCell(int col, int row);
  virtual void SizeChanged(int /*oldColCount*/, int /*oldRowCount*/) {}

 private:
  int colCount_ = 5;
  int rowCount_ = 5;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  std::map<int, int> colWidths_;
  std::map<int, int> rowHeights_;
  TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  int col_ = 1;
  int row_ = 1;
  bool editorMode_ = false;
  std::string editBuffer_;
  mutable TGridGeometry shown_;
  bool hasShown_ = false;
};

class TStringGrid : public TCustomGrid {
  PMV21_CLASS(TStringGrid, TCustomGrid)
 public:
  explicit TStringGrid(TComponent* owner);

  std::string Cells(int col, int row) const;  // "" outside the grid
  void SetCells(int col, int row, const std::string& value);
  TObject* Objects(int col, int row) const;
  void SetObjects(int col, int row, TObject* value);
  std::vector<std::string> Rows(int row) const;
  void SetRows(int row, const std::vector<std::string>& values);
  std::vector<std::string> Cols(int col) const;

  // Alignment of a cell's text: the cell's own, else its column's, else left.
  TAlignment CellAlignment(int col, int row) const;
  void SetCellAlignment(int col, int row, TAlignment value);
  void SetColAlignment(int col, TAlignment value);

  std::string CellText(int col, int row) const override { return Cells(col, row); }
  TAlignment CellTextAlignment(int col, int row) const override { return CellAlignment(col, row); }
  // Editor of a cell: the cell's own, else its column's, else text.
  TCellEditor CellEditor(int col, int row) const override;
  void SetCellEditor(int col, int row, const TCellEditor& editor);
  void SetColEditor(int col, const TCellEditor& editor);

  // Editing a cell (the user's typing or the widget's editor): checks the
  // editor kind (a pick list takes only its choices, a mask only complete
  // input, read-only and fixed cells nothing), then OnSetEditText runs and
  // the cell takes the text. Raises EGridEditError for a refused value,
  // which leaves the cell as it was.
  void SetEditText(int col, int row, const std::string& value) override;
  bool CanEditCell(int col, int row) const override;

  TSetEditEvent OnSetEditText;

 protected:
  void SizeChanged(int oldColCount, int oldRowCount) override;

 private:
  struct TCell {
    std::string Text;
    TObject* Object = nullptr;
  };
  std::map<std::pair<int, int>, TCell> cells_;
  std::map<std::pair<int, int>, TAlignment> cellAlign_;
  std::map<int, TAlignment> colAlign_;
  std::map<std::pair<int, int>, TCellEditor> cellEditors_;
  std::map<int, TCellEditor> colEditors_;
};

