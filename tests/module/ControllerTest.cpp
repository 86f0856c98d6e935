/*
 * Tests the controller a host drives to run one program window: NewController builds it, Open
 * creates the window class set in frmRadicalClass from a parameter array, and later calls show it,
 * set its run mode and parameters, and close it, while OnNotify reports each step in order. The
 * fixture points the registry at a temporary file, fixes the module file name, swaps in a test
 * window class and a scripted dialog service, and gives the controller a scripted host that
 * answers DependencyVersion with 8000. TearDown frees the controller and pumps messages before it
 * checks that every scripted dialog was used. Only then does it restore the swapped globals, so
 * posted closes still see the test classes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "module/DLLFunc.h"
#include "module/DLLMTCtrller.h"
#include "platform/core/Published.h"
#include "platform/ui/ScriptedDialogs.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"

// A program window without a data module that frees itself when closed.
class TTestWindow : public TfrmRadical {
  PMV21_CLASS(TTestWindow, TfrmRadical)
 public:
  explicit TTestWindow(TComponent* owner) : TfrmRadical(owner) {}
  void FormCreate(TObject* sender) override {
    TfrmRadical::FormCreate(sender);
    SetVersionText("test-1.0");
    SetResultCode(7);
  }
  void FormClose(TObject* sender, TCloseAction& action) override {
    TfrmRadical::FormClose(sender, action);
    action = caFree;
  }
  void UpdateCommands() override { ++updates; }
  using TfrmRadical::SetResultCode;
  using TfrmRadical::SetResultValue;
  int updates = 0;
};
PMV21_PUBLISHED(TTestWindow) {}

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;
using test_support::MakeScripted;
using test_support::ScriptedObject;

class ControllerTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The scoped variable points registry reads at a file inside the temporary folder, and it is
    // reset when the fixture ends.
    registry_.emplace("PMV21_REGISTRY", Path("registry.ini").c_str());
    SetModuleFileNameForTesting("/opt/pmv21/PMV21C.so");
    previousWindowClass_ = frmRadicalClass;
    // Open creates whatever class this global holds, so the swap must happen before NewController
    // is called and be undone in TearDown.
    frmRadicalClass = TTestWindow::StaticClass();
    previousDialogs_ = SetDialogService(&dialogs_);
    std::tie(host_, hostVar_) = MakeScripted();
    // 8000 is the host version Open accepts; HostOfAnotherVersionIsRefused shows that 7999 and
    // 8001 are each refused with a different first message.
    host_->Answer("DependencyVersion", Variant(8000));
    test_support::AnswerMessages(*host_, "");
    controller_ = NewController();
    controller_->HostObject = hostVar_;
    controller_->OnNotify = [this](int32_t code, TDLLBaseController*) { notes_.push_back(code); };
  }
  void TearDown() override {
    if (controller_ != nullptr) controller_->Free();
    Application->ProcessMessages();
    EXPECT_TRUE(dialogs_.AllDone()) << dialogs_.Report();
    SetDialogService(previousDialogs_);
    frmRadicalClass = previousWindowClass_;
    SetModuleFileNameForTesting("");
    TempFolderTest::TearDown();
  }
  // The array has five entries. The fifth reaches the window as ExtraHostParam, while
  // GetProgramInfo answers only four entries, 0 to 3, with "PMV21" in place of "DEMO" at index 2.
  static Variant OpenParams() {
    return Variant::ArrayOf({Variant("KX"), Variant("C01"), Variant("DEMO"), Variant(0), Variant("extra")});
  }
  // Reaches the window through the concrete controller type; this is null until Open succeeds.
  TTestWindow* Window() { return dynamic_cast<TTestWindow*>(dynamic_cast<TDLLMTCtrller*>(controller_)->Window); }

  std::optional<ScopedEnv> registry_;
  TClass previousWindowClass_ = nullptr;
  TScriptedDialogService dialogs_;
  TDialogService* previousDialogs_ = nullptr;
  std::shared_ptr<ScriptedObject> host_;
  Variant hostVar_;
  TDLLBaseController* controller_ = nullptr;
  std::vector<int32_t> notes_;
};

// Before Open there is no window, so queries answer empty or zero, setters answer -1, void calls
// do nothing, no note is sent and the out argument is left as it was.
TEST_F(ControllerTest, WithoutAWindowEveryOperationAnswersNothing) {
  Variant out = "untouched";
  EXPECT_EQ(controller_->GetProgramVersion(), "");
  EXPECT_EQ(controller_->GetVisible(), 0);
  EXPECT_EQ(controller_->GetWindowHandle(), 0);
  EXPECT_EQ(controller_->SetParameters(Variant::ArrayOf({Variant(), Variant("x")})), -1);
  EXPECT_EQ(controller_->SetRunMode(1, 255, Variant()), -1);
  EXPECT_EQ(controller_->GetProgramInfo(out), -1);
  controller_->ShowProgramModal(out);
  controller_->CloseWindow(false);
  controller_->SetVisible(1);
  EXPECT_EQ(out.AsString(), "untouched");
  EXPECT_TRUE(controller_->IsClosed());
  EXPECT_TRUE(notes_.empty());
}

TEST_F(ControllerTest, OpenShowAndTheUserCloses) {
  ASSERT_EQ(controller_->Open(OpenParams()), 0);
  EXPECT_EQ(notes_, std::vector<int32_t>{kNotifyOpened});
  EXPECT_EQ(controller_->GetProgramVersion(), "test-1.0");
  EXPECT_EQ(Window()->ExtraHostParam().AsString(), "extra");
  EXPECT_EQ(Window()->Broker()->ProgramID(), "PMV21");
  Variant info;
  ASSERT_EQ(controller_->GetProgramInfo(info), 0);
  EXPECT_EQ(info.LowBound(1), 0);
  EXPECT_EQ(info.HighBound(1), 3);
  EXPECT_EQ(info.At(0).AsString(), "KX");
  EXPECT_EQ(info.At(2).AsString(), "PMV21");

  controller_->SetVisible(1);
  // A shown window reports -1 from GetVisible, not 1.
  EXPECT_EQ(controller_->GetVisible(), -1);
  EXPECT_NE(controller_->GetWindowHandle(), 0);
  Window()->Close();  // the user closes it
  Application->ProcessMessages();
  EXPECT_TRUE(controller_->IsClosed());
  EXPECT_EQ(controller_->ResultCode, 7);
  // Closing the window, as the user would, ends in four notes in order, and the controller keeps
  // the result code 7 that FormCreate set.
  EXPECT_EQ(notes_, (std::vector<int32_t>{kNotifyOpened, kNotifyShown, kNotifyClosed, kNotifyDestroyed}));
}

TEST_F(ControllerTest, FreeingTheControllerClosesTheWindow) {
  ASSERT_EQ(controller_->Open(OpenParams()), 0);
  controller_->SetVisible(1);
  // Freeing the controller while the window is shown still sends the closed and destroyed notes
  // before it returns.
  controller_->Free();
  controller_ = nullptr;
  EXPECT_EQ(notes_, (std::vector<int32_t>{kNotifyOpened, kNotifyShown, kNotifyClosed, kNotifyDestroyed}));
}

// The host closes the window while it is shown modally (it shuts down, or
// its user closes the workspace): the modal show ends and answers the value
// the window had.
TEST_F(ControllerTest, TheHostClosesAModalWindow) {
  // With skipCloseHook set, CloseWindow leaves out the closed note; the destroyed note is still
  // sent.
  const struct {
    bool skipCloseHook;
    std::vector<int32_t> notes;
  } cases[] = {
      {false, {kNotifyOpened, kNotifyShown, kNotifyClosed, kNotifyDestroyed}},
      {true, {kNotifyOpened, kNotifyShown, kNotifyDestroyed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipCloseHook);
    notes_.clear();
    ASSERT_EQ(controller_->Open(OpenParams()), 0);
    Window()->SetResultValue(Variant("chosen"));
    Window()->SetResultCode(3);
    bool closedDuringTheShow = false;
    // The scripted dialog service runs this callback in place of the modal loop, so the host's
    // close happens while the window is on screen. The value and code set beforehand must still
    // come back from ShowProgramModal.
    dialogs_.ExpectModal("TTestWindow", [&](TCustomForm*) {
      controller_->CloseWindow(c.skipCloseHook);
      closedDuringTheShow = controller_->IsClosed();
      return mrNone;
    });
    Variant result;
    controller_->ShowProgramModal(result);
    EXPECT_TRUE(closedDuringTheShow);
    EXPECT_EQ(VarToStr(result), "chosen");
    EXPECT_EQ(controller_->ResultCode, 3);
    EXPECT_TRUE(controller_->IsClosed());
    EXPECT_EQ(notes_, c.notes);
  }
}

TEST_F(ControllerTest, HostOfAnotherVersionIsRefused) {
  struct Case {
    int version;
    const char* first;
  };
  // A version below 8000 gives the host-too-old message and one above gives the program-too-old
  // message. Each is followed by the common message, and the exception text is the common message
  // followed by the first one.
  const Case cases[] = {{7999, "VardenWorkCenter version too old,please update."},
                        {8001, "This program's version is too old, please update."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    host_->Answer("DependencyVersion", Variant(c.version));
    dialogs_.ExpectMessage(c.first, mrOk).ExpectMessage("VardenWorkCenter version too old,please update!", mrOk);
    try {
      controller_->Open(OpenParams());
      ADD_FAILURE() << "Open accepted the host";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("VardenWorkCenter version too old,please update!") + c.first);
    }
    // A refused host still leaves the window created, so the controller is freed and rebuilt
    // before the next case.
    EXPECT_FALSE(controller_->IsClosed());  // the window stays until the controller goes
    EXPECT_TRUE(notes_.empty());
    controller_->Free();
    notes_.clear();
    controller_ = NewController();
    controller_->HostObject = hostVar_;
  }
  // A host object that cannot answer at all.
  controller_->HostObject = Variant("no object");
  dialogs_.ExpectMessage("VardenWorkCenter version too old,please update!", mrOk);
  EXPECT_THROW(controller_->Open(OpenParams()), Exception);
}

TEST_F(ControllerTest, ShortOpenParametersCloseTheWindowWithoutReadingThem) {
  // Fewer than the expected parameters give this message and -1. The close is posted, not done at
  // once.
  dialogs_.ExpectMessage("E000038", mrOk);
  EXPECT_EQ(controller_->Open(Variant::ArrayOf({Variant("KX"), Variant("C01")})), -1);
  EXPECT_EQ(Window()->Broker()->UserID(), "");  // nothing was read
  Application->ProcessMessages();           // the posted close
  Application->ProcessMessages();           // the release it asks for
  EXPECT_TRUE(controller_->IsClosed());
  EXPECT_EQ(notes_.back(), kNotifyDestroyed);
}

TEST_F(ControllerTest, RunModesAndPermissions) {
  ASSERT_EQ(controller_->Open(OpenParams()), 0);
  const std::pair<int, int> modes[] = {{0, 0},  {1, 1},   {3, 3},  {5, 5},   {6, 0},  {7, 7},  {8, 8},  {9, 0},
                                       {10, 9}, {11, 0},  {12, 10}, {13, 11}, {14, 0}, {-3, 0}, {2, 2}};
  for (const auto& [host, window] : modes) {
    Window()->SetModeParam(Variant("old"));
    ASSERT_EQ(controller_->SetRunMode(host, 0xFFFF, Variant("param")), 0);
    EXPECT_EQ(Window()->RunMode(), window) << host;
    // Only modes 7, 8 and 10 store the mode parameter; every other mode leaves the earlier "old"
    // value.
    const bool kept = host == 7 || host == 8 || host == 10;
    EXPECT_EQ(Window()->ModeParam().AsString(), kept ? "param" : "old") << host;
  }
  // A full 0xFFFF mask leaves nine allowed commands, bits 0 to 8, which is 0x1FF.
  EXPECT_EQ(Window()->AllowedCommands().to_ulong(), 0x1FFu);
  // 0xFF with bits 2 and 8 cleared is 0xF5, and the window drops commands 1 and 3.
  controller_->SetRunMode(0, 0xFF & ~(2 | 8), Variant());  // no delete, no edit
  EXPECT_EQ(Window()->AllowedCommands().to_ulong(), 0x1FFu & ~((1u << 3) | (1u << 1)));
  controller_->SetRunMode(0, 0xFF, Variant());  // never added back
  EXPECT_FALSE(Window()->AllowedCommands().test(3));
  // A zero mask clears every command the mask covers, leaving only bit 8, 0x100.
  controller_->SetRunMode(0, 0, Variant());
  EXPECT_EQ(Window()->AllowedCommands().to_ulong(), 1u << 8);
  // 18 is the 15 mode changes plus the three later SetRunMode calls; each call updates the
  // commands once.
  EXPECT_EQ(Window()->updates, 18);
}

TEST_F(ControllerTest, Parameters) {
  ASSERT_EQ(controller_->Open(OpenParams()), 0);
  // A single-entry array or a non-array is refused with -1 and changes nothing. The second entry
  // carries either a text or a pair of text and value.
  EXPECT_EQ(controller_->SetParameters(Variant::ArrayOf({Variant("only")})), -1);
  EXPECT_EQ(Window()->ParamText(), "");
  EXPECT_EQ(controller_->SetParameters(Variant("no array")), -1);
  EXPECT_EQ(controller_->SetParameters(Variant::ArrayOf({Variant(), Variant("ME001='A'")})), 0);
  EXPECT_EQ(Window()->ParamText(), "ME001='A'");
  EXPECT_TRUE(Window()->ParamValue().IsEmpty());
  const Variant pair = Variant::ArrayOf({Variant("ME002='202601'"), Variant(5)});
  EXPECT_EQ(controller_->SetParameters(Variant::ArrayOf({Variant(), pair})), 0);
  EXPECT_EQ(Window()->ParamText(), "ME002='202601'");
  EXPECT_EQ(Window()->ParamValue().AsInteger(), 5);
  // A pair without its value: the text stays, the answer is a failure.
  EXPECT_EQ(controller_->SetParameters(Variant::ArrayOf({Variant(), Variant::ArrayOf({Variant("t")})})), -1);
  EXPECT_EQ(Window()->ParamText(), "t");
}

TEST(ControllerEntry, MissingClassVariablesAreInternalErrors) {
  const TClass saved = DLLControllerClass;
  // With no controller class, NewController throws the internal error at once. With no window
  // class, the error comes from Open, and the controller stays closed and can still be freed.
  DLLControllerClass = nullptr;
  try {
    NewController();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "VXT DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
  }
  DLLControllerClass = saved;

  const TClass savedWindow = frmRadicalClass;
  frmRadicalClass = nullptr;
  TDLLBaseController* controller = NewController();
  try {
    controller->Open(Variant::ArrayOf({Variant("KX")}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "VXT DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
  }
  EXPECT_TRUE(controller->IsClosed());
  controller->Free();
  frmRadicalClass = savedWindow;
}

}  // namespace
