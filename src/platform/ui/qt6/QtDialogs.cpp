// Message boxes, modal forms, file choosers and opening documents as Qt
// dialogs.
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <unordered_map>

#include "platform/sys/Environment.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/qt6/QtForms.h"
#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {
namespace {

// Turns "Text|*.txt;*.log|All|*.*" into "Text (*.txt *.log);;All (*.*)". Parts are taken as
// description/pattern pairs with semicolons turned into spaces, and an unpaired last part is
// dropped.
QString FilterOf(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

class TQtDialogService : public TDialogService {
 public:
  TModalResult MessageDialog(const TMessageRequest& r) override {
    QMessageBox box;
    // An empty caption is replaced by the caption named after the message type.
    box.setWindowTitle(Q(r.Caption.empty() ? DialogTypeCaption(r.Type) : r.Caption));
    box.setText(Q(r.Text));
    switch (r.Type) {
      case mtWarning: box.setIcon(QMessageBox::Warning); break;
      case mtError: box.setIcon(QMessageBox::Critical); break;
      case mtInformation: box.setIcon(QMessageBox::Information); break;
      case mtConfirmation: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    // An explicit font name or size builds the font. Otherwise the box's own font gets kCjkFamily
    // as a fallback family.
    if (!r.FontName.empty() || r.FontSize > 0) {
      TFont f;
      if (!r.FontName.empty()) f.SetName(r.FontName);
      if (r.FontSize > 0) f.SetSize(r.FontSize);
      box.setFont(QF(f));
    } else {
      QFont f = box.font();
      f.setFamilies({f.family(), QString(kCjkFamily)});
      box.setFont(f);
    }
    std::unordered_map<QAbstractButton*, TMsgDlgBtn> buttons;
    int def = DefaultButtonOf(r), cancel = CancelButtonOf(r);
    // Buttons are added in enum order from mbYes to mbHelp, and the map records which TMsgDlgBtn
    // each QPushButton stands for.
    for (int b = mbYes; b <= mbHelp; ++b) {
      if (!r.Buttons.Contains(TMsgDlgBtn(b))) continue;
      QPushButton* pb = box.addButton(Q(ButtonCaption(r, TMsgDlgBtn(b))), QMessageBox::ActionRole);
      buttons[pb] = TMsgDlgBtn(b);
      if (b == def) box.setDefaultButton(pb);
      if (b == cancel) box.setEscapeButton(pb);
    }
    box.exec();
    auto it = buttons.find(box.clickedButton());
    // Closing without clicking a button gives the cancel button's result, or mrCancel when there
    // is none.
    return it == buttons.end() ? (cancel >= 0 ? ModalResultOf(TMsgDlgBtn(cancel)) : mrCancel)
                               : ModalResultOf(it->second);
  }

  TModalResult RunModal(TCustomForm* form) override {
    auto* peer = static_cast<TFormPeer*>(form->Peer());
    if (!peer) throw EInvalidOperation("The form has no window");
    QWidget* w = peer->Widget();
    // The window is hidden before its modality is set, because Qt applies modality when a window
    // is shown.
    w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    peer->Focus();
    QEventLoop loop;
    peer->loop_ = &loop;
    QPointer<QWidget> guard(w);
    // The loop is skipped when ModalResult is already set and CloseModal accepts it. peer->loop_
    // lets the peer reach the loop while it runs.
    if (form->ModalResult() == mrNone || !form->CloseModal()) loop.exec();
    if (!guard) return mrCancel;  // the form was freed while shown
    peer->loop_ = nullptr;
    // Hidden before it stops being modal: Qt forgets a modal window only when
    // it hides one that is still modal (the form hides it anyway).
    w->hide();
    w->setWindowModality(Qt::NonModal);
    return form->ModalResult();
  }

  bool ChooseFile(TFileRequest& r) override {
    QString name;
    switch (r.Kind) {
      case TFileRequest::fkOpen:
        if (r.MultiSelect) {
          QStringList files = QFileDialog::getOpenFileNames(nullptr, Q(r.Title), Q(r.InitialDir), FilterOf(r.Filter));
          if (files.isEmpty()) return false;
          r.Files.clear();
          for (const QString& f : files) r.Files.push_back(S(f));
          r.FileName = r.Files.front();
          return true;
        }
        // InitialDir and FileName are joined as they stand, with no separator added.
        name = QFileDialog::getOpenFileName(nullptr, Q(r.Title), Q(r.InitialDir + r.FileName), FilterOf(r.Filter));
        break;
      case TFileRequest::fkSave:
        name = QFileDialog::getSaveFileName(nullptr, Q(r.Title), Q(r.InitialDir + r.FileName), FilterOf(r.Filter),
                                            nullptr, r.OverwritePrompt ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
        // DefaultExt is added only when the chosen name has no suffix: "report" becomes
        // "report.txt".
        if (!name.isEmpty() && !r.DefaultExt.empty() && QFileInfo(name).suffix().isEmpty())
          name += "." + Q(r.DefaultExt);
        break;
      case TFileRequest::fkFolder:
        name = QFileDialog::getExistingDirectory(nullptr, Q(r.Title), Q(r.InitialDir));
        break;
    }
    if (name.isEmpty()) return false;
    r.FileName = S(name);
    // Files holds the single name too, so callers can read either field.
    r.Files = {r.FileName};
    return true;
  }

  bool ShellExecute(const std::string& target, const std::string& verb) override {
    QString t = Q(target);
    // The "properties" verb shows a message with the absolute path, size and ISO modification
    // time, then returns whether the file exists. Every other verb goes to ShellOpen.
    if (verb == "properties") {
      QFileInfo info(t);
      TMessageRequest r;
      r.Caption = target;
      r.Text = S(QString("%1\n%2 bytes\n%3").arg(info.absoluteFilePath()).arg(info.size())
                     .arg(info.lastModified().toString(Qt::ISODate)));
      MessageDialog(r);
      return info.exists();
    }
    return ::ShellOpen(target);
  }
};

}  // namespace

std::unique_ptr<TDialogService> MakeDialogService() { return std::make_unique<TQtDialogService>(); }

}  // namespace pmv21_qt
