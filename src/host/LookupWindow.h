#pragma once
// The lookup window: the candidate rows of a lookup in a list under a search
// box. Typing filters the rows (any column containing the text, without
// regard to case), Up/Down/PageUp/PageDown move in the list while the focus
// stays in the search box, Enter or a double click chooses, Escape cancels.

#include <QDialog>
#include <QStringList>

#include "host/HostObject.h"

class QLineEdit;
class QTreeWidget;

class TLookupWindow : public QDialog {
 public:
  TLookupWindow(const QString& title, const QStringList& headers, const TTextRows& rows, const QString& search,
                QWidget* parent = nullptr);

  // The index (among the rows given) of the chosen row; -1 when none.
  int ChosenRow() const { return chosen_; }
  // The rows that pass the filter, by index.
  QList<int> VisibleRows() const;
  void SetFilter(const QString& text);

  // Column titles of the lookup tables this installation knows.
  static QStringList HeadersOf(const std::string& table, bool english, size_t columns);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ChooseCurrent();

  QLineEdit* search_;
  QTreeWidget* list_;
  int chosen_ = -1;
};

// Shows the window modally; the chosen row or -1.
int ShowLookupWindow(const std::string& table, const std::string& code, const std::string& search,
                     const TTextRows& rows, bool english);
