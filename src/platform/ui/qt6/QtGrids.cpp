// Peers of the grids: string grids and data grids as a table widget.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "platform/ui/DBGrids.h"
#include "platform/ui/Grids.h"
#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {
namespace {

// Editors of string grid cells: a list for pick lists, a masked line edit
// for masks; check boxes are checkable items. A grid that draws its own
// cells paints them on a canvas.
class TCellDelegate : public QStyledItemDelegate {
 public:
  // Holds the grid whose cells, editors and edit text it serves.
  explicit TCellDelegate(TCustomGrid* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Cells are painted by Qt unless the grid draws them itself.
    if (!grid_->OwnerDrawsCells()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // save and restore keep the cell's clip from leaking into the next cell the view paints. Both
    // the painter and the canvas are clipped to the cell.
    painter->save();
    painter->setClipRect(option.rect);
    TQtCanvas canvas(*painter);
    canvas.SetClipRect(TR(option.rect));
    TCustomGrid* grid = grid_;
    int col = index.column(), row = index.row();
    // The grid takes the column first and the row second, the reverse of Qt's index order.
    Guard([&] { grid->PaintCell(canvas, col, row, TR(option.rect)); });
    painter->restore();
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    TCellEditor e = grid_->CellEditor(index.column(), index.row());
    // A pick list becomes a combo box that is editable unless PickListOnly is set, with the list's
    // entries in order.
    if (e.Kind == ekPickList) {
      auto* box = new QComboBox(parent);
      box->setEditable(!e.PickListOnly);
      for (const auto& s : e.PickList) box->addItem(Q(s));
      return box;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    // For a mask editor, the default editor gets a Qt input mask converted from the edit mask, but
    // only when it is a QLineEdit.
    if (e.Kind == ekMask)
      if (auto* le = qobject_cast<QLineEdit*>(w)) le->setInputMask(Q(TEditMask(e.Mask).QtInputMask()));
    return w;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The combo starts at the cell's shown text.
      box->setCurrentText(index.data().toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    QString text;
    // The text goes to the grid, not to the Qt model. A masked entry that is not yet acceptable is
    // passed as displayText(). Changed(ccContent) then refills the cell from the grid, so the
    // table shows what the grid kept, which may differ from what was typed.
    if (auto* box = qobject_cast<QComboBox*>(editor)) text = box->currentText();
    else if (auto* le = qobject_cast<QLineEdit*>(editor)) text = le->hasAcceptableInput() || le->inputMask().isEmpty() ? le->text() : le->displayText();
    int col = index.column(), row = index.row();
    TCustomGrid* grid = grid_;
    Guard([&] { grid->SetEditText(col, row, S(text)); });
    if (auto* peer = grid->Peer()) peer->Changed(ccContent);  // shows what the grid kept
  }

 private:
  TCustomGrid* grid_;
};

// The table: after its cells the grid paints what lies around them, and a
// press on no cell goes to the grid, both with the layout the table shows.
class TGridTable : public QTableWidget {
 public:
  // Keeps the grid for painting over the cells, handling blank-area presses and double clicks.
  TGridTable(TCustomGrid* grid, QWidget* parent) : QTableWidget(parent), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    // Qt paints the cells first, so whatever PaintOverCells draws lands on top, using the layout
    // the table is showing at that moment.
    QTableWidget::paintEvent(e);
    QPainter painter(viewport());
    TQtCanvas canvas(painter);
    TGridGeometry g = Geometry();
    TCustomGrid* grid = grid_;
    Guard([&] { grid->PaintOverCells(canvas, g); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    QTableWidget::mousePressEvent(e);
    // The base class handles the press first. Only left presses that hit no cell reach the grid,
    // in viewport coordinates.
    if (e->button() != Qt::LeftButton || indexAt(e->position().toPoint()).isValid()) return;
    TGridGeometry g = Geometry();
    int x = int(e->position().x()), y = int(e->position().y());
    TCustomGrid* grid = grid_;
    Guard([&] { grid->BlankAreaClicked(x, y, g); });
  }
  // A double click on a cell the table does not edit is the grid's own
  // (a browse grid shows the record); an editable cell opens its editor.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QTableWidget::mouseDoubleClickEvent(e);
    // When the base class has started an editor, the double click belongs to the editor and the
    // grid does not get it.
    if (e->button() != Qt::LeftButton || state() == QAbstractItemView::EditingState) return;
    if (!indexAt(e->position().toPoint()).isValid()) return;
    TCustomGrid* grid = grid_;
    Guard([&] { grid->DblClick(); });
  }

 public:
  // A cell's area leaves out the grid line the table draws at its right and bottom.
  TGridGeometry Geometry() const {
    // Each column is a start and end pair in viewport coordinates. Example: with grid lines shown,
    // a 64 px column at x 50 gives {50, 113}. Hidden columns get zero width, and rows work the
    // same way.
    TGridGeometry g;
    int line = showGrid() ? 1 : 0;
    g.Client = TR(viewport()->rect());
    for (int c = 0; c < columnCount(); ++c) {
      int x = columnViewportPosition(c), w = isColumnHidden(c) ? 0 : std::max(columnWidth(c) - line, 0);
      g.Cols.push_back({x, x + w});
    }
    for (int r = 0; r < rowCount(); ++r) {
      int y = rowViewportPosition(r), h = isRowHidden(r) ? 0 : std::max(rowHeight(r) - line, 0);
      g.Rows.push_back({y, y + h});
    }
    return g;
  }

 private:
  TCustomGrid* grid_;
};

class TGridPeer : public TQtPeer {
 public:
  // db_ is non-null only when the grid is a data grid.
  explicit TGridPeer(TCustomGrid* c) : TQtPeer(c), grid_(c), db_(dynamic_cast<TCustomDBGrid*>(c)) {
    auto* t = new TGridTable(c, ParentWidget(c));
    // Headers are hidden, so fixed rows and columns appear as ordinary cells; FillCell makes them
    // unselectable.
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts on a double click, the edit key, or any typed key.
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    t->setItemDelegate(new TCellDelegate(c, t));
    // Qt passes the row first, and -1 when there is no current cell. The grid picks the cell, then
    // Refresh inside a TSync puts the table back on the grid's choice; these handlers check
    // TSync::Active() before acting.
    QObject::connect(t, &QTableWidget::currentCellChanged, t, [this](int row, int col, int, int) {
      if (TSync::Active() || row < 0 || col < 0) return;
      Guard([&] { grid_->SelectCellFromUser(col, row); });
      TSync sync;
      Refresh(ccState);
    });
    // Only data grids get the click, together with the modifier keys held down. Every grid then
    // refills its content.
    QObject::connect(t, &QTableWidget::cellClicked, t, [this](int row, int col) {
      if (TSync::Active()) return;
      TShiftState shift = ShiftOf(QApplication::keyboardModifiers());
      if (db_) Guard([&] { db_->ClickCell(col, row, shift); });
      TSync sync;
      Refresh(ccContent);
    });
    // Only checkbox cells react here: the grid toggles the value and the refill shows its result.
    // Text edits go through the delegate instead.
    QObject::connect(t, &QTableWidget::itemChanged, t, [this](QTableWidgetItem* item) {
      if (TSync::Active()) return;
      if (grid_->CellEditor(item->column(), item->row()).Kind == ekCheckBox) {
        Guard([&] { grid_->ToggleCheckCell(item->column(), item->row()); });
        TSync sync;
        Refresh(ccContent);
      }
    });
    Init(t);
  }

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  // Gives the grid the layout the table shows; the input bridge calls this before each MouseMove.
  void SyncLayout() override { grid_->SetShownGeometry(static_cast<TGridTable*>(widget_.data())->Geometry()); }
  bool CellPlace(int col, int row, QWidget*& widget, QRect& rect) override {
    auto* t = static_cast<QTableWidget*>(widget_.data());
    // Columns or rows beyond the table, or hidden ones, have no place.
    if (col >= t->columnCount() || row >= t->rowCount() || t->isColumnHidden(col) || t->isRowHidden(row)) return false;
    return ViewItemPlace(t, row, col, widget, rect);
  }
  void Refresh(TControlChange what) override {
    auto* t = static_cast<QTableWidget*>(widget_.data());
    if (what != ccContent && what != ccOther && what != ccState) return;
    bool sameShape = t->rowCount() == grid_->RowCount() && t->columnCount() == grid_->ColCount();
    // A move of the current cell without a change of shape refills only the old and new current
    // rows. Example: moving from row 3 to row 7 in a 100x5 grid refills 10 cells instead of 500.
    // Anything else rebuilds the whole table.
    if (what == ccState && sameShape) {
      // Only the rows of the old and the new current cell change their look.
      for (int r : {lastRow_, grid_->Row()})
        if (r >= 0 && r < grid_->RowCount())
          for (int col = 0; col < grid_->ColCount(); ++col) FillCell(t, r, col);
    } else {
      t->setColumnCount(grid_->ColCount());
      t->setRowCount(grid_->RowCount());
      for (int col = 0; col < grid_->ColCount(); ++col) {
        int w = grid_->ColWidths(col);
        // A negative width hides the column; other widths are applied as they are.
        t->setColumnHidden(col, w < 0);
        if (w >= 0) t->setColumnWidth(col, w);
      }
      for (int r = 0; r < grid_->RowCount(); ++r) t->setRowHeight(r, grid_->RowHeights(r));
      // QTableWidget has a single switch for grid lines, so either line option turns both on.
      t->setShowGrid(grid_->Options().Contains(goVertLine) || grid_->Options().Contains(goHorzLine));
      for (int r = 0; r < grid_->RowCount(); ++r)
        for (int col = 0; col < grid_->ColCount(); ++col) FillCell(t, r, col);
    }
    // The row is remembered for the next state refresh. setCurrentCell comes last so that the
    // table's current cell matches the grid's Row and Col.
    lastRow_ = grid_->Row();
    t->setCurrentCell(grid_->Row(), grid_->Col());
  }

  // The item is created on first use. Every cell is enabled, and only non-fixed cells are
  // selectable.
  void FillCell(QTableWidget* t, int r, int c) {
    auto* item = t->item(r, c);
    if (!item) {
      item = new QTableWidgetItem;
      t->setItem(r, c, item);
    }
    bool fixed = c < grid_->FixedCols() || r < grid_->FixedRows();
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!fixed) flags |= Qt::ItemIsSelectable;
    TCellEditor e = grid_->CellEditor(c, r);
    std::string text, hint;
    TFont font;
    TColor background = clNone;
    Guard([&] {
      text = grid_->CellText(c, r);
      hint = grid_->CellHint(c, r);
      grid_->CellParams(c, r, font, background);
    });
    item->setToolTip(Q(hint));
    // A non-fixed checkbox cell is checked when its text equals CheckedText, and its text is
    // cleared so only the box shows.
    if (e.Kind == ekCheckBox && !fixed) {
      flags |= Qt::ItemIsUserCheckable;
      item->setCheckState(text == e.CheckedText ? Qt::Checked : Qt::Unchecked);
      item->setText({});
    } else {
      item->setText(Q(text));
    }
    // Checkbox cells are never opened in an editor; they change through itemChanged instead.
    if (grid_->CanEditCell(c, r) && e.Kind != ekCheckBox) flags |= Qt::ItemIsEditable;
    if (auto* s = dynamic_cast<TStringGrid*>(grid_)) item->setTextAlignment(QA(s->CellAlignment(c, r)));
    // In a data grid, a data row in a column that belongs to a data column takes that column's
    // alignment. This overrides any string-grid alignment. A negative ColumnOf leaves the
    // alignment alone.
    if (db_) {
      int col = db_->ColumnOf(c);
      if (col >= 0 && r >= db_->TitleRows()) item->setTextAlignment(QA(db_->Columns(col)->Alignment));
    }
    item->setFlags(flags);
    // background starts as clNone and keeps that value unless CellParams changes it.
    item->setBackground(QBrush(QC(background)));
    item->setForeground(QBrush(QC(font.Color())));
    item->setFont(QF(font));
  }

  // -1 until the first refresh, so the first state refresh skips the old row.
  int lastRow_ = -1;
  TCustomGrid* grid_;
  TCustomDBGrid* db_;
};

}  // namespace

// Every TCustomGrid, data grids included, gets this table peer.
void RegisterGridsPeers(TPeerRegistry& registry) { registry.RegisterPeer<TCustomGrid, TGridPeer>(); }

}  // namespace pmv21_qt
