// The program window root: initialisation against a scripted host and server,
// rights, keys, help and lookups.
#include "framework/RadicalCF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/RadicalCD.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"

// Data module the test window creates through DataModuleClass; IsLocalServer is overridden to
// return true on every call.
class TRootTestDm : public TdmRadical {
  PMV21_CLASS(TRootTestDm, TdmRadical)
 public:
  explicit TRootTestDm(TComponent* owner) : TdmRadical(owner) {}
  bool IsLocalServer() override { return true; }
};
PMV21_PUBLISHED(TRootTestDm) {}

// A program window whose F2 looks up the field of the edit in focus.
class TRootTestWindow : public TfrmRadical {
  PMV21_CLASS(TRootTestWindow, TfrmRadical)
 public:
  explicit TRootTestWindow(TComponent* owner) : TfrmRadical(owner) {}
  // The base form setup runs before CreateDataModule, so the data module is built on a fully
  // created window; the tests later read it through DataModule().
  void FormCreate(TObject* sender) override {
    TfrmRadical::FormCreate(sender);
    CreateDataModule();
  }
  TClass DataModuleClass() override { return TRootTestDm::StaticClass(); }
  using TfrmRadical::SetRights;
  // Whatever control has focus, a set lookupField makes F2 call LookupFields for ITEM and NAME of
  // table INVMB and return without the base handling. Only a null lookupField reaches
  // TfrmRadical::KeyF2. The lookup tests pass a null control for this reason.
  void KeyF2(uint16_t& key, TWinControl* control) override {
    if (lookupField != nullptr) {
      LookupFields(lookupField, "ITEM,NAME", "INVMB", "01", Variant(), false, false);
      return;
    }
    TfrmRadical::KeyF2(key, control);
  }
  // Null by default, so F2 behaves as in the base window; LookupWindowTest points it at the ITEM
  // field of its dataset.
  TField* lookupField = nullptr;
};
PMV21_PUBLISHED(TRootTestWindow) {}

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;
using test_support::ScriptedObject;

// Fixture that builds a scripted world for a window: a registry file that points the client path
// at the temp folder, a module file name, a scripted dialog service, and scripted validator,
// counter and server answers. It then creates the window and gives its broker the scripted host.
class RadicalWindowTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The registry file lives in the temp folder, so each test starts from its own client path and
    // settings files.
    registry_.emplace("PMV21_REGISTRY", Path("registry.ini").c_str());
    WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_ + "\n");
    SetModuleFileNameForTesting("/opt/pmv21/INVQ05.so");
    // The previous dialog service is kept so that TearDown can put it back.
    previousDialogs_ = SetDialogService(&dialogs_);

    // CheckValue fills its fifth argument (index 4) with a caption and a print program text. The
    // init test expects the padded " PRT01 " to come back trimmed as "PRT01", and the caption to
    // become "成本维护[示范公司]".
    validator_->On("CheckValue", [](VarArgs& a) {
      a[4].Set(Variant::ArrayOf({Variant("成本维护"), Variant(" PRT01 ")}));
      return Variant(true);
    });
    // Two pairs indexed [0 = key, 1 = value][pair]. The init test expects the first pair's value
    // in the window caption, and the SYS001 value "2" as Sys001Value 2 on both the window and its
    // data module.
    Variant info = Variant::CreateArray(0, 1, 0, 1);
    info.At(0, 0) = "VXT002";
    info.At(1, 0) = "示范公司";
    info.At(0, 1) = "SYS001";
    info.At(1, 1) = "2";
    counter_->Answer("GetSysInfo", info);

    servers_.emplace(kRadicalAppServerName, kRadicalLookupServerName);
    server_ = servers_->server;
    // Connect answering 0 is the accepted case. The SvrData lines give the user group, the power
    // text, the group list and the extra power that InitializationConnectsAndBuildsRightsAndTitle
    // reads back. WhatIs answers 3 for SQLTYPE, which becomes SQLType(), and a fixed text for
    // anything else.
    server_->Answer("Connect", Variant(0))
        .Answer("SvrData", Variant("USER_GROUP=G1\nPOWER_DATA=,Y,n,xYYNNYRRY\nGROUP_LIST=G1;G2\nEX_POWER=btnX"))
        .On("WhatIs", [](VarArgs& a) {
          return a[0].Get().AsString() == "SQLTYPE" ? Variant(3) : Variant("20261212");
        });

    // The module file name is set again on the window itself. ProgramID "INVQ05" and the first
    // Connect argument are derived from that name.
    window_ = CreateForm<TRootTestWindow>(nullptr);
    window_->SetModuleFileName("/opt/pmv21/INVQ05.so");  // as the controller gives it
    window_->Broker()->SetHostObject(hostVar_);
  }
  void TearDown() override {
    // The window is freed before the servers are reset, and every expected dialog is checked
    // afterwards. AllDone fails any test that scripted a message which never appeared.
    if (window_ != nullptr) window_->Free();
    Application->ProcessMessages();
    servers_.reset();
    EXPECT_TRUE(dialogs_.AllDone()) << dialogs_.Report();
    SetDialogService(previousDialogs_);
    SetModuleFileNameForTesting("");
    TempFolderTest::TearDown();
  }
  // Five entries: the user, two further identifiers, the host window handle (77) and an extra
  // value. The init test finds the first three in the Connect call after the program id, 77 as
  // HostWindow and "extra" as ExtraHostParam; a one-entry array is refused.
  static Variant OpenParams() {
    return Variant::ArrayOf({Variant("KX"), Variant("C01"), Variant("DEMO"), Variant(77), Variant("extra")});
  }
  // Lists the set bits of the 64-bit rights in ascending order, so it can be compared with vectors
  // built from Range.
  std::vector<int> RightsSet() const {
    std::vector<int> result;
    for (int i = 0; i < 64; ++i)
      if (window_->Rights().test(i)) result.push_back(i);
    return result;
  }

  // Optional because the variable can only be set once SetUp knows the temp folder path.
  std::optional<ScopedEnv> registry_;
  TScriptedDialogService dialogs_;
  TDialogService* previousDialogs_ = nullptr;
  test_support::ScriptedHost scripted_;
  // These copies are initialised from scripted_, which is declared before them; moving scripted_
  // below them would make them read members of an unconstructed object.
  std::shared_ptr<ScriptedObject> host_ = scripted_.host, validator_ = scripted_.validator,
                                  counter_ = scripted_.counter, lookup_ = scripted_.lookup;
  Variant hostVar_ = scripted_.hostVar, lookupVar_ = scripted_.lookupVar;
  std::optional<test_support::ScriptedServers> servers_;
  std::shared_ptr<ScriptedObject> server_;
  TRootTestWindow* window_ = nullptr;
};

// Inclusive at both ends: Range(0, 14) gives 15 values.
std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

TEST_F(RadicalWindowTest, InitialisationConnectsAndBuildsRightsAndTitle) {
  ASSERT_TRUE(window_->InitializeProgram(OpenParams()));
  EXPECT_EQ(window_->Caption(), "成本维护[示范公司]");
  EXPECT_EQ(window_->Broker()->ProgramID(), "INVQ05");
  EXPECT_EQ(window_->Broker()->UserGroup(), "G1");
  EXPECT_EQ(window_->GroupList(), "G1;G2");
  EXPECT_EQ(window_->ExPower(), "btnX");
  EXPECT_EQ(window_->Sys001Value(), 2);
  EXPECT_EQ(window_->DataModule()->Sys001Value(), 2);
  EXPECT_EQ(window_->SQLType(), 3);
  EXPECT_EQ(window_->HostWindow(), 77);
  EXPECT_EQ(window_->PrintProgram(), "PRT01");
  EXPECT_EQ(window_->ExtraHostParam().AsString(), "extra");
  // The power text from SvrData gives rights 0 to 14 plus eight further bits. This is the same set
  // as the first case of RightsFromThePowerText.
  std::vector<int> expected = Range(0, 14);
  for (int e : {30, 34, 35, 36, 37, 38, 39, 42}) expected.push_back(e);
  EXPECT_EQ(RightsSet(), expected);
  // Connect receives one array: the program id, the three leading open parameters, then true and
  // false.
  const auto connect = server_->CallsOf("Connect").at(0).args[0];
  EXPECT_EQ(connect, Variant::ArrayOf({Variant("INVQ05"), Variant("KX"), Variant("C01"), Variant("DEMO"),
                                       Variant(true), Variant(false)}));
}

TEST_F(RadicalWindowTest, ARefusedConnectionLeavesNoRights) {
  // A Connect answer of 3 shows E000004, yet InitializeProgram still returns true; the window is
  // left with no rights at all.
  server_->Answer("Connect", Variant(3));
  dialogs_.ExpectMessage("E000004", mrOk);
  ASSERT_TRUE(window_->InitializeProgram(OpenParams()));
  EXPECT_TRUE(RightsSet().empty());

  // A server that fails while connecting: told once, and an error.
  server_->On("Connect", [](VarArgs&) -> Variant { throw EOleError("connection refused by 10.0.0.9:2110"); });
  dialogs_.ExpectMessage("connection refused by 10.0.0.9:2110", mrOk);
  // All 64 bits are set first, so the empty set afterwards shows that LoadRights clears the rights
  // even though it throws.
  window_->SetRights(std::bitset<64>().set());
  EXPECT_THROW(window_->LoadRights(), EOleError);
  EXPECT_TRUE(RightsSet().empty());
}

// The names scripts read and the host's packages write reach the window's
// and its data module's state, both ways where they are writable.
TEST_F(RadicalWindowTest, PublishedPropertiesReachTheState) {
  ASSERT_TRUE(window_->InitializeProgram(OpenParams()));
  TdmRadical* dm = window_->DataModule();
  struct Case {
    TObject* object;
    const char* name;
    Variant value;
    std::function<std::string()> read;
  };
  const Case cases[] = {
      {window_, "VersionText", Variant("890103-1.00.01"), [&] { return window_->VersionText(); }},
      {window_, "ParamText", Variant("ME001='A'"), [&] { return window_->ParamText(); }},
      {window_, "ResultCode", Variant(5), [&] { return std::to_string(window_->ResultCode()); }},
      {dm, "Sys001Value", Variant(3), [&] { return std::to_string(dm->Sys001Value()); }},
      {dm, "Sys002Text", Variant("-"), [&] { return dm->Sys002Text(); }},
      {dm, "Today", Variant("20260101"), [&] { return dm->Today(); }},
  };
  // Each value is written by name and then read through both the C++ getter and GetPropValue.
  // VarToStr compares them as text, so ResultCode 5 is compared as "5".
  for (const Case& c : cases) {
    SetPropValue(c.object, c.name, c.value);
    EXPECT_EQ(c.read(), VarToStr(c.value)) << c.name;
    EXPECT_EQ(VarToStr(GetPropValue(c.object, c.name)), VarToStr(c.value)) << c.name;
  }
  // RunMode can be read by name but not written: SetPropValue raises EPropertyError.
  window_->SetRunMode(11);
  EXPECT_EQ(GetPropValue(window_, "RunMode").AsInteger(), 11);
  EXPECT_THROW(SetPropValue(window_, "RunMode", Variant(1)), EPropertyError);
  EXPECT_EQ(GetObjectProp(window_, "Broker"), window_->Broker());
}

// No server, or one nothing answers at: the user is told why once, and the
// initialisation fails with the reason instead of opening a window without
// rights.
TEST_F(RadicalWindowTest, WithoutAReachableServerTheInitialisationFails) {
  struct Case {
    const char* settings;
    const char* message;  // the one message the user sees
    const char* reason;   // in the error the caller gets
  } cases[] = {
      {"ComputerName= ; \n", "E000016", "E;000016"},
      {"ComputerName=localhost\nServerPort=1\n", "E000032", ""},
  };
  // Each case writes the client settings file, expects exactly one message, and starts from full
  // rights to show that they get cleared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteFile(Path("CorvaneC.ini"), std::string("[Server Information]\n") + c.settings);
    const size_t before = dialogs_.Messages().size();
    dialogs_.ExpectMessage(c.message, mrOk);
    window_->SetRights(std::bitset<64>().set());
    // A successful initialisation fails the case, and so does an EUnexpectedDialog (a message
    // other than the scripted one). Any other std::exception must carry the case's reason.
    try {
      window_->InitializeProgram(OpenParams());
      ADD_FAILURE() << "the initialisation succeeded";
    } catch (const EUnexpectedDialog& e) {
      ADD_FAILURE() << e.what();
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // An empty reason matches any text, since find("") returns 0. For that case the check is
      // instead that the one new message contains the error's text.
      if (*c.reason == 0) {
        ASSERT_EQ(dialogs_.Messages().size(), before + 1);
        EXPECT_NE(dialogs_.Messages().back().Text.find(e.what()), std::string::npos)
            << "the message names the reason";
      }
    }
    EXPECT_EQ(dialogs_.Messages().size(), before + 1);
    EXPECT_TRUE(RightsSet().empty());
    // Neither settings file leads to a Connect call on the scripted server.
    EXPECT_TRUE(server_->CallsOf("Connect").empty());
  }
}

TEST_F(RadicalWindowTest, RightsFromThePowerText) {
  struct Case {
    const char* power;
    std::vector<int> added;  // beyond 0 to 14
  };
  const Case cases[] = {
      {",Y,n,xYYNNYRRY", {30, 34, 35, 36, 37, 38, 39, 42}},
      {",y,Y,xYYYY", {30, 31, 37, 38, 39, 40, 41}},  // f3 shorter than 7: neither 32 nor 34
      {",,,xxxxxxYYnYYY,YYYYYYY,nYnnnnY", {32, 33, 37, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 59}},
  };
  for (const Case& c : cases) {
    // The group list and the extra power are empty here, so only the power text shapes the rights.
    window_->BuildRights(c.power, "", "");
    std::vector<int> expected = Range(0, 14);
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    // Sorted so each case may list its extra bits in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RightsSet(), expected) << c.power;
  }
  // An empty power text shows E000004 and sets bits 15 to 29 instead of 0 to 14.
  dialogs_.ExpectMessage("E000004", mrOk);
  window_->BuildRights("", "", "");
  EXPECT_EQ(RightsSet(), Range(15, 29));
}

TEST_F(RadicalWindowTest, ShortOpenParametersAreNotRead) {
  dialogs_.ExpectMessage("E000038", mrOk);
  // A one-entry parameter array is refused with E000038 before anything is read: no user id is set
  // and the server sees no call of any kind.
  EXPECT_FALSE(window_->InitializeProgram(Variant::ArrayOf({Variant("KX")})));
  EXPECT_EQ(window_->Broker()->UserID(), "");
  EXPECT_TRUE(server_->calls.empty());
}

TEST(RadicalProgramId, FromTheModuleFileName) {
  // The id comes from the base file name, uppercased ("abc12.so" gives "ABC12"). "ABC12X" and
  // "PMV21C" lose their last letter, while "ABC", a bare name without an extension, and the empty
  // name give "".
  const std::pair<const char*, const char*> cases[] = {
      {"/erp/ABC12X.DLL", "ABC12"}, {"/opt/ABC.DLL", ""},      {"/opt/erp/PMV21C.so", "PMV21"},
      {"PMV21", ""},                    {"abc12.so", "ABC12"},     {"", ""}};
  for (const auto& [file, id] : cases) {
    TfrmRadical* window = new TfrmRadical(nullptr);
    window->SetModuleFileName(file);
    // Preset to "x" so the empty cases show that GetProgramID overwrites its argument instead of
    // leaving it.
    std::string programId = "x";
    window->GetProgramID(programId);
    EXPECT_EQ(programId, id) << file;
    window->Free();
  }
  // ".Exe" and a name without an extension are not hosted; ".so" and ".DLL" names are.
  const std::pair<const char*, bool> hosted[] = {{"ABC12.Exe", false}, {"PMV21C.so", true}, {"ABC12X.DLL", true},
                                                 {"/usr/bin/pmv21-host", false}};
  for (const auto& [file, expected] : hosted) {
    TfrmRadical* window = new TfrmRadical(nullptr);
    window->SetModuleFileName(file);
    EXPECT_EQ(window->IsHosted(), expected) << file;
    window->Free();
  }
}

TEST_F(RadicalWindowTest, EnterMovesOnExceptInAGrid) {
  auto* first = new TEdit(window_);
  first->SetParent(window_);
  first->SetName("edFirst");
  auto* second = new TEdit(window_);
  second->SetParent(window_);
  second->SetName("edSecond");
  auto* grid = new TStringGrid(window_);
  grid->SetParent(window_);
  window_->Show();
  first->SetFocus();
  // Enter in an ordinary edit moves focus to the next control, here the second edit.
  window_->PressKey(VK_RETURN);
  EXPECT_EQ(window_->ActiveControl(), second);
  grid->SetFocus();
  std::vector<char32_t> gridKeys;
  grid->OnKeyPress = [&](TObject*, char32_t& key) { gridKeys.push_back(key); };
  // In a grid, Enter keeps focus and reaches the grid as one key press of character 13.
  window_->PressKey(VK_RETURN);
  EXPECT_EQ(window_->ActiveControl(), grid);
  EXPECT_EQ(gridKeys, std::vector<char32_t>{13});
}

TEST_F(RadicalWindowTest, HelpAndFileProperties) {
  ASSERT_TRUE(window_->InitializeProgram(OpenParams()));
  window_->Show();
  host_->Answer("CallHelp", Variant());
  // F1 asks the host for help once, with the pair "INV", "14050000".
  window_->PressKey(VK_F1);
  ASSERT_EQ(host_->CallsOf("CallHelp").size(), 1u);
  EXPECT_EQ(host_->CallsOf("CallHelp")[0].args[0], Variant::ArrayOf({Variant("INV"), Variant("14050000")}));

  // Ctrl+Alt+V opens the module file in the shell. With Shift added nothing is opened, because no
  // second shell is scripted.
  dialogs_.ExpectShell("INVQ05.so");
  window_->PressKey('V', TShiftState{ssAlt, ssCtrl});
  window_->PressKey('V', TShiftState{ssAlt, ssCtrl, ssShift});  // nothing
}

class LookupWindowTest : public RadicalWindowTest {
 protected:
  // Builds cdsMain with two 20-character string fields, ITEM and NAME, and makes ITEM the lookup
  // field. CreateDataSet comes after the fields are attached, so the table has exactly those
  // columns.
  void SetUp() override {
    RadicalWindowTest::SetUp();
    data_ = new TClientDataSet(window_);
    data_->SetName("cdsMain");
    for (const char* name : {"ITEM", "NAME"}) {
      auto* field = new TStringField(data_);
      field->SetFieldName(name);
      field->SetSize(20);
      field->SetDataSet(data_);
    }
    data_->CreateDataSet();
    window_->lookupField = data_->FieldByName("ITEM");
    window_->Broker()->SetF2WindowObject(lookupVar_);
  }
  TClientDataSet* data_ = nullptr;
};

TEST_F(LookupWindowTest, EveryRowOfAMultiRowAnswerIsPostedAndANewOneAppended) {
  // Three answer rows, each in field order ITEM, NAME.
  lookup_->Answer("F2GetData", Variant::ArrayOf({Variant::ArrayOf({Variant("A1"), Variant("Bolt")}),
                                                 Variant::ArrayOf({Variant("A2"), Variant("Nut")}),
                                                 Variant::ArrayOf({Variant("A3"), Variant("Washer")})}));
  data_->Append();
  uint16_t key = VK_F2;
  // Each row is posted as a record. A fresh append is left in insert state; Cancel drops it,
  // leaving three records with Bolt first and A3 last.
  window_->KeyF2(key, nullptr);
  EXPECT_EQ(data_->State(), dsInsert);
  data_->Cancel();
  EXPECT_EQ(data_->RecordCount(), 3);
  data_->First();
  EXPECT_EQ(data_->FieldByName("NAME")->AsString(), "Bolt");
  data_->Last();
  EXPECT_EQ(data_->FieldByName("ITEM")->AsString(), "A3");
}

TEST_F(LookupWindowTest, TheLookupComboAsksForParametersAndHandsBackItsChoice) {
  data_->Append();
  // Asking for the combo's parameters opens no lookup window. The first entry of the first element
  // names the INVMB table, and LookupState stays 0.
  const Variant param = window_->GetBaseClassParam(nullptr);
  EXPECT_TRUE(lookup_->calls.empty());  // nothing opened
  EXPECT_EQ(param.At(0).At(0).AsString(), "INVMB");
  EXPECT_EQ(window_->LookupState(), 0);

  // The first returned row fills ITEM and NAME of the current record without calling the lookup
  // object.
  window_->SetReturn(nullptr, Variant::ArrayOf({Variant::ArrayOf({Variant("B7"), Variant("Gear")})}));
  EXPECT_EQ(data_->FieldByName("ITEM")->AsString(), "B7");
  EXPECT_EQ(data_->FieldByName("NAME")->AsString(), "Gear");
  EXPECT_EQ(window_->LookupState(), 0);
  EXPECT_TRUE(lookup_->calls.empty());
}

}  // namespace

namespace {

TEST_F(RadicalWindowTest, StartedOnItsOwnWithoutAHostManager) {
  // An empty module file name stands for a program run as its own executable.
  SetModuleFileNameForTesting("");  // an executable of its own, not a library
  // With no manager class registered, the window shows a message naming that class, marks itself
  // to close on paint and is not hosted.
  dialogs_.ExpectMessage("VardenWorkCenter.Manager", mrOk);
  TRootTestWindow* alone = CreateForm<TRootTestWindow>(nullptr);
  EXPECT_TRUE(alone->CloseOnPaint());
  EXPECT_FALSE(alone->IsHosted());
  alone->Free();

  // With a manager the window initialises itself as the test user.
  RegisterOleClass("VardenWorkCenter.Manager", [this] {
    host_->Answer("Connect", Variant());
    return hostVar_.AsObject();
  });
  alone = CreateForm<TRootTestWindow>(nullptr);
  EXPECT_FALSE(alone->CloseOnPaint());
  EXPECT_EQ(alone->Broker()->UserID(), "KX");
  EXPECT_EQ(alone->Broker()->CompanyID(), "PRTest65");
  EXPECT_EQ(host_->CallsOf("Connect").size(), 1u);
  alone->Free();
  // Unregistered so later tests run without a manager.
  UnregisterOleClass("VardenWorkCenter.Manager");
}

}  // namespace
