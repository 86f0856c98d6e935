#pragma once
// The dialog service: every modal interaction (message dialogs, modal forms,
// file choosers, opening a file with the desktop) goes through the one
// installed service. The Qt widgetset installs a service that shows real
// dialogs; tests install TScriptedDialogService (ScriptedDialogs.h). Without
// any service every dialog raises EUnexpectedDialog.

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Forms.h"

PMV21_ENUM(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom);
PMV21_ENUM(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll,
           mbNoToAll, mbYesToAll, mbHelp);
PMV21_SET(TMsgDlgButtons, TMsgDlgBtn);

constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// Flags of MessageBox.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
// Answers of MessageBox (the same numbers as the modal results).
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// A message dialog as the caller asks for it.
struct TMessageRequest {
  std::string Text;
  std::string Caption;  // empty: the caption of the dialog type
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons{mbOK};
  int DefaultButton = -1;  // a TMsgDlgBtn; -1: OK, else Yes, else Retry
  std::vector<std::pair<TMsgDlgBtn, std::string>> ButtonCaptions;  // replaced captions
  std::string FontName;  // empty: the screen's message font
  int FontSize = 0;
  int FontCharset = -1;  // the font's character set; -1: unchanged
  int HelpContext = 0;
  // The program's message code the dialog shows ("E;000038"), when it has
  // one: services that log or script dialogs tell messages apart by it.
  std::string MessageCode;
};

// The caption of a button (a replaced one when the request has it).
std::string ButtonCaption(const TMessageRequest& request, TMsgDlgBtn button);
// The default and the cancel button of a request (-1 when none).
int DefaultButtonOf(const TMessageRequest& request);
int CancelButtonOf(const TMessageRequest& request);
TModalResult ModalResultOf(TMsgDlgBtn button);
// "Warning", "Error", "Information", "Confirm" or the application title.
std::string DialogTypeCaption(TMsgDlgType type);

struct TFileRequest {
  enum TKind { fkOpen, fkSave, fkFolder };
  TKind Kind = fkOpen;
  std::string Title;
  std::string Filter;  // "Spreadsheets (*.xls)|*.xls|All files (*.*)|*.*"
  int FilterIndex = 1;
  std::string InitialDir;
  std::string FileName;  // in: proposed name; out: the chosen file
  std::string DefaultExt;
  bool MultiSelect = false;
  bool OverwritePrompt = false;
  std::vector<std::string> Files;  // out: every chosen file
};

class TDialogService {
 public:
  virtual ~TDialogService();
  virtual TModalResult MessageDialog(const TMessageRequest& request) = 0;
  // Runs a shown modal form until its ModalResult is set and CloseModal
  // agrees; answers the modal result.
  virtual TModalResult RunModal(TCustomForm* form) = 0;
  // false: the user cancelled.
  virtual bool ChooseFile(TFileRequest& request) = 0;
  // Opens a file or address with the desktop ("open"), or shows a file's
  // properties ("properties"); false when that failed.
  virtual bool ShellExecute(const std::string& target, const std::string& verb) = 0;
};

PMV21_DECLARE_EXCEPTION(EUnexpectedDialog, Exception);

// The installed service (a refusing one when none is installed).
TDialogService& DialogService();
// Installs a service (nullptr: none); answers the one installed before.
TDialogService* SetDialogService(TDialogService* service);

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);
TModalResult MessageDlg(const TMessageRequest& request);
void ShowMessage(const std::string& text);
// MB_* flags to a request and back to an ID* answer.
TMessageRequest MessageBoxRequest(const std::string& text, const std::string& caption,
                                  unsigned flags);
bool ShellExecute(const std::string& target, const std::string& verb = "open");

// File chooser components.
class TOpenDialog : public TComponent {
  PMV21_CLASS(TOpenDialog, TComponent)
 public:
  explicit TOpenDialog(TComponent* owner);
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
  bool MultiSelect = false;
  std::vector<std::string> Files;
  // Shows the chooser; true with FileName (and Files) set when chosen.
  virtual bool Execute();

 protected:
  TFileRequest::TKind kind_ = TFileRequest::fkOpen;
};

class TSaveDialog : public TOpenDialog {
  PMV21_CLASS(TSaveDialog, TOpenDialog)
 public:
  explicit TSaveDialog(TComponent* owner);
  bool OverwritePrompt = true;
  bool Execute() override;
};
