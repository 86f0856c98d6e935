/*
 * Tests the broker that sits between a program window and the host's services. Each test builds a
 * TBrokers on a fake window and gives it a scripted host object whose GetMessage answer is the
 * kind letter, the code and " [%s]". The validator, counter and F2 window services are either
 * fetched through ConnectServices or set directly, and every server call is checked by the
 * arguments the scripted objects record. Message tests read the TMessageRequest the fake window
 * keeps, so the text, type, buttons, captions and font that the broker chooses can be compared as
 * plain values. Failures are checked by what reaches the output argument: an empty value,
 * "unKnow", -1 or false.
 */
#include "server/Brokers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/DBClient.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Environment.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedObject.h"

namespace {

using test_support::MakeScripted;
using test_support::ScriptedObject;

// The program window as the broker sees it: it holds right 34, marks the
// texts it displays and hands back "returned" from a lookup.
class FakeWindow : public test_support::FakeBrokerOwner {
 public:
  // These values come back in the checks below: the handle 4242 in the F2 parameters and ExecWork,
  // the caption on each dialog, "returned" after a state-2 lookup, and the brackets around
  // displayed texts.
  FakeWindow() {
    windowHandle = 4242;
    caption = "成本维护";
    lookupReturnValue = Variant("returned");
    rights = {34};
    toDisplay = [](const std::string& text) { return "[" + text + "]"; };
  }
};

class BrokersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker = test_support::NewTestBroker(&window);
    Variant hostObject;
    std::tie(host, hostObject) = MakeScripted();
    broker->SetHostObject(hostObject);
    // Code 000032 comes back as a bare "%s", so its message shows only the text passed in; every
    // other code comes back as kind letter, code and " [%s]", and that prefix lets the message
    // tests see which letter the text was fetched with.
    host->On("GetMessage", [](VarArgs& a) {
      const std::string code = a[1].Get().AsString();
      if (code == "000032") return Variant("%s");
      return Variant(a[0].Get().AsString() + code + " [%s]");
    });
  }

  FakeWindow window;
  TBrokers* broker = nullptr;
  std::shared_ptr<ScriptedObject> host;
  // Every test runs under ANSI code page 936 unless it opens its own scope, as the dialog test
  // does.
  ScopedAnsiCodePage codePage{936};
};

// ConnectServices asks the host only for the services whose bits are set in the mask, then reads
// the program record through the validator's CheckValue.
TEST_F(BrokersTest, ConnectServicesFetchesTheMaskedServicesAndTheProgramRecord) {
  auto [validator, validatorVar] = MakeScripted();
  auto [counter, counterVar] = MakeScripted();
  host->Answer("Com_Validator", validatorVar).Answer("Com_Counter", counterVar);
  // Com_F2Window is not registered: bit 4 is off, so it must not be asked for.
  validator->On("CheckValue", [](VarArgs& a) {
    // The record array fills slot 0 with the name, slot 1 with the print program, slot 7 with the
    // flag "Y", and slots 9 and 10 with the names chosen under code pages 437 and 950.
    a[4].Set(Variant::ArrayOf({Variant("Cost"), Variant("PRT01"), Variant(), Variant(), Variant(), Variant(),
                               Variant(), Variant("Y"), Variant(), Variant("Cost (en)"), Variant("成本表")}));
    return Variant(true);
  });
  broker->SetServiceMask(2 | 8);
  ASSERT_TRUE(broker->ConnectServices());
  EXPECT_TRUE(broker->ValidatorObject().IsObject());
  EXPECT_TRUE(broker->CounterObject().IsObject());
  EXPECT_TRUE(broker->F2WindowObject().IsEmpty());
  EXPECT_EQ(broker->ProgramName(), "Cost");
  EXPECT_EQ(broker->PrintProgram(), "PRT01");
  EXPECT_TRUE(broker->ProgramFlag());
  const auto checks = validator->CallsOf("CheckValue");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].args[0].AsString(), "ADMMB");
  EXPECT_EQ(checks[0].args[1].AsString(), "06");
  // The key array holds the two values PMV21 and DEMO that the test broker carries, and PMV21 is
  // sent again in slot 5.
  EXPECT_EQ(checks[0].args[3], Variant::ArrayOf({Variant("PMV21"), Variant("DEMO")}));
  EXPECT_EQ(checks[0].args.at(5).AsString(), "PMV21");

  // LoadProgramInfo chooses a name from the stored record by the window's UI code page: 437 takes
  // slot 9 and 950 takes slot 10. The page is reset to 936 afterwards so that later checks see the
  // default again.
  window.uiCodePage = "437";
  broker->LoadProgramInfo();
  EXPECT_EQ(broker->ProgramName(), "Cost (en)");
  window.uiCodePage = "950";
  broker->LoadProgramInfo();
  EXPECT_EQ(broker->ProgramName(), "成本表") << "the traditional name the record keeps";
  window.uiCodePage = "936";

  // A second connect keeps the services it has.
  EXPECT_TRUE(broker->ConnectServices());
  EXPECT_EQ(host->CallsOf("Com_Validator").size(), 1u);
}

// The host throws on the first request, ConnectServices returns false and three beeps sound. A
// host that is not an object fails at once, without a beep and without an exception.
TEST_F(BrokersTest, ConnectServicesFailsQuietly) {
  int beeps = 0;
  SetBeepHook([&] { ++beeps; });
  host->On("Com_Validator", [](VarArgs&) -> Variant { throw EOleError("host gone"); });
  EXPECT_FALSE(broker->ConnectServices());
  EXPECT_EQ(beeps, 3);
  broker->SetHostObject(Variant("not an object"));
  EXPECT_FALSE(broker->ConnectServices());
  EXPECT_EQ(beeps, 3);
  SetBeepHook(nullptr);
}

// The sys-info array has two rows and three columns: row 0 holds the names, row 1 the values.
TEST_F(BrokersTest, SystemParametersAndServerData) {
  auto [counter, counterVar] = MakeScripted();
  broker->SetCounterObject(counterVar);
  Variant info = Variant::CreateArray(0, 1, 0, 2);
  const char* pairs[3][2] = {{"SYS001", "1"}, {"Sys011", "202612"}, {"", "ignored"}};
  for (int i = 0; i < 3; ++i) {
    info.At(0, i) = pairs[i][0];
    info.At(1, i) = pairs[i][1];
  }
  counter->Answer("GetSysInfo", info);
  ASSERT_TRUE(broker->LoadSysParams());
  EXPECT_EQ(counter->CallsOf("GetSysInfo")[0].args[0].AsString(), "C01");
  // The lookup ignores case, because "sys011" finds the value stored as "Sys011". The pair with an
  // empty name is dropped, which leaves two entries.
  EXPECT_EQ(broker->GetSysParam("sys011"), "202612");
  EXPECT_EQ(broker->GetSysParam(""), "");
  EXPECT_EQ(broker->SysParams().Count(), 2);
  broker->SetSysParam("SYS001", "3");
  EXPECT_EQ(broker->GetSysParam("SYS001"), "3");

  // An empty GetSysInfo answer makes LoadSysParams fail.
  counter->Answer("GetSysInfo", Variant());
  EXPECT_FALSE(broker->LoadSysParams());

  // MaxRecords parses MAX_RECORD from the server data. A value that is not a number, or a missing
  // line, gives 0; with this setup 100 comes back as 40, while 25 and 40 come back as given.
  const std::pair<const char*, int> limits[] = {{"MAX_RECORD=100", 40}, {"MAX_RECORD=abc", 0}, {"", 0},
                                                {"MAX_RECORD=25", 25}, {"MAX_RECORD=40", 40}};
  for (const auto& [line, expected] : limits) {
    broker->ServerData().SetText(line);
    EXPECT_EQ(broker->MaxRecords(), expected) << line;
  }
}

TEST_F(BrokersTest, ServerCallsGoThroughTheCounterService) {
  Variant output = 5;
  // With no counter service, CallServer clears the output instead of leaving the 5 in it.
  broker->CallServer("SimpleSql", Variant::ArrayOf({Variant("select 1")}), output);
  EXPECT_TRUE(output.IsEmpty());  // no counter service

  auto [counter, counterVar] = MakeScripted();
  broker->SetCounterObject(counterVar);
  counter->Answer("GETCOUNTER",
                  Variant::ArrayOf({Variant::ArrayOf({Variant("成本"), Variant("Cost"), Variant("成本表")})}));
  std::string name;
  // The quote in the program code is doubled inside the SQL that is sent, as the check on args[1]
  // shows.
  broker->QueryProgramName("PMV'21", name);
  EXPECT_EQ(name, "成本");
  const auto call = counter->CallsOf("GETCOUNTER").at(0);
  EXPECT_EQ(call.args[0].AsString(), "SimpleSQL");
  EXPECT_EQ(call.args[1].At(0).AsString(), "SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PMV''21'");
  EXPECT_EQ(call.args[1].At(1).AsString(), "MB002,MB011,MB012,MB013");
  // The program goes with every call: the host reads by the user's rights on it.
  EXPECT_EQ(call.args[2], Variant::ArrayOf({Variant("C01"), Variant("DEMO"), Variant("PMV21")}));
  window.uiCodePage = "437";
  broker->QueryProgramName("PMV21", name);
  EXPECT_EQ(name, "Cost");
  window.uiCodePage = "950";
  broker->QueryProgramName("PMV21", name);
  EXPECT_EQ(name, "成本表") << "the traditional name of the program record";
  // A traditional name that is only a blank falls back to the first column.
  counter->Answer("GETCOUNTER", Variant::ArrayOf({Variant::ArrayOf({Variant("成本"), Variant("Cost"), Variant(" ")})}));
  broker->QueryProgramName("PMV21", name);
  EXPECT_EQ(name, "成本") << "without a traditional name, the name";
  // An empty answer leaves the name as the program code itself.
  counter->Answer("GETCOUNTER", Variant());
  broker->QueryProgramName("PMV21", name);
  EXPECT_EQ(name, "PMV21");
}

// No validator and a throwing validator both give false rather than an exception. When the call
// succeeds, the output comes from the fifth argument and the result from the script, which here
// depends on DEMO arriving as the third argument.
TEST_F(BrokersTest, ValidatorFailuresAnswerFalse) {
  Variant output;
  EXPECT_FALSE(broker->CheckValue("INVMB", "01", output, Variant("A")));  // no validator
  auto [validator, validatorVar] = MakeScripted();
  broker->SetValidatorObject(validatorVar);
  validator->On("QueryData", [](VarArgs&) -> Variant { throw EOleError("boom"); });
  EXPECT_FALSE(broker->QueryData("INVMB", "01", output, Variant("A")));
  validator->On("CheckValue", [](VarArgs& a) {
    a[4].Set(Variant("item"));
    return Variant(a[2].Get().AsString() == "DEMO");
  });
  EXPECT_TRUE(broker->CheckValue("INVMB", "01", output, Variant("A")));
  EXPECT_EQ(output.AsString(), "item");
}

TEST_F(BrokersTest, QueryMaxSeqSendsTheKeyOfTheCurrentRecord) {
  // A three-field dataset with one appended record, in which TA003 is never set.
  auto* data = new TClientDataSet(&window);
  for (const char* name : {"TA001", "TA002", "TA003"}) {
    auto* field = new TStringField(data);
    field->SetFieldName(name);
    field->SetSize(10);
    field->SetDataSet(data);
  }
  data->CreateDataSet();
  data->Append();
  data->FieldByName("TA001")->SetAsString("A01");
  data->FieldByName("TA002")->SetAsString("20261212");
  std::string output;
  broker->QueryMaxSeq(data, "COPTA", output, "20261212", "TA001,TA002,TA003");
  // "unKnow" is the output for each failure here: no validator, a false answer, or a thrown error.
  EXPECT_EQ(output, "unKnow");  // no validator

  auto [validator, validatorVar] = MakeScripted();
  broker->SetValidatorObject(validatorVar);
  validator->On("QueryMaxSeq", [](VarArgs& a) {
    a[6].Set(Variant("0004"));
    return Variant(true);
  });
  broker->QueryMaxSeq(data, "COPTA", output, "20261212", "TA001,TA002,TA003");
  EXPECT_EQ(output, "0004");
  const auto call = validator->CallsOf("QueryMaxSeq").at(0);
  // Only the values set on the current record, A01 and 20261212, are sent as the key, even though
  // three key fields are named.
  EXPECT_EQ(call.args[2], Variant::ArrayOf({Variant("A01"), Variant("20261212")}));
  EXPECT_EQ(call.args[4].AsString(), "PMV21");
  EXPECT_EQ(call.args[5].AsString(), "DEMO");

  validator->Answer("QueryMaxSeq", Variant(false));
  broker->QueryMaxSeq(data, "COPTA", output, "20261212", "TA001,TA002,TA003");
  EXPECT_EQ(output, "unKnow");
  validator->On("QueryMaxSeq", [](VarArgs&) -> Variant { throw EOleError("no such table"); });
  broker->QueryMaxSeq(data, "COPTA", output, "20261212", "TA001,TA002,TA003");
  EXPECT_EQ(output, "unKnow");
}

// Each kind letter picks a dialog type and a set of buttons. Kind T fetches its text as an E
// message and then adds a question line.
TEST_F(BrokersTest, MessageKindsDecideTheDialog) {
  struct Case {
    const char* kind;
    const char* fetched;  // kind letter the text is fetched with
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };
  const Case cases[] = {
      {"E", "E", mtError, {mbOK}},
      {"W", "W", mtWarning, {mbOK, mbCancel}},
      {"C", "C", mtWarning, {mbOK, mbCancel}},
      {"D", "D", mtWarning, {mbYes, mbNo, mbCancel}},
      {"I", "I", mtInformation, {mbOK}},
      {"Q", "Q", mtConfirmation, {mbOK, mbCancel}},
      {"T", "E", mtError, {mbYes, mbNo, mbCancel, mbYesToAll}},
      {"Z", "Z", mtCustom, {mbOK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    window.dialogs.clear();
    window.answer = 6;
    // The broker returns the window's answer unchanged (6 here), adds a blank after the formatted
    // text and tags the request with the kind and code joined by ";".
    EXPECT_EQ(broker->ShowMessageCode(c.kind, "000001", {Variant("ME001")}), 6);
    ASSERT_EQ(window.dialogs.size(), 1u);
    const TMessageRequest& d = window.dialogs[0];
    std::string text = std::string(c.fetched) + "000001 [ME001] ";
    if (std::string(c.kind) == "T") text += "\n是否继续?";
    EXPECT_EQ(d.Text, text);
    EXPECT_EQ(d.Type, c.type);
    EXPECT_EQ(d.Buttons, c.buttons);
    EXPECT_EQ(d.Caption, "成本维护");
    EXPECT_EQ(d.MessageCode, std::string(c.kind) + ";000001");
    EXPECT_EQ(d.DefaultButton, mbOK);
  }
  // One AfterMessage for each of the eight dialogs shown.
  EXPECT_EQ(window.afterMessages, 8);
}

// A cancelled warning is returned as 2 unless the abort flag is set. In that case EAbort is thrown
// before AfterMessage runs, while an OK answer (1) passes even with the flag set.
TEST_F(BrokersTest, WarningCancelledAbortsWhenAsked) {
  window.answer = 2;  // Cancel
  EXPECT_EQ(broker->ShowMessageCode("W", "000004", {Variant("x")}, 936, false), 2);
  EXPECT_EQ(window.afterMessages, 1);
  EXPECT_THROW(broker->ShowMessageCode("W", "000004", {Variant("x")}, 936, true), EAbort);
  EXPECT_EQ(window.afterMessages, 1);  // no AfterMessage after the abort
  window.answer = 1;
  EXPECT_EQ(broker->ShowMessageCode("W", "000004", {Variant("x")}, 936, true), 1);
}

// The interface mode and the code pages choose the button captions, any blank padding after the
// text, and the font charset. The default-button argument 3 makes Cancel the default.
TEST_F(BrokersTest, DialogLooksFollowTheCodePages) {
  struct Case {
    uint8_t mode;
    const char* ui;
    const char* system;
    int ansi;
    const char* text;
    std::vector<std::string> captions;
    int charset;
  };
  const Case cases[] = {
      {0, "936", "936", 936, "Q000009 [a] ", {"确定", "取消"}, 134},
      {2, "950", "936", 936, "Q000009 [a]     " "      ", {"確定", "取消"}, 136},
      {0, "437", "437", 1252, "Q000009 [a]       ", {"OK", "Cancel"}, 134},
      {4, "936", "950", 950, "Q000009 [a]     " "      ", {"确定", "取消"}, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    ScopedAnsiCodePage ansi(c.ansi);
    window.dialogs.clear();
    window.interfaceMode = c.mode;
    window.uiCodePage = c.ui;
    window.systemCodePage = c.system;
    broker->ShowMessageCode("Q", "000009", {Variant("a")}, 936, false, 3);
    const TMessageRequest& d = window.dialogs.at(0);
    EXPECT_EQ(d.Text, c.text);
    std::vector<std::string> captions;
    for (TMsgDlgBtn button : {mbOK, mbCancel}) captions.push_back(ButtonCaption(d, button));
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(d.DefaultButton, mbCancel);
    EXPECT_EQ(d.FontName, "SimSun");
    EXPECT_EQ(d.FontCharset, c.charset);
  }
}

// A format the arguments cannot fill still gets the arguments appended: "%d rows" with "many"
// gives "%d rows many ". An empty message text leaves just the trailing blank.
TEST_F(BrokersTest, MessageWithoutTextOrWithBadPlaceholders) {
  host->Answer("GetMessage", Variant("%d rows"));
  broker->ShowMessageCode("I", "000010", {Variant("many")});
  EXPECT_EQ(window.dialogs.at(0).Text, "%d rows many ");
  host->Answer("GetMessage", Variant(""));
  broker->ShowMessageCode("I", "000010", {});
  EXPECT_EQ(window.dialogs.at(1).Text, " ");
}

// The window's lookup state decides the path. With state 1 the broker stores a 14-slot parameter
// array on the window and leaves the output alone; with state 2 it takes the window's return
// value; with state 0 it calls F2GetData with 20 slots.
TEST_F(BrokersTest, LookupDependsOnTheWindowsLookupState) {
  auto [f2, f2Var] = MakeScripted();
  broker->SetF2WindowObject(f2Var);
  broker->ServerData().SetText("BaseLimited=A01,A02");
  f2->Answer("F2GetData", Variant::ArrayOf({Variant::ArrayOf({Variant("ITEM1")})}));

  Variant output = "untouched";
  window.lookupState = 1;
  broker->LookupData("INVMB", "01", Variant("p"), "IT", true, false, 0, "", "x2", "x3", output);
  EXPECT_EQ(output.AsString(), "untouched");
  ASSERT_EQ(window.lookupOpenParam.HighBound(1), 13);
  EXPECT_EQ(window.lookupOpenParam.At(0).AsString(), "INVMB");
  EXPECT_EQ(window.lookupOpenParam.At(3).AsInteger(), 1);
  EXPECT_EQ(window.lookupOpenParam.At(5).AsString(), "DEMO");
  EXPECT_EQ(window.lookupOpenParam.At(8).AsString(), "");  // X1 empty: none of the three taken
  EXPECT_EQ(window.lookupOpenParam.At(13).AsString(), "9");
  EXPECT_TRUE(f2->calls.empty());

  window.lookupState = 2;
  broker->LookupData("INVMB", "01", Variant(), "", false, false, 0, "", "", "", output);
  EXPECT_EQ(output.AsString(), "returned");

  window.lookupState = 0;
  broker->LookupData("INVMB", "01", Variant("p"), "IT", true, false, 0, "x1", "x2", "x3", output);
  EXPECT_EQ(output.At(0).At(0).AsString(), "ITEM1");
  const Variant params = f2->CallsOf("F2GetData").at(0).args[0];
  ASSERT_EQ(params.HighBound(1), 19);
  EXPECT_TRUE(params.At(3).AsBoolean());
  EXPECT_EQ(params.At(5).AsString(), "C01");
  EXPECT_EQ(params.At(7).AsInteger(), 4242);
  EXPECT_FALSE(params.At(9).AsBoolean());
  EXPECT_EQ(params.At(11).AsString(), "x1");
  // Slot 14 is the BaseLimited value from the server data, and slot 7 is the window handle.
  EXPECT_EQ(params.At(14).AsString(), "A01,A02");
  EXPECT_FALSE(params.At(15).AsBoolean());  // rights 33 or 35
  EXPECT_TRUE(params.At(16).AsBoolean());   // rights 32 or 34
  EXPECT_TRUE(params.At(17).IsObject());
  EXPECT_EQ(params.At(18).AsString(), "KX");
  EXPECT_EQ(params.At(19).AsString(), "PMV21");
}

// ExecWork's negative result is passed back unchanged, and its fifth argument becomes the output.
// When asked for, an error dialog is shown, built from the program name that GETCOUNTER gives and
// marked by the window.
TEST_F(BrokersTest, StartProgramReportsTheHostsFailure) {
  auto [counter, counterVar] = MakeScripted();
  broker->SetCounterObject(counterVar);
  counter->Answer("GETCOUNTER", Variant::ArrayOf({Variant::ArrayOf({Variant("订单维护")})}));
  Variant modes;
  host->On("ExecWork", [&](VarArgs& a) {
    modes = a[2].Get();
    a[4].Set(Variant("out"));
    return Variant(-5);
  });
  Variant output;
  EXPECT_EQ(broker->StartProgram("ORD01", Variant("cond"), true, output), -5);
  EXPECT_EQ(output.AsString(), "out");
  EXPECT_EQ(modes, Variant::ArrayOf({Variant(0), Variant(4), Variant()}));
  const auto exec = host->CallsOf("ExecWork").at(0);
  EXPECT_EQ(exec.args[0], Variant::ArrayOf({Variant("KX"), Variant("C01"), Variant("ORD01"), Variant(4242)}));
  EXPECT_EQ(exec.args[3].AsInteger(), 2);
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0].Text, "[订单维护]作业程序无运行作业权限! ");
  EXPECT_EQ(window.dialogs[0].Type, mtError);

  EXPECT_EQ(broker->StartProgram("ORD01", Variant(), false, output), -5);
  EXPECT_EQ(window.dialogs.size(), 1u);  // no message when not asked
  broker->SetHostObject(Variant());
  // Without a host object, StartProgram returns -1.
  EXPECT_EQ(broker->StartProgram("ORD01", Variant(), true, output), -1);
}

// An empty output is given both with no F2 service and when the call throws. The throw also shows
// message 000032, whose "%s" text carries the displayed update notice.
TEST_F(BrokersTest, CalculatorFailureAsksForAnUpdate) {
  std::string output = "old";
  broker->GetCalcValue("1+1", output);
  EXPECT_EQ(output, "");  // no service
  auto [f2, f2Var] = MakeScripted();
  broker->SetF2WindowObject(f2Var);
  f2->Answer("GetCalcValue", Variant(2.5));
  broker->GetCalcValue("1+1.5", output);
  EXPECT_EQ(output, "2.5");
  f2->On("GetCalcValue", [](VarArgs&) -> Variant { throw EOleError("old library"); });
  broker->GetCalcValue("1+1", output);
  EXPECT_EQ(output, "");
  EXPECT_EQ(window.dialogs.at(0).Text, "[请更新PickwinC.dll] ");
}

}  // namespace
