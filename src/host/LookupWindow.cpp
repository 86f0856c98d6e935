/*
 * Shows candidate rows in a modal dialog: a search line above a flat list, where each item keeps
 * its index in the caller's rows so answers refer to those rows whatever is hidden. The search box
 * keeps the focus; its event filter hands movement keys to the list and takes Enter as a choice,
 * and each text change runs SetFilter, which hides non-matching items and moves the current item
 * to the first visible one when needed. ChooseCurrent records the index and accepts the dialog.
 * ShowLookupWindow counts the columns, picks headers and runs the dialog, answering the chosen
 * index or -1.
 */
#include "host/LookupWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

TLookupWindow::TLookupWindow(const QString& title, const QStringList& headers, const TTextRows& rows,
                             const QString& search, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  setObjectName("LookupWindow");
  auto* layout = new QVBoxLayout(this);
  search_ = new QLineEdit(this);
  search_->setObjectName("edSearch");
  search_->setClearButtonEnabled(true);
  layout->addWidget(search_);
  list_ = new QTreeWidget(this);
  list_->setObjectName("lvRows");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setColumnCount(static_cast<int>(headers.size()));
  list_->setHeaderLabels(headers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setAllColumnsShowFocus(true);
  // Each item stores its row index in UserRole of column 0; VisibleRows and ChooseCurrent read it
  // back. A row shorter than the headers leaves its last columns empty.
  for (size_t r = 0; r < rows.size(); ++r) {
    auto* item = new QTreeWidgetItem(list_);
    for (size_t c = 0; c < rows[r].size(); ++c)
      item->setText(static_cast<int>(c), QString::fromStdString(rows[r][c]));
    item->setData(0, Qt::UserRole, static_cast<int>(r));
  }
  for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
  layout->addWidget(list_);
  auto* hint = new QLabel(tr("Type to search, Up/Down to move, Enter to choose, Escape to cancel"), this);
  hint->setEnabled(false);
  layout->addWidget(hint);
  resize(560, 420);

  // The connections come before setText so the start text filters the list.
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { SetFilter(text); });
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem*, int) { ChooseCurrent(); });
  search_->setText(search);
  // setText emits textChanged only when the text changes, so with an empty start text no signal
  // comes; this call still makes the first row current.
  SetFilter(search);
  search_->setFocus();
}

QList<int> TLookupWindow::VisibleRows() const {
  QList<int> rows;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    if (!item->isHidden()) rows.append(item->data(0, Qt::UserRole).toInt());
  }
  return rows;
}

void TLookupWindow::SetFilter(const QString& text) {
  // A text that is empty after trimming matches every item; otherwise an item matches when any
  // column contains it, ignoring case.
  const QString wanted = text.trimmed();
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    bool match = wanted.isEmpty();
    for (int c = 0; !match && c < list_->columnCount(); ++c)
      match = item->text(c).contains(wanted, Qt::CaseInsensitive);
    item->setHidden(!match);
    if (match && !first) first = item;
  }
  // A visible current item is kept; otherwise the first visible one becomes current, and with none
  // visible the current item is cleared, so Enter then chooses nothing.
  QTreeWidgetItem* current = list_->currentItem();
  if (!current || current->isHidden()) list_->setCurrentItem(first);
}

bool TLookupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // Returning true keeps the search box from also acting on the key; the list moves its
        // current item as if it had the focus.
        QApplication::sendEvent(list_, key);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter chooses here, and returning true stops the key from reaching the search box and
        // the dialog.
        ChooseCurrent();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TLookupWindow::ChooseCurrent() {
  QTreeWidgetItem* item = list_->currentItem();
  // With no visible current item the dialog stays open and chosen_ keeps -1.
  if (!item || item->isHidden()) return;
  chosen_ = item->data(0, Qt::UserRole).toInt();
  accept();
}

// Known tables get fixed titles; the list is then padded with numbers or cut to the column count.
// INVMB with 6 columns gives Item, Name, Model, Unit, 5, 6; an unknown table with 2 gives 1, 2.
// With 0 columns nothing is cut.
QStringList TLookupWindow::HeadersOf(const std::string& table, bool english, size_t columns) {
  QStringList headers;
  if (table == "INVMB")
    headers = english ? QStringList{"Item", "Name", "Model", "Unit"} : QStringList{"品号", "品名", "规格", "单位"};
  else if (table == "CMSMF")
    headers = english ? QStringList{"Currency", "Name"} : QStringList{"币种", "名称"};
  else if (table == "ADMMB")
    headers = english ? QStringList{"Program", "Name"} : QStringList{"程序", "名称"};
  while (static_cast<size_t>(headers.size()) < columns) headers.append(QString::number(headers.size() + 1));
  while (static_cast<size_t>(headers.size()) > columns && columns > 0) headers.removeLast();
  return headers;
}

int ShowLookupWindow(const std::string& table, const std::string& code, const std::string& search,
                     const TTextRows& rows, bool english) {
  // At least one column, so an empty candidate list still shows a header.
  size_t columns = 1;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  const QString title = (english ? QString("Lookup %1 %2") : QString("查询 %1 %2"))
                            .arg(QString::fromStdString(table), QString::fromStdString(code));
  TLookupWindow window(title, TLookupWindow::HeadersOf(table, english, columns), rows,
                       QString::fromStdString(search), QApplication::activeWindow());
  // Escape or closing the window rejects the dialog, which answers -1.
  if (window.exec() != QDialog::Accepted) return -1;
  return window.ChosenRow();
}
