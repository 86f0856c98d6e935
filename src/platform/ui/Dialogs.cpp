/*
 * Every message dialog, modal form, file chooser and shell request goes through one installable
 * service. While none is installed, a refusing service throws EUnexpectedDialog for each request.
 * Helpers turn MessageDlg arguments or MessageBox-style flags into a TMessageRequest and map
 * buttons to captions, default and cancel choices, and modal results. TOpenDialog and TSaveDialog
 * copy their properties into a file request and read the answer back only when the chooser
 * succeeds.
 */
#include "platform/ui/Dialogs.h"

#include "platform/core/Published.h"

namespace {

// Without an installed service every dialog is a fault: nobody would answer it.
class TRefusingDialogService : public TDialogService {
 public:
  // Each refusal names the request (its text, form class, title or target) so the unexpected
  // dialog can be identified.
  TModalResult MessageDialog(const TMessageRequest& r) override {
    throw EUnexpectedDialog("Message dialog without a dialog service: " + r.Text);
  }
  TModalResult RunModal(TCustomForm* form) override {
    throw EUnexpectedDialog("Modal form without a dialog service: " + form->ClassName());
  }
  bool ChooseFile(TFileRequest& r) override {
    throw EUnexpectedDialog("File chooser without a dialog service: " + r.Title);
  }
  bool ShellExecute(const std::string& target, const std::string& verb) override {
    throw EUnexpectedDialog("Shell " + verb + " without a dialog service: " + target);
  }
};

TRefusingDialogService gRefusing;
// Null means no service is installed, and DialogService falls back to gRefusing.
TDialogService* gService = nullptr;

}  // namespace

TDialogService::~TDialogService() = default;

TDialogService& DialogService() { return gService ? *gService : gRefusing; }

// Returns the previous service so the caller can restore it. Passing nullptr brings back the
// refusing service.
TDialogService* SetDialogService(TDialogService* service) {
  TDialogService* previous = gService;
  gService = service;
  return previous;
}

// A caption override in the request wins, and the first matching pair is used. Otherwise the
// built-in caption for the button is returned.
std::string ButtonCaption(const TMessageRequest& request, TMsgDlgBtn button) {
  for (const auto& [b, caption] : request.ButtonCaptions)
    if (b == button) return caption;
  switch (button) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
  }
  return {};
}

// An explicit default counts only if that button is present. Next come OK, Yes and Retry, then the
// first present button from mbYes to mbHelp, and -1 when there are no buttons. For example, Abort,
// Retry and Ignore with no default picks Retry.
int DefaultButtonOf(const TMessageRequest& r) {
  if (r.DefaultButton >= 0 && r.Buttons.Contains(TMsgDlgBtn(r.DefaultButton))) return r.DefaultButton;
  if (r.Buttons.Contains(mbOK)) return mbOK;
  if (r.Buttons.Contains(mbYes)) return mbYes;
  if (r.Buttons.Contains(mbRetry)) return mbRetry;
  for (int b = mbYes; b <= mbHelp; ++b)
    if (r.Buttons.Contains(TMsgDlgBtn(b))) return b;
  return -1;
}

// For example, Yes and No gives No, while Abort, Retry and Ignore gives -1.
int CancelButtonOf(const TMessageRequest& r) {
  if (r.Buttons.Contains(mbCancel)) return mbCancel;
  if (r.Buttons.Contains(mbNo)) return mbNo;
  if (r.Buttons.Contains(mbOK)) return mbOK;
  return -1;
}

TModalResult ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
  }
  return mrNone;
}

// mtCustom falls back to the application title.
std::string DialogTypeCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
  }
  return Application->Title;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext) {
  TMessageRequest r;
  r.Text = text;
  r.Type = type;
  r.Buttons = buttons;
  r.HelpContext = helpContext;
  return MessageDlg(r);
}

TModalResult MessageDlg(const TMessageRequest& request) {
  return DialogService().MessageDialog(request);
}

// Uses the custom type with the application title as caption, and the result is discarded.
void ShowMessage(const std::string& text) {
  TMessageRequest r;
  r.Text = text;
  r.Type = mtCustom;
  r.Caption = Application->Title;
  MessageDlg(r);
}

// Bits 0xF0 select the type, 0xF the button set, and 0xF00 the default position. For example,
// MB_YESNOCANCEL | MB_DEFBUTTON3 gives Yes, No and Cancel, with Cancel as default. MB_DEFBUTTON3
// on MB_YESNO is clamped to index 1, giving No.
TMessageRequest MessageBoxRequest(const std::string& text, const std::string& caption,
                                  unsigned flags) {
  TMessageRequest r;
  r.Text = text;
  r.Caption = caption;
  switch (flags & 0xF0) {
    case MB_ICONERROR: r.Type = mtError; break;
    case MB_ICONQUESTION: r.Type = mtConfirmation; break;
    case MB_ICONWARNING: r.Type = mtWarning; break;
    case MB_ICONINFORMATION: r.Type = mtInformation; break;
    default: r.Type = mtCustom; break;
  }
  std::vector<TMsgDlgBtn> order;
  switch (flags & 0xF) {
    case MB_OKCANCEL: order = {mbOK, mbCancel}; break;
    case MB_ABORTRETRYIGNORE: order = {mbAbort, mbRetry, mbIgnore}; break;
    case MB_YESNOCANCEL: order = {mbYes, mbNo, mbCancel}; break;
    case MB_YESNO: order = {mbYes, mbNo}; break;
    case MB_RETRYCANCEL: order = {mbRetry, mbCancel}; break;
    default: order = {mbOK}; break;
  }
  r.Buttons = TMsgDlgButtons();
  for (TMsgDlgBtn b : order) r.Buttons.Include(b);
  size_t def = (flags & 0xF00) == MB_DEFBUTTON2 ? 1 : (flags & 0xF00) == MB_DEFBUTTON3 ? 2 : 0;
  r.DefaultButton = order[std::min(def, order.size() - 1)];
  return r;
}

bool ShellExecute(const std::string& target, const std::string& verb) {
  return DialogService().ShellExecute(target, verb);
}

// ---------------------------------------------------------------------------
// File choosers

PMV21_PUBLISHED(TOpenDialog) {
  b.Property("Title", &TOpenDialog::Title);
  b.Property("Filter", &TOpenDialog::Filter);
  b.Property("FilterIndex", &TOpenDialog::FilterIndex);
  b.Property("InitialDir", &TOpenDialog::InitialDir);
  b.Property("FileName", &TOpenDialog::FileName);
  b.Property("DefaultExt", &TOpenDialog::DefaultExt);
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

// OverwritePrompt is sent only for save dialogs. On failure the properties stay unchanged. On
// success, Files holds just FileName when the service returned no list.
bool TOpenDialog::Execute() {
  TFileRequest r;
  r.Kind = kind_;
  r.Title = Title;
  r.Filter = Filter;
  r.FilterIndex = FilterIndex;
  r.InitialDir = InitialDir;
  r.FileName = FileName;
  r.DefaultExt = DefaultExt;
  r.MultiSelect = MultiSelect;
  if (auto* save = dynamic_cast<TSaveDialog*>(this)) r.OverwritePrompt = save->OverwritePrompt;
  if (!DialogService().ChooseFile(r)) return false;
  FileName = r.FileName;
  FilterIndex = r.FilterIndex;
  Files = r.Files.empty() ? std::vector<std::string>{r.FileName} : r.Files;
  return true;
}

PMV21_PUBLISHED(TSaveDialog) { b.Property("OverwritePrompt", &TSaveDialog::OverwritePrompt); }

// The kind is set so the shared Execute asks for a save chooser.
TSaveDialog::TSaveDialog(TComponent* owner) : TOpenDialog(owner) { kind_ = TFileRequest::fkSave; }

bool TSaveDialog::Execute() { return TOpenDialog::Execute(); }
