#include "framework/RadicalCF.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "framework/RadicalCD.h"
#include "platform/core/Published.h"
#include "platform/data/DB.h"
#include "platform/net/SocketConnection.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "text/LibStrs.h"

PMV21_PUBLISHED(TfrmRadical) {
  b.Property("Broker", [](TfrmRadical* f) { return f->Broker; }, nullptr);
  b.Property("VersionText", &TfrmRadical::VersionText);
  b.Property("ParamText", &TfrmRadical::ParamText);
  b.Property("RunMode", [](TfrmRadical* f) { return static_cast<int>(f->RunMode); }, nullptr);
  b.Property("ResultCode", &TfrmRadical::ResultCode);
}

// ---- Where the code runs ---------------------------------------------------------

namespace {

std::string RealPath(const char* path) {
  if (path == nullptr) return {};
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) != nullptr ? std::string(buffer) : std::string(path);
}

std::string ExecutablePath() { return RealPath("/proc/self/exe"); }

int AnchorForDladdr = 0;

Variant Element(const Variant& array, int index) {
  if (!array.IsArray() || array.DimCount() != 1) return Variant();
  const int i = array.LowBound(1) + index;
  return i <= array.HighBound(1) ? array.At(i) : Variant();
}

int ElementCount(const Variant& array) {
  if (!array.IsArray() || array.DimCount() != 1) return 0;
  return array.HighBound(1) - array.LowBound(1) + 1;
}

bool IsGrid(const TControl* control) {
  return control != nullptr && (control->InheritsFrom("TCustomGrid") || control->InheritsFrom("TCustomDBGrid"));
}

// The control is a grid or sits directly in one (its in-place editor).
bool InGrid(const TControl* control) {
  return control != nullptr && (IsGrid(control) || IsGrid(control->Parent()));
}

bool IsEditControl(const TControl* control) { return dynamic_cast<const TCustomEdit*>(control) != nullptr; }

}  // namespace

namespace {
std::string& ModuleFileNameForTesting() {
  static std::string name;
  return name;
}
}  // namespace

void SetModuleFileNameForTesting(const std::string& fileName) { ModuleFileNameForTesting() = fileName; }

bool IsLibraryFileName(const std::string& fileName) {
  const std::string name = ExtractFileName(fileName);
  const std::string ext = ExtractFileExt(name);
  return SameText(ext, ".so") || SameText(ext, ".dll") || name.find(".so.") != std::string::npos;
}

std::string CurrentModuleFileName() {
  if (!ModuleFileNameForTesting().empty()) return ModuleFileNameForTesting();
  Dl_info info{};
  if (::dladdr(&AnchorForDladdr, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0')
    return RealPath(info.dli_fname);
  return ExecutablePath();
}

bool RunningInLibrary() { return IsLibraryFileName(CurrentModuleFileName()); }

// ---- Creation and destruction ------------------------------------------------------

TfrmRadical::TfrmRadical(TComponent* owner) : TKXForm(owner) {
  SetName("frmRadical");
  SetCaption("frmRadical");
  SetBounds(Left(), Top(), 334, 152);
  Font()->SetName("宋体");
  Font()->SetHeight(-13);
  Font()->SetCharset(ANSI_CHARSET);
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
  OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) { FormKeyDown(sender, key, shift); };
  OnKeyPress = [this](TObject* sender, char32_t& key) { FormKeyPress(sender, key); };
  OnPaint = [this](TObject* sender) { FormPaint(sender); };
  OnResize = [this](TObject* sender) { FormResize(sender); };
}

TfrmRadical::~TfrmRadical() = default;

void TfrmRadical::FormCreate(TObject* sender) {
  TKXForm::FormCreate(sender);
  Broker = new TBrokers(this);
  Broker->SetName("Broker");
  languageOnShow_ = false;
  Rights.reset();
  for (int i = 0; i <= 14; ++i) Rights.set(i);
  for (int i = 22; i <= 59; ++i) Rights.set(i);
  AllowedCommands.reset();
  for (int i = 0; i <= 8; ++i) AllowedCommands.set(i);
  ParamText.clear();
  RunMode = 0;

  if (!IsHosted()) {
    // Started on its own, without a host: a host object of its own.
    try {
      Broker->HostObject = CreateOleObject("VardenWorkCenter.Manager");
      OleCall(Broker->HostObject, "Connect");
      CloseOnPaint = !InitializeProgram(Variant::ArrayOf(
          {Variant("KX"), Variant("PRTest65"), Variant("PRTest65"), Variant(0), Variant("")}));
    } catch (const EAbort&) {
      CloseOnPaint = true;
    } catch (const Exception& e) {
      Application->MessageBox(e.Message(), "Error!!", MB_OK | MB_ICONERROR);
      CloseOnPaint = true;
    }
  }

  Application->HintPause = 100;
  Application->HintHidePause = 500000;
  for (int i = 0; i < ComponentCount(); ++i)
    if (HasProperty(Components(i), "ImeName")) TrySetPropValue(Components(i), "ImeName", Variant(""));
  LookupState = 0;
}

void TfrmRadical::FormDestroy(TObject*) {}

void TfrmRadical::CreateDataModule() {
  TClass cls = DataModuleClass();
  if (cls == nullptr || !cls->InheritsFrom(TdmRadical::StaticClass())) return;
  TObject* object = cls->Create(this);
  DataModule = dynamic_cast<TdmRadical*>(object);
  if (DataModule != nullptr) DataModule->AfterConstruction();
}

TClass TfrmRadical::DataModuleClass() { return TDataModule::StaticClass(); }

// ---- Hosting and identity --------------------------------------------------------------

bool TfrmRadical::IsHosted() {
  if (!ModuleFileName.empty()) return IsLibraryFileName(ModuleFileName);
  // Whether the module is a library loaded by a host decides, not the path
  // of the executable that loaded it.
  if (RunningInLibrary()) return true;
  ModuleFileName = ExtractFileName(ExecutablePath());
  return false;
}

void TfrmRadical::GetProgramID(std::string& programId) {
  programId.clear();
  if (ModuleFileName.empty()) return;
  const std::string name = ExtractFileName(ModuleFileName);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return;
  size_t i = dot;  // characters before the dot
  while (i > 0 && !std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  programId = UpperCase(name.substr(0, i));
}

// ---- Initialisation ------------------------------------------------------------------

bool TfrmRadical::InitializeProgram(const Variant& openParams) {
  Hide();
  if (IsHosted()) {
    if (ElementCount(openParams) < 5) {
      // Nothing of a short parameter array is read: the window says so and
      // closes.
      Broker->ShowMessageCode("E", "000038", {Variant("")});
      Application->PostMessage(Handle(), WM_CLOSE);
      return false;
    }
    ExtraHostParam = Element(openParams, 4);
  } else {
    ExtraHostParam = Variant::CreateArray(0, 0, 0, 0);
  }

  SetupWindow();
  Broker->UserID = VarToStr(Element(openParams, 0));
  Broker->CompanyID = VarToStr(Element(openParams, 1));
  Broker->DatabaseName = VarToStr(Element(openParams, 2));
  std::string programId;
  GetProgramID(programId);
  Broker->ProgramID = UpperCase(programId);
  Broker->ConnectServices();
  Broker->LoadSysParams();
  LoadRights();

  ConvertOnce();
  ApplyLanguage(this, true);
  KxConverter->SetFontForMode(InterfaceMode(), Screen->IconFont());
  KxConverter->SetFontForMode(InterfaceMode(), Screen->HintFont());
  KxConverter->SetFontForMode(InterfaceMode(), Screen->MenuFont());
  Application->ShowHint = !Application->ShowHint;
  Application->ShowHint = !Application->ShowHint;

  if (DataModule != nullptr) {
    DataModule->PrepareDisplayTexts();
    ApplyLanguageOwn(DataModule, true);
  }

  SetCaption(Broker->ProgramName() + "[" + Broker->GetSysParam("VXT002") + "]");
  AfterInitialize();
  const Variant handle = Element(openParams, 3);
  HostWindow = handle.IsEmpty() || handle.IsNull() ? 0 : handle.AsInt64();
  const std::string printProgram = Trim(Broker->PrintProgram());
  if (!printProgram.empty()) PrintProgram = printProgram;
  return true;
}

void TfrmRadical::SetupWindow() {
  TCorvaneIniC settings;
  ProfilePath = settings.ProfilePath;
}

void TfrmRadical::LoadRights() {
  Sys001Value = StrToIntDef(Broker->GetSysParam("SYS001"), 1);
  Sys002Text = Broker->GetSysParam("SYS002");
  if (DataModule == nullptr) return;
  DataModule->Broker = Broker;

  // A connection the server refuses leaves the window without rights. No
  // server, or one that cannot be reached, is an error of the window's
  // initialisation: the user is told why once, and it goes on to the host.
  bool connected = false;
  try {
    connected = DataModule->ConnectServer();
  } catch (const EAbort&) {
    throw;
  } catch (const ENoAppServer&) {
    Rights.reset();  // the data module has told the user
    throw;
  } catch (const std::exception& e) {
    Rights.reset();
    Broker->ShowMessageCode("E", "000032", {Variant(std::string(e.what()))});
    throw;
  }
  if (!connected) {
    // The data module has told the user that the server refused.
    Rights.reset();
    return;
  }
  Broker->UserGroup = Broker->ServerData.Values("USER_GROUP");
  BuildRights(Broker->ServerData.Values("POWER_DATA"), Broker->ServerData.Values("GROUP_LIST"),
              Broker->ServerData.Values("EX_POWER"));
  DataModule->Sys001Value = Sys001Value;
  DataModule->Sys002Text = Sys002Text;
  if (DataModule->ServerObject.IsObject())
    SQLType = static_cast<uint8_t>(OleCall(DataModule->ServerObject, "WhatIs", {Variant("SQLTYPE")}).AsInteger() & 0xFF);
}

void TfrmRadical::BuildRights(const std::string& powerData, const std::string& groupList,
                              const std::string& exPower) {
  Rights.reset();
  for (int i = 15; i <= 29; ++i) Rights.set(i);
  GroupList = groupList;
  ExPower = exPower;
  if (powerData.empty()) {
    Broker->ShowMessageCode("E", "000004", {Variant("")});
    return;
  }
  const std::vector<std::string> f = SplitString(powerData, ',');
  auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  // Character at a position (from 1) of a field, or none.
  auto at = [](const std::string& text, size_t position) { return position <= text.size() ? text[position - 1] : '\0'; };
  Rights.reset();
  for (int i = 0; i <= 14; ++i) Rights.set(i);
  if (field(1) == "Y" || field(1) == "y") Rights.set(30);
  if (field(2) == "Y" || field(2) == "y") Rights.set(31);
  Rights.set(37);
  const std::string f3 = field(3);
  const struct {
    size_t position;
    char character;
    int element;
  } f3Rights[] = {{2, 'Y', 38}, {3, 'Y', 39}, {4, 'Y', 40}, {5, 'Y', 41}, {6, 'Y', 42}, {7, 'Y', 32}, {7, 'R', 34},
                  {8, 'Y', 33}, {8, 'R', 35}, {9, 'Y', 36}, {10, 'Y', 43}, {11, 'Y', 44}, {12, 'Y', 45}};
  for (const auto& r : f3Rights)
    if (at(f3, r.position) == r.character) Rights.set(r.element);
  for (size_t p = 1; p <= 7; ++p) {
    if (at(field(4), p) == 'Y') Rights.set(45 + p);
    if (at(field(5), p) == 'Y') Rights.set(52 + p);
  }
}

// ---- Virtual hooks of this level --------------------------------------------------------

namespace {
void FocusUnlessInGrid(TWinControl* control) {
  if (control != nullptr && !InGrid(control) && control->CanFocus()) control->SetFocus();
}
}  // namespace

void TfrmRadical::KeyF2(uint16_t&, TWinControl* control) { FocusUnlessInGrid(control); }
void TfrmRadical::KeyF3(uint16_t&, TWinControl* control) { FocusUnlessInGrid(control); }
void TfrmRadical::KeyF4(uint16_t&, TWinControl* control) { FocusUnlessInGrid(control); }
void TfrmRadical::KeyF11(uint16_t&, TWinControl* control) { FocusUnlessInGrid(control); }
void TfrmRadical::AfterShow() {}
void TfrmRadical::SpareHook() {}
void TfrmRadical::AfterInitialize() {}
void TfrmRadical::LoadRequiredFields() {}
void TfrmRadical::SetupUserFields() {}
void TfrmRadical::UpdateCommands() {}
void TfrmRadical::AfterMessage() {}

int TfrmRadical::ExecProgram(const std::string& programId, const std::string& paramText) {
  Variant output;
  return Broker->StartProgram(programId, Variant(paramText), true, output,
                              Variant::ArrayOf({Variant(0), Variant(0), Variant()}));
}

void TfrmRadical::GetProgramName(const std::string& programId, std::string& name) {
  Broker->QueryProgramName(programId, name);
}

// ---- Form events -------------------------------------------------------------------------

void TfrmRadical::FormShow(TObject* sender) {
  TKXForm::FormShow(sender);
  if (WindowState() == wsMinimized) SetWindowState(wsNormal);
  AfterShow();
  BringFormToFront();
}

void TfrmRadical::FormPaint(TObject*) {
  if (CloseOnPaint) Close();
}

// The host's window is a window of another toolkit: nothing to redraw here.
void TfrmRadical::FormResize(TObject*) {}

void TfrmRadical::FormClose(TObject*, TCloseAction&) {
  if (DataModule == nullptr) return;
  if (DataModule->MIDAS != nullptr && DataModule->MIDAS->Connected()) DataModule->MIDAS->SetConnected(false);
  if (DataModule->scLookUpData != nullptr && DataModule->scLookUpData->Connected())
    DataModule->scLookUpData->SetConnected(false);
}

void TfrmRadical::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  switch (key) {
    case VK_F1:
      ShowHelp();
      return;
    case VK_F2:
      LookupState = 0;
      KeyF2(key, ActiveControl());
      return;
    case VK_F3:
      KeyF3(key, ActiveControl());
      return;
    case VK_F4:
      KeyF4(key, ActiveControl());
      return;
    case VK_F11:
      KeyF11(key, ActiveControl());
      return;
    default:
      break;
  }
  if (key == 'V' && shift == TShiftState{ssAlt, ssCtrl}) ShellExecute(ModuleFileName, "properties");
}

void TfrmRadical::FormKeyPress(TObject*, char32_t& key) {
  if (key != 13) return;
  if (InGrid(ActiveControl())) return;
  key = 0;
  Perform(WM_NEXTDLGCTL, 0, 0);
}

// ---- Help -----------------------------------------------------------------------------------

void TfrmRadical::ShowHelp() {
  const std::string id = Broker->ProgramID;
  if (id.size() < 4) return;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(id[3])));
  std::string n;
  switch (c) {
    case 'I':
    case 'Q': n = "1"; break;
    case 'A': n = "6"; break;
    case 'M': n = "8"; break;
    default: return;
  }
  n += c == 'I' ? "1" : "4";
  n += id.substr(id.size() - 2);
  std::string context;
  GetHelpContext(n, context);
  if (Broker->HostObject.IsObject())
    OleCall(Broker->HostObject, "CallHelp", {Variant::ArrayOf({Variant(id.substr(0, 3)), Variant(context)})});
}

void TfrmRadical::GetHelpContext(const std::string& prefix, std::string& context) {
  context = prefix + "0000";
  TWinControl* control = ActiveControl();
  if (!Active() || control == nullptr) return;
  if (control->HelpContext != 0) {
    context = std::to_string(control->HelpContext);
    return;
  }
  auto fieldPart = [&](const std::string& fieldName, const char* kind) {
    if (fieldName.size() >= 5 && std::isdigit(static_cast<unsigned char>(fieldName[2])))
      context = prefix + kind + fieldName.substr(2, 3);
  };
  if (InGrid(control)) {
    TControl* grid = IsGrid(control) ? control : control->Parent();
    Variant field;
    if (TryGetPropValue(grid, "SelectedFieldName", field)) fieldPart(VarToStr(field), "2");
    return;
  }
  Variant dataField;
  if (!TryGetPropValue(control, "DataField", dataField)) return;
  auto* source = dynamic_cast<TDataSource*>(GetObjectProp(control, "DataSource"));
  if (source == nullptr || source->DataSet() == nullptr || !SameText(source->DataSet()->Name(), "cdsMain")) return;
  fieldPart(VarToStr(dataField), "1");
}

// ---- Lookups ----------------------------------------------------------------------------------

void TfrmRadical::LookupField(TField* field, const std::string& table, const std::string& code, const Variant& param) {
  LookupFields(field, "", table, code, param, false, false);
}

void TfrmRadical::LookupFields(TField* field, std::string fieldList, const std::string& table,
                               const std::string& code, const Variant& param, bool flagA, bool flagB) {
  try {
    if (fieldList.empty()) fieldList = field->FieldName();
    TCustomEdit* edit = nullptr;
    std::string search;
    if (Active() && IsEditControl(ActiveControl())) {
      edit = dynamic_cast<TCustomEdit*>(ActiveControl());
      search = edit->Text();
      if (dynamic_cast<TFloatField*>(field) != nullptr) search = ReplaceText(search, ",", "", false);
    } else {
      search = field->AsString();
    }
    Variant answer;
    Broker->LookupData(table, code, param, search, flagA, flagB, Handle(), "", "", "", answer);
    if (!answer.IsArray() || ElementCount(answer) == 0) return;

    const std::vector<std::string> names = SplitString(fieldList, ',');
    TDataSet* dataSet = field->DataSet();
    const int rows = ElementCount(answer);
    for (int r = 0; r < rows; ++r) {
      const Variant row = Element(answer, r);
      for (size_t j = 0; j < names.size(); ++j) {
        const std::string text = VarToStr(Element(row, static_cast<int>(j)));
        TField* target = dataSet != nullptr ? dataSet->FindField(Trim(names[j])) : nullptr;
        if (target == nullptr) continue;
        if (edit != nullptr) {
          edit->SetText(text);
          edit->SelectAll();
          edit = nullptr;
        }
        target->SetAsString(text);
      }
      if (rows > 1 && dataSet != nullptr) {
        dataSet->Post();
        dataSet->Append();
      }
    }
  } catch (const Exception& e) {
    WriteAlertLog(Broker->ProgramID.empty() ? "Framework" : Broker->ProgramID,
                  std::string("Class RadicalCF-461 ") + e.Message(), "D");
    throw;
  }
}

Variant TfrmRadical::GetBaseClassParam(TWinControl* child) {
  LookupState = 1;
  LookupOpenParam = Variant();
  uint16_t key = VK_F2;
  try {
    KeyF2(key, child);
  } catch (...) {
    LookupState = 0;
    throw;
  }
  // What the lookup combo box needs to open its own lookup.
  Variant result = Variant::ArrayOf({LookupOpenParam, Variant(Sys001Value), Variant(Sys002Text),
                                     Variant(HasRight(32) || HasRight(34)), Variant(HasRight(33) || HasRight(35)),
                                     Variant(FastInput), Variant(Caption()), Variant(UICodePage())});
  LookupState = 0;
  return result;
}

void TfrmRadical::SetReturn(TWinControl* child, const Variant& value) {
  LookupState = 2;
  LookupReturnValue = value;
  uint16_t key = VK_F2;
  try {
    KeyF2(key, child);
  } catch (...) {
    LookupState = 0;
    throw;
  }
  LookupState = 0;
}

// ---- Helpers for descendants ----------------------------------------------------------------------

void TfrmRadical::RebindDataSources(TComponent* dataSource) {
  if (dataSource == nullptr) return;
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    if (!HasProperty(component, "DataSource")) continue;
    TObject* current = GetObjectProp(component, "DataSource");
    auto* currentComponent = dynamic_cast<TComponent*>(current);
    if (currentComponent != nullptr && SameText(currentComponent->Name(), dataSource->Name()))
      SetObjectProp(component, "DataSource", dataSource);
  }
}

void TfrmRadical::ArrangeToolButtons(TToolBar* toolBar) {
  if (toolBar == nullptr) return;
  int left = 0;
  for (int i = 0; i < toolBar->ButtonCount(); ++i) {
    TToolButton* button = toolBar->Buttons(i);
    if (!button->Visible()) continue;
    button->SetLeft(left);
    left += button->Width();
  }
}

void TfrmRadical::ConvertValue(uint8_t mode, const Variant& value, Variant& output) {
  KxConverter->ConvertValue(mode, value, output);
}

Variant TfrmRadical::FromDatabase(const Variant& value) {
  Variant output;
  KxConverter->FromDatabase(value, output);
  return output;
}

Variant TfrmRadical::ToDisplay(const Variant& value) {
  Variant output;
  KxConverter->ToDisplay(value, output);
  return output;
}

Variant TfrmRadical::FromDisplay(const Variant& value) {
  Variant output;
  KxConverter->FromDisplay(value, output);
  return output;
}

// ---- Messages and dialogs --------------------------------------------------------------------

TWinControl* TfrmRadical::ControlOfParam(intptr_t param) {
  return dynamic_cast<TWinControl*>(ParamToControl(param));
}

void TfrmRadical::WndProc(TMessage& message) {
  uint16_t key = 0;
  switch (message.Msg) {
    case WM_KEYF2:
      LookupState = 0;
      key = VK_F2;
      KeyF2(key, ControlOfParam(message.LParam));
      return;
    case WM_KEYF3:
      key = VK_F3;
      KeyF3(key, ControlOfParam(message.LParam));
      return;
    case WM_KEYF4:
      key = VK_F4;
      KeyF4(key, ControlOfParam(message.LParam));
      return;
    case WM_KEYF11:
      key = VK_F11;
      KeyF11(key, ControlOfParam(message.LParam));
      return;
    default:
      TKXForm::WndProc(message);
  }
}
