/*
 * Implements the grid controls. TCustomGrid holds the layout (counts, fixed rows and columns,
 * sparse size overrides), the focused cell, an in-place edit buffer, and the default keyboard and
 * painting behaviour. Cell content comes from virtual hooks such as CellText, CellEditor,
 * CanEditCell and SetEditText. TStringGrid fills those hooks from sparse maps keyed by (column,
 * row), and per-cell settings win over per-column ones. Keys move from DefaultKeyPress and
 * DefaultKeyDown into the edit buffer or SelectCellFromUser. Enter commits the buffer through
 * SetEditText, which validates it before storing.
 */
#include "platform/ui/Grids.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Utf.h"

// ---------------------------------------------------------------------------
// TCustomGrid

PMV21_PUBLISHED(TCustomGrid) {
  b.Property("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount);
  b.Property("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount);
  b.Property("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols);
  b.Property("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows);
  b.Property("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth);
  b.Property("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight);
  b.Property("Options", &TCustomGrid::Options, &TCustomGrid::SetOptions);
  // FixedColor is the background that CellParams gives to fixed cells.
  b.Property("FixedColor", &TCustomGrid::FixedColor).PropType = ColorTypeInfo();
  b.Property("GridLineWidth", &TCustomGrid::GridLineWidth, ShownField(&TCustomGrid::GridLineWidth));
  b.Property("DefaultDrawing", &TCustomGrid::DefaultDrawing, ShownField(&TCustomGrid::DefaultDrawing));
  b.Event("OnSelectCell", &TCustomGrid::OnSelectCell);
  b.Event("OnDrawCell", &TCustomGrid::OnDrawCell);
}

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 320, 120);
  SetColor(clWindow);
  SetTabStop(true);
}

void TCustomGrid::SetColCount(int value) {
  // The grid always keeps at least one column. Fixed columns are cut back to leave one scrolling
  // column, and the current column is moved into the remaining range. SizeChanged receives the old
  // column count together with the current row count.
  value = std::max(value, 1);
  if (value == colCount_) return;
  int old = colCount_;
  colCount_ = value;
  fixedCols_ = std::min(fixedCols_, value - 1);
  col_ = std::clamp(col_, fixedCols_, value - 1);
  SizeChanged(old, rowCount_);
  Changed(ccContent);
}

void TCustomGrid::SetRowCount(int value) {
  // This mirrors SetColCount. For example, shrinking 10 rows with 2 fixed to 2 rows leaves
  // fixedRows_ = 1 and row_ = 1.
  value = std::max(value, 1);
  if (value == rowCount_) return;
  int old = rowCount_;
  rowCount_ = value;
  fixedRows_ = std::min(fixedRows_, value - 1);
  row_ = std::clamp(row_, fixedRows_, value - 1);
  SizeChanged(colCount_, old);
  Changed(ccContent);
}

void TCustomGrid::SetFixedCols(int value) {
  // Unlike the count setters, this throws instead of clamping. The current column is pushed out of
  // the fixed area: with fixed 2, col_ 0 becomes 2.
  if (value < 0 || value >= colCount_) throw EInvalidOperation("Fixed column count must be less than column count");
  fixedCols_ = value;
  col_ = std::max(col_, value);
  Changed(ccContent);
}

void TCustomGrid::SetFixedRows(int value) {
  if (value < 0 || value >= rowCount_) throw EInvalidOperation("Fixed row count must be less than row count");
  fixedRows_ = value;
  row_ = std::max(row_, value);
  Changed(ccContent);
}

void TCustomGrid::SetDefaultColWidth(int value) {
  // Setting a default discards every per-column override, so widths set earlier through
  // SetColWidths are lost.
  defaultColWidth_ = std::max(value, 0);
  colWidths_.clear();
  Changed(ccContent);
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = std::max(value, 0);
  rowHeights_.clear();
  Changed(ccContent);
}

int TCustomGrid::ColWidths(int col) const {
  // Columns with no override report the default width.
  auto it = colWidths_.find(col);
  return it == colWidths_.end() ? defaultColWidth_ : it->second;
}

void TCustomGrid::SetColWidths(int col, int value) {
  if (col < 0 || col >= colCount_) throw EListError("Grid index out of range");
  // Values below -1 are stored as -1. Geometry treats any width of 0 or less as a hidden column.
  colWidths_[col] = std::max(value, -1);
  Changed(ccContent);
}

int TCustomGrid::RowHeights(int row) const {
  auto it = rowHeights_.find(row);
  return it == rowHeights_.end() ? defaultRowHeight_ : it->second;
}

void TCustomGrid::SetRowHeights(int row, int value) {
  if (row < 0 || row >= rowCount_) throw EListError("Grid index out of range");
  rowHeights_[row] = std::max(value, -1);
  Changed(ccContent);
}

void TCustomGrid::SetOptions(TGridOptions value) {
  options_ = value;
  Changed(ccOther);
}

void TCustomGrid::FocusCell(int col, int row) {
  // The target is clamped into the non-fixed area, so it can never land on a fixed cell. Moving
  // away ends editor mode without calling SetEditText, so the edit buffer is dropped.
  col = std::clamp(col, fixedCols_, colCount_ - 1);
  row = std::clamp(row, fixedRows_, rowCount_ - 1);
  if (col == col_ && row == row_) return;
  if (editorMode_) SetEditorMode(false);
  col_ = col;
  row_ = row;
  Changed(ccState);
}

void TCustomGrid::SetCol(int value) { FocusCell(value, row_); }
void TCustomGrid::SetRow(int value) { FocusCell(col_, value); }

// OnSelectCell can veto a move by clearing its flag; without a handler every cell is allowed.
bool TCustomGrid::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, col, row, can);
  return can;
}

bool TCustomGrid::SelectCellFromUser(int col, int row) {
  // Fixed or out-of-range cells are rejected outright. OnSelectCell is asked only when the target
  // differs from the current cell. A veto still reports a state change. Choosing the current cell
  // again skips the veto check and still fires Click.
  if (col < fixedCols_ || row < fixedRows_ || col >= colCount_ || row >= rowCount_) return false;
  if ((col != col_ || row != row_) && !SelectCell(col, row)) {
    Changed(ccState);
    return false;
  }
  FocusCell(col, row);
  Click();
  return true;
}

void TCustomGrid::SetEditorMode(bool value) {
  // Turning editor mode on needs goEditing and an editable cell; otherwise the call does nothing.
  // On entry the buffer is loaded with the cell's current text.
  if (value && (!options_.Contains(goEditing) || !CanEditCell(col_, row_))) return;
  if (value == editorMode_) return;
  if (value) editBuffer_ = CellText(col_, row_);
  editorMode_ = value;
  Changed(ccState);
}

bool TCustomGrid::WantsKey(uint16_t key, TShiftState shift) const {
  // Enter and Escape are claimed only while editing. Tab is claimed only with goTabs and no Ctrl.
  // The arrow keys are always claimed.
  if (editorMode_ && (key == VK_RETURN || key == VK_ESCAPE)) return true;
  if (key == VK_TAB) return options_.Contains(goTabs) && !shift.Contains(ssCtrl);
  return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}

void TCustomGrid::DefaultKeyPress(char32_t& key) {
  // Space on a check-box cell toggles the value directly instead of typing a character.
  if (key == ' ' && CellEditor(col_, row_).Kind == ekCheckBox) {
    ToggleCheckCell(col_, row_);
    return;
  }
  // Control characters below 32 are ignored, except backspace (8).
  if (key < 32 && key != 8) return;
  // The first printable key starts editing and clears the buffer SetEditorMode just loaded, so
  // typing replaces the cell text instead of appending to it.
  if (!editorMode_) {
    if (!CanEditCell(col_, row_)) return;
    SetEditorMode(true);
    editBuffer_.clear();
  }
  if (key == 8) {
    // Backspace works on decoded code points, so it removes a whole multi-byte character rather
    // than one byte.
    std::u32string b = Utf8ToU32(editBuffer_);
    if (!b.empty()) b.pop_back();
    editBuffer_ = U32ToUtf8(b);
  } else {
    editBuffer_ += CodePointToUtf8(key);
  }
  Changed(ccState);
}

void TCustomGrid::DefaultKeyDown(uint16_t& key, TShiftState shift) {
  if (editorMode_) {
    // Editor mode ends and the key is zeroed before SetEditText runs. If SetEditText throws
    // because of a validation error, the grid has already left editor mode and the typed text is
    // lost.
    if (key == VK_RETURN) {
      std::string text = editBuffer_;
      editorMode_ = false;
      Changed(ccState);
      key = 0;
      SetEditText(col_, row_, text);
      return;
    }
    // Escape discards the buffer without calling SetEditText.
    if (key == VK_ESCAPE) {
      editorMode_ = false;
      Changed(ccState);
      key = 0;
      return;
    }
  }
  int c = col_, r = row_;
  switch (key) {
    case VK_LEFT: --c; break;
    case VK_RIGHT: ++c; break;
    case VK_UP: --r; break;
    case VK_DOWN: ++r; break;
    case VK_HOME: c = fixedCols_; break;
    case VK_END: c = colCount_ - 1; break;
    // Tab wraps across rows. With 4 columns and 1 fixed, Tab from column 3 goes to column 1 of the
    // next row, and Shift+Tab from column 1 goes to column 3 of the previous row. On the last or
    // first row, the clamp below keeps r in range.
    case VK_TAB:
      if (shift.Contains(ssShift)) {
        if (--c < fixedCols_) {
          c = colCount_ - 1;
          --r;
        }
      } else if (++c >= colCount_) {
        c = fixedCols_;
        ++r;
      }
      break;
    // Any other key is left for other handlers and does not move the focus.
    default: return;
  }
  c = std::clamp(c, fixedCols_, colCount_ - 1);
  r = std::clamp(r, fixedRows_, rowCount_ - 1);
  SelectCellFromUser(c, r);
}

std::string TCustomGrid::CellText(int, int) const { return {}; }

void TCustomGrid::CellParams(int col, int row, TFont& font, TColor& background) const {
  font.Assign(Font());
  // Fixed cells use FixedColor; all other cells use the control's Color.
  background = col < fixedCols_ || row < fixedRows_ ? FixedColor : Color();
}

TGridDrawState TCustomGrid::CellDrawState(int col, int row) const {
  TGridDrawState state;
  // Fixed cells only ever get gdFixed, never gdSelected or gdFocused.
  if (col < fixedCols_ || row < fixedRows_) {
    state.Include(gdFixed);
    return state;
  }
  // With goRowSelect every cell of the current row counts as selected. gdFocused is set for the
  // current cell only while the control has focus.
  bool current = options_.Contains(goRowSelect) ? row == row_ : col == col_ && row == row_;
  if (current) state.Include(gdSelected);
  if (col == col_ && row == row_ && Focused()) state.Include(gdFocused);
  return state;
}

void TCustomGrid::PaintCell(TCanvas& canvas, int col, int row, const TRect& rect) {
  TPaintScope scope(this, canvas);
  TColor background = Color();
  // CellParams writes the font and background straight into the canvas. Default drawing runs
  // before OnDrawCell, so the handler draws on top of it, and CellPainted runs last.
  CellParams(col, row, canvas.Font, background);
  canvas.Brush.Color = background;
  canvas.Brush.Style = bsSolid;
  TGridDrawState state = CellDrawState(col, row);
  if (DefaultDrawing) DrawCell(canvas, col, row, rect, state);
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
  CellPainted(canvas, col, row, rect, state);
}

void TCustomGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  canvas.FillRect(rect);
  std::string text = CellText(col, row);
  TCellEditor editor = CellEditor(col, row);
  if (editor.Kind == ekCheckBox && !state.Contains(gdFixed)) {
    // The box is at most 13 pixels and is centred. In a 64x24 cell, size 13 puts it at Left + 25,
    // Top + 5. Cells smaller than 3 pixels get only the background.
    int size = std::min({13, rect.Width() - 2, rect.Height() - 2});
    if (size <= 0) return;
    TRect box = Bounds(rect.Left + (rect.Width() - size) / 2, rect.Top + (rect.Height() - size) / 2, size, size);
    TColor brush = canvas.Brush.Color;
    // The frame and the check mark are drawn with the font colour as the brush, and the cell's
    // brush colour is restored afterwards.
    canvas.Brush.Color = canvas.Font.Color();
    canvas.FrameRect(box);
    // The mark is shown only when the text equals CheckedText exactly; any other text draws an
    // empty box.
    if (text == editor.CheckedText)
      canvas.FillRect(Rect(box.Left + 3, box.Top + 3, box.Right - 3, box.Bottom - 3));
    canvas.Brush.Color = brush;
    return;
  }
  TBrushStyle style = canvas.Brush.Style;
  // A clear brush keeps the text from repainting the background already filled. The text is inset
  // by 2 pixels on each side.
  canvas.Brush.Style = bsClear;
  canvas.TextAligned(Rect(rect.Left + 2, rect.Top, rect.Right - 2, rect.Bottom), text,
                     CellTextAlignment(col, row));
  canvas.Brush.Style = style;
}

TGridGeometry TCustomGrid::Geometry() const {
  TGridGeometry g;
  g.Client = ClientRect();
  // Columns are laid out from x = 0, and each gets a [Start, End) span. With width 64 and
  // GridLineWidth 1, column 0 is 0-64 and column 1 is 65-129. A hidden column gets an empty span
  // at the current x and does not advance it, so it adds no grid line.
  int x = 0;
  for (int c = 0; c < colCount_; ++c) {
    int w = std::max(ColWidths(c), 0);
    g.Cols.push_back({x, x + w});
    if (w > 0) x += w + GridLineWidth;
  }
  int y = 0;
  for (int r = 0; r < rowCount_; ++r) {
    int h = std::max(RowHeights(r), 0);
    g.Rows.push_back({y, y + h});
    if (h > 0) y += h + GridLineWidth;
  }
  return g;
}

const TGridGeometry& TCustomGrid::ShownGeometry() const {
  // Without geometry from SetShownGeometry, the layout is computed once and cached. Once a
  // geometry is installed, hit-testing and CellRect use it instead of recomputing.
  if (!hasShown_) shown_ = Geometry();
  return shown_;
}

void TCustomGrid::SetShownGeometry(const TGridGeometry& geometry) {
  shown_ = geometry;
  hasShown_ = true;
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
  const TGridGeometry& g = ShownGeometry();
  // Points outside the client area, or outside any span, return a default-constructed coord. Empty
  // spans of hidden cells never match. The loops stop at the current counts in case the shown
  // geometry has more entries.
  if (!g.Client.Contains(x, y)) return {};
  TGridCoord at;
  for (size_t c = 0; c < g.Cols.size() && int(c) < colCount_; ++c)
    if (x >= g.Cols[c].Start && x < g.Cols[c].End) at.X = int(c);
  for (size_t r = 0; r < g.Rows.size() && int(r) < rowCount_; ++r)
    if (y >= g.Rows[r].Start && y < g.Rows[r].End) at.Y = int(r);
  if (at.X < 0 || at.Y < 0) return {};
  return at;
}

TRect TCustomGrid::CellRect(int col, int row) const {
  const TGridGeometry& g = ShownGeometry();
  // Bounds are checked against the geometry, not the counts; out-of-range cells give an empty
  // rect.
  if (col < 0 || row < 0 || col >= int(g.Cols.size()) || row >= int(g.Rows.size())) return {};
  return Rect(g.Cols[col].Start, g.Rows[row].Start, g.Cols[col].End, g.Rows[row].End);
}

void TCustomGrid::PaintOverCells(TCanvas& canvas, const TGridGeometry& geometry) {
  TPaintScope scope(this, canvas);
  CellsPainted(canvas, geometry);
}

// The base grid has no cell editors, cannot edit, and throws on SetEditText; subclasses override
// these together.
TCellEditor TCustomGrid::CellEditor(int, int) const { return {}; }

bool TCustomGrid::CanEditCell(int, int) const { return false; }

void TCustomGrid::SetEditText(int, int, const std::string&) {
  throw EGridEditError("The cell cannot be edited");
}

void TCustomGrid::ToggleCheckCell(int col, int row) {
  TCellEditor e = CellEditor(col, row);
  // Only editable check-box cells toggle. Text equal to CheckedText becomes UncheckedText, and any
  // other text becomes CheckedText.
  if (e.Kind != ekCheckBox || !CanEditCell(col, row)) return;
  SetEditText(col, row, CellText(col, row) == e.CheckedText ? e.UncheckedText : e.CheckedText);
}

// ---------------------------------------------------------------------------
// TStringGrid

PMV21_PUBLISHED(TStringGrid) { b.Event("OnSetEditText", &TStringGrid::OnSetEditText); }

TStringGrid::TStringGrid(TComponent* owner) : TCustomGrid(owner) {}

std::string TStringGrid::Cells(int col, int row) const {
  // Cells that were never set read as empty text; the map holds only cells that have been written.
  auto it = cells_.find({col, row});
  return it == cells_.end() ? std::string() : it->second.Text;
}

void TStringGrid::SetCells(int col, int row, const std::string& value) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
    throw EListError("Grid index out of range");
  // operator[] creates the cell entry on the first write. The cell's object pointer is kept
  // alongside its text.
  cells_[{col, row}].Text = value;
  Changed(ccContent);
}

TObject* TStringGrid::Objects(int col, int row) const {
  auto it = cells_.find({col, row});
  return it == cells_.end() ? nullptr : it->second.Object;
}

// Storing an object does not call Changed, since nothing drawn depends on it.
void TStringGrid::SetObjects(int col, int row, TObject* value) {
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
    throw EListError("Grid index out of range");
  cells_[{col, row}].Object = value;
}

std::vector<std::string> TStringGrid::Rows(int row) const {
  std::vector<std::string> out;
  for (int c = 0; c < ColCount(); ++c) out.push_back(Cells(c, row));
  return out;
}

void TStringGrid::SetRows(int row, const std::vector<std::string>& values) {
  // Values beyond ColCount are ignored, and fewer values leave the remaining cells unchanged. The
  // row index is not range-checked.
  for (int c = 0; c < ColCount() && c < int(values.size()); ++c) cells_[{c, row}].Text = values[size_t(c)];
  Changed(ccContent);
}

std::vector<std::string> TStringGrid::Cols(int col) const {
  std::vector<std::string> out;
  for (int r = 0; r < RowCount(); ++r) out.push_back(Cells(col, r));
  return out;
}

void TStringGrid::SizeChanged(int, int) {
  // Erases cells outside the new size, where the key's first member is the column. Alignment and
  // editor overrides are not pruned.
  for (auto it = cells_.begin(); it != cells_.end();)
    it = (it->first.first >= ColCount() || it->first.second >= RowCount()) ? cells_.erase(it) : ++it;
}

TAlignment TStringGrid::CellAlignment(int col, int row) const {
  // The lookup order is the cell override, then the column override, then left-justified.
  if (auto it = cellAlign_.find({col, row}); it != cellAlign_.end()) return it->second;
  if (auto it = colAlign_.find(col); it != colAlign_.end()) return it->second;
  return taLeftJustify;
}

void TStringGrid::SetCellAlignment(int col, int row, TAlignment value) {
  cellAlign_[{col, row}] = value;
  Changed(ccContent);
}

void TStringGrid::SetColAlignment(int col, TAlignment value) {
  colAlign_[col] = value;
  Changed(ccContent);
}

TCellEditor TStringGrid::CellEditor(int col, int row) const {
  // Uses the same precedence as CellAlignment; the default-constructed editor applies when neither
  // override exists.
  if (auto it = cellEditors_.find({col, row}); it != cellEditors_.end()) return it->second;
  if (auto it = colEditors_.find(col); it != colEditors_.end()) return it->second;
  return {};
}

void TStringGrid::SetCellEditor(int col, int row, const TCellEditor& editor) {
  cellEditors_[{col, row}] = editor;
  Changed(ccContent);
}

void TStringGrid::SetColEditor(int col, const TCellEditor& editor) {
  colEditors_[col] = editor;
  Changed(ccContent);
}

bool TStringGrid::CanEditCell(int col, int row) const {
  // A cell is editable only with goEditing, outside the fixed area, inside the grid, and with an
  // editor that is not ekReadOnly.
  return Options().Contains(goEditing) && col >= FixedCols() && row >= FixedRows() &&
         col < ColCount() && row < RowCount() && CellEditor(col, row).Kind != ekReadOnly;
}

void TStringGrid::SetEditText(int col, int row, const std::string& value) {
  if (!CanEditCell(col, row)) throw EGridEditError("The cell cannot be edited");
  TCellEditor e = CellEditor(col, row);
  std::string v = value;
  switch (e.Kind) {
    case ekPickList:
      // A pick list restricts input only when PickListOnly is set, and the empty string is always
      // accepted.
      if (e.PickListOnly && !v.empty() &&
          std::find(e.PickList.begin(), e.PickList.end(), v) == e.PickList.end())
        throw EGridEditError("\"" + v + "\" is not one of the choices");
      break;
    case ekCheckBox:
      // A check-box cell accepts only its two exact texts.
      if (v != e.CheckedText && v != e.UncheckedText)
        throw EGridEditError("\"" + v + "\" is not a check box value");
      break;
    case ekMask: {
      // The input is formatted through the mask and rejected if FirstInvalid finds a bad position.
      // The stored value is the unformatted form of the formatted text. Empty input skips both
      // steps.
      TEditMask mask(e.Mask);
      std::string shown = mask.Format(v);
      if (!v.empty() && mask.FirstInvalid(shown) >= 0)
        throw EGridEditError("Invalid input value \"" + v + "\"");
      v = v.empty() ? v : mask.Unformat(shown);
      break;
    }
    default: break;
  }
  // OnSetEditText runs after validation and before the cell is stored.
  if (OnSetEditText) OnSetEditText(this, col, row, v);
  SetCells(col, row, v);
}


