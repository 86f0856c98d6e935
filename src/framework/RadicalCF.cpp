/*
 * Builds the program window that each program derives from: it decides whether it runs as a
 * library inside a host or on its own, reads the open parameters into the broker, connects its
 * data module and turns the server's power data into the rights bit set. FormCreate runs first;
 * standing alone it makes its own host object and calls InitializeProgram, which sets the broker's
 * user, company, database and program ID before LoadRights connects the data module. The F2, F3,
 * F4 and F11 keys, and the matching window messages, go to virtual Key hooks. lookupState_ tells a
 * KeyF2 override whether the key was pressed (0), lookup parameters are asked for (1) or a lookup
 * result is handed in (2). Lookups, help contexts and data conversions go through the broker and
 * KxConverter.
 */
#include "framework/RadicalCF.h"

#include "framework/RadicalCD.h"
#include "platform/core/Published.h"
#include "platform/data/DB.h"
#include "platform/net/SocketConnection.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variant/Automation.h"
#include "text/LibStrs.h"

// Makes these members reachable by name; Broker and RunMode get no setter, so they can only be
// read that way, and RunMode is published as an int.
PMV21_PUBLISHED(TfrmRadical) {
  b.Property("Broker", &TfrmRadical::Broker, nullptr);
  b.Property("VersionText", &TfrmRadical::VersionText, &TfrmRadical::SetVersionText);
  b.Property("ParamText", &TfrmRadical::ParamText, &TfrmRadical::SetParamText);
  b.Property("RunMode", [](TfrmRadical* f) { return static_cast<int>(f->RunMode()); }, nullptr);
  b.Property("ResultCode", &TfrmRadical::ResultCode, &TfrmRadical::SetResultCode);
}

// ---- Where the code runs ---------------------------------------------------------

namespace {

// Decided by class name, so plain grids, data-aware grids and descendants of either all count.
bool IsGrid(const TControl* control) {
  return control != nullptr && (control->InheritsFrom("TCustomGrid") || control->InheritsFrom("TCustomDBGrid"));
}

// The control is a grid or sits directly in one (its in-place editor).
bool InGrid(const TControl* control) {
  // Only one level up is checked: a control nested deeper inside a grid does not count.
  return control != nullptr && (IsGrid(control) || IsGrid(control->Parent()));
}

bool IsEditControl(const TControl* control) { return dynamic_cast<const TCustomEdit*>(control) != nullptr; }

}  // namespace

namespace {
// Empty means no override, and CurrentModuleFileName then asks the loader.
std::string& ModuleFileNameForTesting() {
  static std::string name;
  return name;
}
}  // namespace

void SetModuleFileNameForTesting(const std::string& fileName) { ModuleFileNameForTesting() = fileName; }

// Judged by the file name only: "x.dll", "libx.so" and a versioned "libx.so.1" count, "x.exe" does
// not; the extension is compared ignoring case.
bool IsLibraryFileName(const std::string& fileName) {
  const std::string name = ExtractFileName(fileName);
  const std::string ext = ExtractFileExt(name);
  return SameText(ext, ".so") || SameText(ext, ".dll") || name.find(".so.") != std::string::npos;
}

std::string CurrentModuleFileName() {
  if (!ModuleFileNameForTesting().empty()) return ModuleFileNameForTesting();
  return LoadedModuleFileName();
}

// IsHosted takes a library module as one loaded by a host.
bool RunningInLibrary() { return IsLibraryFileName(CurrentModuleFileName()); }

// ---- Creation and destruction ------------------------------------------------------

TfrmRadical::TfrmRadical(TComponent* owner) : TKXForm(owner) {
  SetName("frmRadical");
  SetCaption("frmRadical");
  // Only the width and height are set; the position stays as it is.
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
  // The broker is made before InitializeProgram, which every later step relies on.
  broker_ = NewComponent<TBrokers>(this, "Broker");
  languageOnShow_ = false;
  rights_.reset();
  // Default bits 0..14 and 22..59 and commands 0..8; LoadRights later clears the rights or has
  // BuildRights rebuild them.
  for (int i = 0; i <= 14; ++i) rights_.set(i);
  for (int i = 22; i <= 59; ++i) rights_.set(i);
  allowedCommands_.reset();
  for (int i = 0; i <= 8; ++i) allowedCommands_.set(i);
  paramText_.clear();
  runMode_ = 0;

  if (!IsHosted()) {
    // Started on its own, without a host: a host object of its own.
    try {
      // InitializeProgram gets a fixed five-element open array. A false answer, an EAbort
      // (silently) or any other error (shown in a message box) sets closeOnPaint_, so the window
      // closes itself on its first paint rather than during creation.
      broker_->SetHostObject(CreateOleObject("VardenWorkCenter.Manager"));
      OleCall(broker_->HostObject(), "Connect");
      closeOnPaint_ = !InitializeProgram(Variant::ArrayOf(
          {Variant("KX"), Variant("PRTest65"), Variant("PRTest65"), Variant(0), Variant("")}));
    } catch (const EAbort&) {
      closeOnPaint_ = true;
    } catch (const Exception& e) {
      Application->MessageBox(e.Message(), "Error!!", MB_OK | MB_ICONERROR);
      closeOnPaint_ = true;
    }
  }

  // Hints appear after 100 ms and stay up for 500 seconds.
  Application->HintPause = 100;
  Application->HintHidePause = 500000;
  // Clears ImeName on each owned component that has that property.
  for (int i = 0; i < ComponentCount(); ++i)
    if (HasProperty(Components(i), "ImeName")) TrySetPropValue(Components(i), "ImeName", Variant(""));
  lookupState_ = 0;
}

void TfrmRadical::FormDestroy(TObject*) {}

void TfrmRadical::CreateDataModule() {
  TClass cls = DataModuleClass();
  // This level's DataModuleClass returns TDataModule itself, which is no TdmRadical, so nothing is
  // created until a descendant returns its own data module class. The window owns the module.
  if (cls == nullptr || !cls->InheritsFrom(TdmRadical::StaticClass())) return;
  TObject* object = cls->Create(this);
  dataModule_ = dynamic_cast<TdmRadical*>(object);
  if (dataModule_ != nullptr) dataModule_->AfterConstruction();
}

TClass TfrmRadical::DataModuleClass() { return TDataModule::StaticClass(); }

// ---- Hosting and identity --------------------------------------------------------------

bool TfrmRadical::IsHosted() {
  // Once moduleFileName_ is set, its extension decides. Only the stand-alone case caches a name
  // (the executable's); while hosted it stays empty and the library check runs on every call.
  if (!moduleFileName_.empty()) return IsLibraryFileName(moduleFileName_);
  // Whether the module is a library loaded by a host decides, not the path
  // of the executable that loaded it.
  if (RunningInLibrary()) return true;
  moduleFileName_ = ExtractFileName(ExecutableFileName());
  return false;
}

void TfrmRadical::GetProgramID(std::string& programId) {
  programId.clear();
  if (moduleFileName_.empty()) return;
  const std::string name = ExtractFileName(moduleFileName_);
  // Keeps the name up to its last digit before the first dot, upper-cased: "abcq123.dll" gives
  // "ABCQ123" and "abcq12x.dll" gives "ABCQ12". No digit before the dot, no dot or no module name
  // gives an empty ID.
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
    if (VarElementCount(openParams) < 5) {
      // Nothing of a short parameter array is read: the window says so and
      // closes.
      broker_->ShowMessageCode("E", "000038", {Variant("")});
      Application->PostMessage(Handle(), WM_CLOSE);
      return false;
    }
    // Element 4 is kept as given; standing alone a newly created array takes its place.
    extraHostParam_ = VarElement(openParams, 4);
  } else {
    extraHostParam_ = Variant::CreateArray(0, 0, 0, 0);
  }

  SetupWindow();
  // Elements 0 to 2 are user, company and database. LoadSysParams must run before LoadRights,
  // which reads SYS001 and SYS002 and connects the data module.
  broker_->SetUserID(VarToStr(VarElement(openParams, 0)));
  broker_->SetCompanyID(VarToStr(VarElement(openParams, 1)));
  broker_->SetDatabaseName(VarToStr(VarElement(openParams, 2)));
  std::string programId;
  GetProgramID(programId);
  broker_->SetProgramID(UpperCase(programId));
  broker_->ConnectServices();
  broker_->LoadSysParams();
  LoadRights();

  ConvertOnce();
  ApplyLanguage(this, true);
  KxConverter->SetFontForMode(InterfaceMode(), Screen->IconFont());
  KxConverter->SetFontForMode(InterfaceMode(), Screen->HintFont());
  KxConverter->SetFontForMode(InterfaceMode(), Screen->MenuFont());
  // The two inversions leave ShowHint as it was; they only run its setter again after the screen
  // fonts changed.
  Application->ShowHint = !Application->ShowHint;
  Application->ShowHint = !Application->ShowHint;

  // The data module's texts are converted only after the window's language is applied; without a
  // data module this step is skipped.
  if (dataModule_ != nullptr) {
    dataModule_->PrepareDisplayTexts();
    ApplyLanguageOwn(dataModule_, true);
  }

  // The caption is the program name followed by system parameter VXT002 in brackets.
  SetCaption(broker_->ProgramName() + "[" + broker_->GetSysParam("VXT002") + "]");
  AfterInitialize();
  const Variant handle = VarElement(openParams, 3);
  // Element 3 is the host window handle; an empty or null element stores 0.
  hostWindow_ = handle.IsEmpty() || handle.IsNull() ? 0 : handle.AsInt64();
  const std::string printProgram = Trim(broker_->PrintProgram());
  // A blank print program leaves printProgram_ as it was.
  if (!printProgram.empty()) printProgram_ = printProgram;
  return true;
}

void TfrmRadical::SetupWindow() {
  TCorvaneIniC settings;
  profilePath_ = settings.ProfilePath;
}

void TfrmRadical::LoadRights() {
  // A SYS001 that is not an integer counts as order 1.
  sys001Value_ = StrToIntDef(broker_->GetSysParam("SYS001"), 1);
  sys002Text_ = broker_->GetSysParam("SYS002");
  if (dataModule_ == nullptr) return;
  // The broker must reach the data module before ConnectServer, which loads the server data into
  // it.
  dataModule_->SetBroker(broker_);

  // A connection the server refuses leaves the window without rights. No
  // server, or one that cannot be reached, is an error of the window's
  // initialisation: the user is told why once, and it goes on to the host.
  bool connected = false;
  try {
    connected = dataModule_->ConnectServer();
  } catch (const EAbort&) {
    // An EAbort passes through with the rights untouched.
    throw;
  } catch (const ENoAppServer&) {
    rights_.reset();  // the data module has told the user
    throw;
  } catch (const std::exception& e) {
    rights_.reset();
    broker_->ShowMessageCode("E", "000032", {Variant(std::string(e.what()))});
    throw;
  }
  if (!connected) {
    // The data module has told the user that the server refused.
    rights_.reset();
    return;
  }
  // Only an accepted connection gets here, so only then does the data module receive the date
  // order and separator; after a refusal it keeps its own.
  broker_->SetUserGroup(broker_->ServerData().Values("USER_GROUP"));
  BuildRights(broker_->ServerData().Values("POWER_DATA"), broker_->ServerData().Values("GROUP_LIST"),
              broker_->ServerData().Values("EX_POWER"));
  dataModule_->SetSys001Value(sys001Value_);
  dataModule_->SetSys002Text(sys002Text_);
  const Variant& server = dataModule_->ServerObject();
  if (server.IsObject())
    sqlType_ = static_cast<uint8_t>(OleCall(server, "WhatIs", {Variant("SQLTYPE")}).AsInteger() & 0xFF);
}

void TfrmRadical::BuildRights(const std::string& powerData, const std::string& groupList,
                              const std::string& exPower) {
  // Until the power data are read only bits 15..29 are set; an empty POWER_DATA shows "E" "000004"
  // and leaves them that way.
  rights_.reset();
  for (int i = 15; i <= 29; ++i) rights_.set(i);
  groupList_ = groupList;
  exPower_ = exPower;
  if (powerData.empty()) {
    broker_->ShowMessageCode("E", "000004", {Variant("")});
    return;
  }
  // POWER_DATA is split at commas; field 0 is not read, and a missing field reads as empty.
  const std::vector<std::string> f = SplitString(powerData, ',');
  auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  // Character at a position (from 1) of a field, or none.
  auto at = [](const std::string& text, size_t position) { return position <= text.size() ? text[position - 1] : '\0'; };
  rights_.reset();
  for (int i = 0; i <= 14; ++i) rights_.set(i);
  // Fields 1 and 2 set bits 30 and 31 on "Y" or "y"; bit 37 is set whatever the data say.
  if (field(1) == "Y" || field(1) == "y") rights_.set(30);
  if (field(2) == "Y" || field(2) == "y") rights_.set(31);
  rights_.set(37);
  const std::string f3 = field(3);
  const struct {
    size_t position;
    char character;
    int element;
  } f3Rights[] = {{2, 'Y', 38}, {3, 'Y', 39}, {4, 'Y', 40}, {5, 'Y', 41}, {6, 'Y', 42}, {7, 'Y', 32}, {7, 'R', 34},
                  {8, 'Y', 33}, {8, 'R', 35}, {9, 'Y', 36}, {10, 'Y', 43}, {11, 'Y', 44}, {12, 'Y', 45}};
  // Field 3 by position: "Y" at 2..6 sets 38..42 and at 10..12 sets 43..45. Position 7 sets 32 on
  // "Y" or 34 on "R", position 8 sets 33 or 35, position 9 sets 36. "xYNNNNRY" sets 38, 34 and 33.
  for (const auto& r : f3Rights)
    if (at(f3, r.position) == r.character) rights_.set(r.element);
  // A "Y" at position p (1..7) of field 4 sets bit 45 + p and of field 5 bit 52 + p, so field 4
  // fills 46..52 and field 5 fills 53..59.
  for (size_t p = 1; p <= 7; ++p) {
    if (at(field(4), p) == 'Y') rights_.set(45 + p);
    if (at(field(5), p) == 'Y') rights_.set(52 + p);
  }
}

// ---- Virtual hooks of this level --------------------------------------------------------

namespace {
// The default F-key action focuses the control, unless it is a grid or a grid's editor, where the
// focus is left alone.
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

// Starts another program with the parameter text and returns StartProgram's answer; its output is
// discarded.
int TfrmRadical::ExecProgram(const std::string& programId, const std::string& paramText) {
  Variant output;
  return broker_->StartProgram(programId, Variant(paramText), true, output,
                              Variant::ArrayOf({Variant(0), Variant(0), Variant()}));
}

void TfrmRadical::GetProgramName(const std::string& programId, std::string& name) {
  broker_->QueryProgramName(programId, name);
}

// ---- Form events -------------------------------------------------------------------------

void TfrmRadical::FormShow(TObject* sender) {
  TKXForm::FormShow(sender);
  // A minimised window is restored before AfterShow runs and the window is brought to the front.
  if (WindowState() == wsMinimized) SetWindowState(wsNormal);
  AfterShow();
  BringFormToFront();
}

void TfrmRadical::FormPaint(TObject*) {
  // Set when initialisation failed in FormCreate; the window closes once it exists and paints.
  if (closeOnPaint_) Close();
}

// The host's window is a window of another toolkit: nothing to redraw here.
void TfrmRadical::FormResize(TObject*) {}

void TfrmRadical::FormClose(TObject*, TCloseAction&) {
  if (dataModule_ == nullptr) return;
  // Both server connections are dropped when the window closes; the data module itself is kept.
  for (TSocketConnection* connection : {dataModule_->MIDAS(), dataModule_->scLookUpData()})
    if (connection != nullptr && connection->Connected()) connection->SetConnected(false);
}

void TfrmRadical::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  switch (key) {
    case VK_F1:
      ShowHelp();
      return;
    case VK_F2:
      // A pressed F2 is a plain request, so any lookup state left from the combo box is cleared.
      lookupState_ = 0;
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
  // Ctrl+Alt+V, with no other shift key, opens the file properties of the module name cached by
  // IsHosted.
  if (key == 'V' && shift == TShiftState{ssAlt, ssCtrl}) ShellExecute(moduleFileName_, "properties");
}

void TfrmRadical::FormKeyPress(TObject*, char32_t& key) {
  // Enter (13) is swallowed and moves to the next control as Tab does; inside a grid it is left to
  // the grid.
  if (key != 13) return;
  if (InGrid(ActiveControl())) return;
  key = 0;
  Perform(WM_NEXTDLGCTL, 0, 0);
}

// ---- Help -----------------------------------------------------------------------------------

void TfrmRadical::ShowHelp() {
  const std::string id = broker_->ProgramID();
  if (id.size() < 4) return;
  // The fourth character picks the prefix: "I" and "Q" give 1, "A" 6, "M" 8, any other shows no
  // help. Then 1 follows for "I" or 4 otherwise, and then the ID's last two characters: "ABCI05"
  // gives "1105" and "ABCM07" gives "8407".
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
  // Help goes through the host object with the ID's first three characters and the context;
  // without a host object nothing is shown.
  if (broker_->HostObject().IsObject())
    OleCall(broker_->HostObject(), "CallHelp", {Variant::ArrayOf({Variant(id.substr(0, 3)), Variant(context)})});
}

void TfrmRadical::GetHelpContext(const std::string& prefix, std::string& context) {
  // The context defaults to the prefix and "0000", and a nonzero HelpContext of the control wins.
  // Otherwise a field name of five or more characters whose third is a digit gives prefix, kind
  // and its characters 3 to 5: grid field "AB123X" under "1105" gives "11052123".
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
  // Outside grids, only controls bound to the dataset named cdsMain count, with kind 1.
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
    // With no list only the field itself is filled.
    if (fieldList.empty()) fieldList = field->FieldName();
    TCustomEdit* edit = nullptr;
    std::string search;
    // The search text is what the active edit control holds, or else the field's value; for a
    // float field commas are removed, so "1,234.5" is searched as "1234.5".
    if (Active() && IsEditControl(ActiveControl())) {
      edit = dynamic_cast<TCustomEdit*>(ActiveControl());
      search = edit->Text();
      if (dynamic_cast<TFloatField*>(field) != nullptr) search = ReplaceText(search, ",", "", false);
    } else {
      search = field->AsString();
    }
    Variant answer;
    broker_->LookupData(table, code, param, search, flagA, flagB, Handle(), "", "", "", answer);
    // Nothing chosen, or an answer that is no array, changes nothing.
    if (!answer.IsArray() || VarElementCount(answer) == 0) return;

    const std::vector<std::string> names = SplitString(fieldList, ',');
    TDataSet* dataSet = field->DataSet();
    const int rows = VarElementCount(answer);
    for (int r = 0; r < rows; ++r) {
      const Variant row = VarElement(answer, r);
      // Column j of a row goes to the j-th listed field, and names the dataset lacks are skipped.
      // The edit control receives only the first value written, selected.
      for (size_t j = 0; j < names.size(); ++j) {
        const std::string text = VarToStr(VarElement(row, static_cast<int>(j)));
        TField* target = dataSet != nullptr ? dataSet->FindField(Trim(names[j])) : nullptr;
        if (target == nullptr) continue;
        if (edit != nullptr) {
          edit->SetText(text);
          edit->SelectAll();
          edit = nullptr;
        }
        target->SetAsString(text);
      }
      // With several rows each row is posted and a record appended after it: three rows post three
      // records and leave a fourth appended.
      if (rows > 1 && dataSet != nullptr) {
        dataSet->Post();
        dataSet->Append();
      }
    }
  } catch (const Exception& e) {
    // Errors are logged under the program ID, or "Framework" while it is empty, and raised again.
    WriteAlertLog(broker_->ProgramID().empty() ? "Framework" : broker_->ProgramID(),
                  std::string("Class RadicalCF-461 ") + e.Message(), "D");
    throw;
  }
}

Variant TfrmRadical::GetBaseClassParam(TWinControl* child) {
  // State 1 lets a KeyF2 override see that only the lookup's open parameter is wanted, to be left
  // in lookupOpenParam_ for element 0 of the answer. The state returns to 0 on both the normal and
  // the exception path.
  lookupState_ = 1;
  lookupOpenParam_ = Variant();
  uint16_t key = VK_F2;
  try {
    KeyF2(key, child);
  } catch (...) {
    lookupState_ = 0;
    throw;
  }
  // What the lookup combo box needs to open its own lookup.
  Variant result = Variant::ArrayOf({lookupOpenParam_, Variant(sys001Value_), Variant(sys002Text_),
                                     Variant(HasRight(32) || HasRight(34)), Variant(HasRight(33) || HasRight(35)),
                                     Variant(fastInput_), Variant(Caption()), Variant(UICodePage())});
  lookupState_ = 0;
  return result;
}

void TfrmRadical::SetReturn(TWinControl* child, const Variant& value) {
  // State 2 hands the combo box's chosen value to KeyF2 through lookupReturnValue_, and is reset
  // to 0 afterwards, even on an exception.
  lookupState_ = 2;
  lookupReturnValue_ = value;
  uint16_t key = VK_F2;
  try {
    KeyF2(key, child);
  } catch (...) {
    lookupState_ = 0;
    throw;
  }
  lookupState_ = 0;
}

// ---- Helpers for descendants ----------------------------------------------------------------------

void TfrmRadical::RebindDataSources(TComponent* dataSource) {
  if (dataSource == nullptr) return;
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    if (!HasProperty(component, "DataSource")) continue;
    TObject* current = GetObjectProp(component, "DataSource");
    auto* currentComponent = dynamic_cast<TComponent*>(current);
    // A component whose DataSource has the same name, compared ignoring case, is switched to the
    // given one, even if it already points to it.
    if (currentComponent != nullptr && SameText(currentComponent->Name(), dataSource->Name()))
      SetObjectProp(component, "DataSource", dataSource);
  }
}

void TfrmRadical::ArrangeToolButtons(TToolBar* toolBar) {
  if (toolBar == nullptr) return;
  int left = 0;
  for (int i = 0; i < toolBar->ButtonCount(); ++i) {
    TToolButton* button = toolBar->Buttons(i);
    // Hidden buttons are skipped and keep their place; visible ones are packed from 0, so widths
    // 23 and 30 give lefts 0 and 23.
    if (!button->Visible()) continue;
    button->SetLeft(left);
    left += button->Width();
  }
}

// These conversions wrap the shared KxConverter.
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
  // The custom key messages carry the control in LParam; anything that is not a windowed control
  // gives nullptr.
  return dynamic_cast<TWinControl*>(ParamToControl(param));
}

void TfrmRadical::WndProc(TMessage& message) {
  uint16_t key = 0;
  switch (message.Msg) {
    // Each message runs the same hook as its key, and WM_KEYF2 also clears lookupState_ as a
    // pressed F2 does; other messages go to the base class.
    case WM_KEYF2:
      lookupState_ = 0;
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
