// The field handlers of the root data module: dates, months, times,
// durations, percentages and codes between their stored layouts and what the
// user sees and types in each date order; their checks and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/LibRTTI.h"
#include "framework/RadicalCD.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/DateUtils.h"
#include "platform/sys/SysUtils.h"
#include "server/Brokers.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "text/LibStrs.h"

namespace {

using test_support::FakeBrokerOwner;
using test_support::MakeScripted;
using test_support::ScriptedObject;

// Data module under test; IsLocalServer is forced to answer true, so every handler runs as it does
// for a local server.
class THandlersDm : public TdmRadical {
 public:
  explicit THandlersDm(TComponent* owner) : TdmRadical(owner) {}
  bool IsLocalServer() override { return true; }
};

// Gives one field per handler kind, each string sized to its stored layout: TM holds 4 characters
// as in "0930", DT 8 as in "20240229", YM 6, MD 4, and TS 17 as in "20240301134501250" (date, time
// and milliseconds run together).
TPacketMetaData HandlerFields() {
  return {PacketField("TM", ftString, 4),  PacketField("DY", ftString, 2),  PacketField("DT", ftString, 8),
          PacketField("DD", ftDate),       PacketField("MD", ftString, 4),  PacketField("YM", ftString, 6),
          PacketField("YR", ftString, 4),  PacketField("PC", ftFloat),      PacketField("SE", ftInteger),
          PacketField("CD", ftString, 20), PacketField("TS", ftString, 17), PacketField("BT", ftString, 1)};
}

// Each test starts on an appended record of a client dataset over an in-memory provider, with a
// broker whose host and F2 window are scripted objects, so handlers can be called directly on that
// one row in insert state.
class FieldHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker = test_support::NewTestBroker(&window);
    std::tie(host, hostVar) = MakeScripted();
    broker->SetHostObject(hostVar);
    // Host messages are answered and recorded, which lets Rejection read window.messages after a
    // handler ran.
    test_support::AnswerMessages(*host);
    std::tie(f2, f2Var) = MakeScripted();
    broker->SetF2WindowObject(f2Var);
    dm = CreateForm<THandlersDm>(&window);
    dm->SetBroker(broker);
    // Date order 1 with "/" is the baseline that tests change and then restore; under it
    // "20240229" shows as "2024/02/29".
    dm->SetSys001Value(1);
    dm->SetSys002Text("/");

    memory = std::make_shared<TMemoryProviderServer>();
    memory->AddProvider("pvdAll", HandlerFields(), {});
    remote = new TCustomRemoteServer(&window);
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(dm);
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdAll");
    // The order matters: Append needs an open dataset, and the record stays in insert state, which
    // the validation handlers need before they check anything (see the Post case in
    // TimeDayAndMonthChecksAtTheirBounds).
    cds->Open();
    cds->Append();
  }

  TField* F(const char* name) { return cds->FieldByName(name); }
  // Stores a value as it is (no handler) and answers the handler's text.
  std::string Shown(const char* handler, const char* field, const Variant& stored) {
    F(field)->SetValue(stored);
    // Starts as "unset" so that a handler that never writes the text shows up in the failing
    // expectation.
    std::string text = "unset";
    // The last argument is the display-text flag of the get-text event, so the handler formats for
    // showing, not for editing.
    dm->FieldHandler(handler).As<TFieldGetTextEvent>()(F(field), text, true);
    return text;
  }
  // Types a text through the handler and answers the stored value.
  Variant Typed(const char* handler, const char* field, const std::string& text) {
    dm->FieldHandler(handler).As<TFieldSetTextEvent>()(F(field), text);
    return F(field)->Value();
  }
  // The mask handler writes the edit mask into the string; the ";1; " tail follows the edit-mask
  // convention of saving literals, with a space as the blank character.
  std::string Mask(const char* handler) {
    std::string mask;
    dm->FieldHandler(handler).As<TTextOutEvent>()(mask);
    return mask;
  }
  // Runs a validation handler on a stored value; the message code shown, ""
  // when it passed. A rejection must be the silent abort.
  std::string Rejection(const char* handler, const char* field, const Variant& stored) {
    F(field)->SetValue(stored);
    // Cleared first so that only messages raised by this one call are judged.
    window.messages.clear();
    try {
      dm->FieldHandler(handler).As<TFieldNotifyEvent>()(F(field));
    } catch (const EAbort&) {
      // An abort with no message gets its own result text, so an expectation on a code fails
      // visibly instead of passing on "".
      return window.messages.empty() ? "aborted without a message" : window.messages.at(0);
    }
    // A message shown without an abort is flagged as well, because a check that only warns does
    // not stop the edit.
    return window.messages.empty() ? "" : "message without abort: " + window.messages.at(0);
  }
  // A validation handler on a stored value rejects with the code ("": passes).
  void ExpectCheck(const char* handler, const char* field, const char* stored, const char* code) {
    const std::string result = Rejection(handler, field, Variant(stored));
    // A non-empty code is matched as a substring, since the shown message may hold more than the
    // bare code.
    if (*code)
      EXPECT_NE(result.find(code), std::string::npos) << handler << " " << stored << ": " << result;
    else
      EXPECT_EQ(result, "") << handler << " " << stored;
  }

  // Declared first, so the code page is set before the other members are built and is restored
  // only after they are gone.
  ScopedAnsiCodePage codePage{936};
  // Owns the broker, data module and remote server for the test, and collects the messages that
  // handlers show.
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
  THandlersDm* dm = nullptr;
  std::shared_ptr<ScriptedObject> host, f2;
  Variant hostVar, f2Var;
  std::shared_ptr<TMemoryProviderServer> memory;
  TCustomRemoteServer* remote = nullptr;
  TClientDataSet* cds = nullptr;
};

// ---- Masks -------------------------------------------------------------------------

TEST_F(FieldHandlersTest, DateMasksFollowTheDateOrderAndSeparator) {
  // One row per date order, giving the expected masks for full date, year-month and year; for
  // example, order 4 has a two-digit year ("99/99/99") and order 5 a three-digit one
  // ("999.99.99").
  struct Case {
    int order;
    const char* sep;
    const char* date;
    const char* yearMonth;
    const char* year;
  } cases[] = {
      {1, "/", "9999/99/99;1; ", "9999/99;1; ", "9999;1; "}, {2, "/", "99/99/9999;1; ", "99/9999;1; ", "9999;1; "},
      {3, "-", "99-99-9999;1; ", "99-9999;1; ", "9999;1; "}, {4, "/", "99/99/99;1; ", "99/99;1; ", "99;1; "},
      {5, ".", "999.99.99;1; ", "999.99;1; ", "999;1; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    dm->SetSys001Value(c.order);
    dm->SetSys002Text(c.sep);
    EXPECT_EQ(Mask("DateFieldEditMask"), c.date);
    EXPECT_EQ(Mask("YMFieldEditMask"), c.yearMonth);
    EXPECT_EQ(Mask("YearFieldEditMask"), c.year);
    // The month-day mask is two digits, the separator and two digits in every order; only the
    // separator changes.
    EXPECT_EQ(Mask("MDFieldEditMask"), std::string("99") + c.sep + "99;1; ");
  }
  // These masks do not depend on the order; they are checked once, under the order 5 and "." left
  // by the loop.
  EXPECT_EQ(Mask("TimeFieldEditMask"), "99:99;1; ");
  EXPECT_EQ(Mask("DayFieldEditMask"), "99;1; ");
  EXPECT_EQ(Mask("MonthFieldEditMask"), "99;1; ");
  EXPECT_EQ(Mask("PercentFieldEditMask"), "###.##%;1; ");
  EXPECT_EQ(Mask("SecondFieldEditMask"), "9999:99:99;1; ");
}

TEST_F(FieldHandlersTest, NumberFormatsByDigits) {
  // Takes a digit count and rewrites the display format in place.
  auto display = dm->FieldHandler("NumberFieldDisplayFormat").As<TDigitsFormatEvent>();
  ASSERT_TRUE(display);
  struct Case {
    int digits;
    const char* format;
  } cases[] = {{0, "#,##0.#######"}, {2, "#,##0.00"}, {11, "#,##0.00000000000"}, {15, "#,##0.00000000000"},
               {-1, "kept"}};
  for (const auto& c : cases) {
    std::string format = "kept";
    display(c.digits, format);
    EXPECT_EQ(format, c.format) << c.digits << " digits";
  }
  std::string edit;
  dm->FieldHandler("NumberFieldEditFormat").As<TTextOutEvent>()(edit);
  EXPECT_EQ(edit, "##0.#######");
}

TEST_F(FieldHandlersTest, HandlersAreReachedByNameWithTheirEventType) {
  // Lookup by name ignores case, and As<T> answers an empty event when the stored handler has
  // another event type; an unknown name answers empty too.
  EXPECT_TRUE(dm->FieldHandler("datefieldgettext").As<TFieldGetTextEvent>());
  EXPECT_FALSE(dm->FieldHandler("DateFieldGetText").As<TFieldSetTextEvent>()) << "a get-text handler is no set-text";
  EXPECT_FALSE(dm->FieldHandler("NoSuchHandler"));
  // Bound by name as the per-user settings do.
  SetMethodPropByName(F("YM"), "OnGetText", dm->FieldHandler("YMFieldGetText"));
  F("YM")->SetAsString("200403");
  EXPECT_EQ(F("YM")->DisplayText(), "2004/03");
}

// ---- Time, day, month ---------------------------------------------------------------

TEST_F(FieldHandlersTest, TimeIsShownWithAColonAndTypedPartsAreZeroPadded) {
  EXPECT_EQ(Shown("TimeFieldGetText", "TM", Variant("0930")), "09:30");
  EXPECT_EQ(Shown("TimeFieldGetText", "TM", Variant::Null()), "");
  struct Case {
    const char* typed;
    Variant stored;
  } cases[] = {{"9:5", Variant("0905")}, {"23:59", Variant("2359")}, {"  :  ", Variant::Null()},
               {"x:7", Variant("0007")}, {"", Variant::Null()}};
  for (const auto& c : cases) EXPECT_EQ(Typed("TimeFieldSetText", "TM", c.typed), c.stored) << c.typed;
}

TEST_F(FieldHandlersTest, TimeDayAndMonthChecksAtTheirBounds) {
  struct Case {
    const char* handler;
    const char* field;
    const char* stored;
    const char* code;  // "" passes
  } cases[] = {
      {"TimeFieldValidate", "TM", "2359", ""},      {"TimeFieldValidate", "TM", "2400", "100187"},
      {"TimeFieldValidate", "TM", "0060", "100187"}, {"TimeFieldValidate", "TM", "930", "100187"},
      {"TimeFieldValidate", "TM", "", ""},          {"DayFieldValidate", "DY", "31", ""},
      {"DayFieldValidate", "DY", "32", "000005"},   {"DayFieldValidate", "DY", "00", "000005"},
      {"DayFieldValidate", "DY", "01", ""},         {"MonthFieldValidate", "DY", "12", ""},
      {"MonthFieldValidate", "DY", "13", "100002"}, {"MonthFieldValidate", "DY", "0", "100002"},
  };
  for (const auto& c : cases) ExpectCheck(c.handler, c.field, c.stored, c.code);
  // Browsing: nothing is checked.
  F("TM")->SetAsString("2400");
  cds->Post();
  EXPECT_NO_THROW(dm->TimeFieldValidate(F("TM")));
}

TEST_F(FieldHandlersTest, DayAndMonthAreStoredZeroPaddedAndRefuseText) {
  // Text is trimmed and zero-padded (" 7 " gives "07") and blank text stores Null; non-numeric
  // text raises EConvertError before the field is written, so "05" survives.
  EXPECT_EQ(Typed("DayFieldSetText", "DY", " 7 "), Variant("07"));
  EXPECT_EQ(Typed("MonthFieldSetText", "DY", "12"), Variant("12"));
  EXPECT_EQ(Typed("DayFieldSetText", "DY", "  "), Variant::Null());
  F("DY")->SetAsString("05");
  EXPECT_THROW(Typed("MonthFieldSetText", "DY", "ab"), EConvertError);
  EXPECT_EQ(F("DY")->AsString(), "05");
}

// ---- Dates ----------------------------------------------------------------------------

TEST_F(FieldHandlersTest, DatesInEachOrder) {
  struct Case {
    int order;
    const char* shown;
  } cases[] = {{1, "2024/02/29"}, {2, "02/29/2024"}, {3, "29/02/2024"}, {4, "113/02/29"}, {5, "113/02/29"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    dm->SetSys001Value(c.order);
    EXPECT_EQ(Shown("DateFieldGetText", "DT", Variant("20240229")), c.shown);
    // A real date field and an eight-character text field give the same text, so the handler reads
    // either layout.
    EXPECT_EQ(Shown("DateFieldGetText", "DD", Variant(EncodeDate(2024, 2, 29))), c.shown);
    EXPECT_EQ(Typed("DateFieldSetText", "DT", c.shown), Variant("20240229"));
    Typed("DateFieldSetText", "DD", c.shown);
    EXPECT_EQ(F("DD")->AsDateTime(), EncodeDate(2024, 2, 29));
  }
  dm->SetSys001Value(1);
  EXPECT_EQ(Shown("DateFieldGetText", "DT", Variant::Null()), "");
  // Unreadable stored text shows as empty rather than raising.
  EXPECT_EQ(Shown("DateFieldGetText", "DT", Variant("garbage")), "");
  EXPECT_EQ(Typed("DateFieldSetText", "DT", "    /  /  "), Variant::Null());
  // A day that does not exist in its year stores Null in a date field.
  EXPECT_EQ(Typed("DateFieldSetText", "DD", "2023/02/29"), Variant::Null()) << "no such day";
}

TEST_F(FieldHandlersTest, DateChecksTheCalendarAndTheRange) {
  struct Case {
    const char* stored;
    bool ok;
  } cases[] = {{"20240229", true}, {"20230229", false}, {"17530101", true}, {"17521231", false},
               {"2024022", false}, {"", true}};
  for (const auto& c : cases) ExpectCheck("DateFieldValidate", "DT", c.stored, c.ok ? "" : "000005");
}

TEST_F(FieldHandlersTest, DateTimeOfATextOrADateField) {
  // The 17-character text is split as yyyymmdd, hhmmss and milliseconds, with a colon before the
  // milliseconds; a date field shows midnight as "00:00:00:000".
  EXPECT_EQ(Shown("DateTimeFieldGetText", "TS", Variant("20240301134501250")), "2024/03/01 13:45:01:250");
  EXPECT_EQ(Shown("DateTimeFieldGetText", "DD", Variant(EncodeDate(2024, 3, 1))), "2024/03/01 00:00:00:000");
  EXPECT_EQ(Shown("DateTimeFieldGetText", "TS", Variant("")), "");
  EXPECT_EQ(Shown("DateTimeFieldGetText", "TS", Variant::Null()), "");
}

TEST_F(FieldHandlersTest, MonthDayAcceptsTheTwentyNinthOfFebruaryInAnyYear) {
  EXPECT_EQ(Shown("MDFieldGetText", "MD", Variant("0229")), "02/29");
  dm->SetSys001Value(3);
  EXPECT_EQ(Shown("MDFieldGetText", "MD", Variant("0229")), "29/02");
  // Order 3 puts the day first, and a one-digit month is padded on the way in: "29/2" gives
  // "0229".
  EXPECT_EQ(Typed("MDFieldSetText", "MD", "29/2"), Variant("0229"));
  dm->SetSys001Value(1);
  EXPECT_EQ(Typed("MDFieldSetText", "MD", "2/29"), Variant("0229"));
  EXPECT_EQ(Typed("MDFieldSetText", "MD", "  /  "), Variant::Null());
  struct Case {
    const char* stored;
    bool ok;
  } cases[] = {{"0229", true}, {"0230", false}, {"1231", true}, {"1301", false}, {"0100", false}};
  for (const auto& c : cases) ExpectCheck("MDFieldValidate", "MD", c.stored, c.ok ? "" : "000005");
}

// ---- Year-month and year -------------------------------------------------------------

TEST_F(FieldHandlersTest, YearMonthInEachOrder) {
  struct Case {
    int order;
    const char* shown;
    const char* typed;
  } cases[] = {{1, "2004/03", "2004/3"}, {2, "03/2004", "3/2004"}, {3, "03/2004", "03/2004"},
               {4, "93/03", "93/3"},     {5, "093/03", "93/03"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    dm->SetSys001Value(c.order);
    EXPECT_EQ(Shown("YMFieldGetText", "YM", Variant("200403")), c.shown);
    EXPECT_EQ(Typed("YMFieldSetText", "YM", c.typed), Variant("200403"));
  }
  dm->SetSys001Value(1);
  // Stored text that is blank or too short shows as empty.
  EXPECT_EQ(Shown("YMFieldGetText", "YM", Variant("  ")), "");
  EXPECT_EQ(Shown("YMFieldGetText", "YM", Variant("0")), "");
  EXPECT_EQ(Typed("YMFieldSetText", "YM", " "), Variant::Null());
  // Blank text stores Null, but a part of zero or less stores an empty string instead.
  EXPECT_EQ(Typed("YMFieldSetText", "YM", "2004/0"), Variant("")) << "a part at or below 0 stores nothing";
  dm->SetSys001Value(0);
  // Order 0 is no known order, and nothing is shown.
  EXPECT_EQ(Shown("YMFieldGetText", "YM", Variant("200403")), "");
}

TEST_F(FieldHandlersTest, YearMonthChecksYearThenMonth) {
  struct Case {
    const char* stored;
    const char* code;
  } cases[] = {{"200403", ""},       {"175301", ""},       {"175212", "200820"}, {"200413", "100002"},
               {"200400", "100002"}, {"20041", "100002"}, {"", ""}};
  for (const auto& c : cases) ExpectCheck("YMFieldValidate", "YM", c.stored, c.code);
}

TEST_F(FieldHandlersTest, YearInEachOrder) {
  struct Case {
    int order;
    const char* shown;
    const char* typed;
  } cases[] = {{1, "2004", "2004"}, {3, "2004", "2004"}, {4, "93", "93"}, {5, "093", "093"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    dm->SetSys001Value(c.order);
    EXPECT_EQ(Shown("YearFieldGetText", "YR", Variant("2004")), c.shown);
    EXPECT_EQ(Typed("YearFieldSetText", "YR", c.typed), Variant("2004"));
  }
  // Unreadable text stores an empty string, and so does any text under an unknown order such as 7.
  EXPECT_EQ(Typed("YearFieldSetText", "YR", "abc"), Variant("")) << "unreadable text stores nothing";
  dm->SetSys001Value(7);
  EXPECT_EQ(Typed("YearFieldSetText", "YR", "2004"), Variant(""));
}

// ---- Percent and duration ------------------------------------------------------------

TEST_F(FieldHandlersTest, PercentIsAFractionShownTimesAHundred) {
  // The stored fraction is multiplied by 100 and shown with two decimals: 0.125 gives "12.50%".
  EXPECT_EQ(Shown("PercentFieldGetText", "PC", Variant(0.125)), "12.50%");
  EXPECT_EQ(Shown("PercentFieldGetText", "PC", Variant::Null()), "");
  struct Case {
    const char* typed;
    double stored;
  } cases[] = {{"12.5%", 0.125}, {" 12.50% ", 0.125}, {"100%", 1.0}, {"7", 0.07}, {"", 0.0}, {"  .  %", 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Typed("PercentFieldSetText", "PC", c.typed).AsDouble(), c.stored)
      << c.typed;
}

TEST_F(FieldHandlersTest, PercentRefusesTextThatIsNoNumberAndKeepsTheValue) {
  // The display label is set so the test can find it in the conversion error message.
  F("PC")->SetDisplayLabel("Rate");
  F("PC")->SetAsFloat(0.25);
  // "1O%" has a letter O in place of a zero; every case must raise and leave 0.25 stored.
  for (const char* typed : {"1O%", "12.x%", "abc"}) {
    try {
      Typed("PercentFieldSetText", "PC", typed);
      ADD_FAILURE() << typed << " was taken";
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find("Rate"), std::string::npos) << e.Message();
    }
    EXPECT_DOUBLE_EQ(F("PC")->AsFloat(), 0.25) << typed;
  }
}

TEST_F(FieldHandlersTest, DurationsInSecondsRefuseMinutesOrSecondsAboveFiftyNine) {
  // 5400 seconds is 1 hour 30 minutes, shown as four-digit hours "0001:30:00".
  EXPECT_EQ(Shown("SecondFldGetText", "SE", Variant(5400)), "0001:30:00");
  EXPECT_EQ(Shown("SecondFldGetText", "SE", Variant::Null()), "");
  struct Case {
    const char* typed;
    int stored;  // -1: refused
  } cases[] = {{"1:30:00", 5400}, {"0", 0},      {"9999:59:59", 9999 * 3600 + 59 * 60 + 59},
               {"1:75:00", -1},   {"0:00:60", -1}, {"10000:00:00", -1}, {"-1:00:00", -1}};
  for (const auto& c : cases) {
    // Reset to 42 before each case, so a refusal can be seen to leave the field unchanged.
    F("SE")->SetAsInteger(42);
    window.messages.clear();
    if (c.stored >= 0) {
      EXPECT_EQ(Typed("SecondFldSetText", "SE", c.typed).AsInteger(), c.stored) << c.typed;
    } else {
      EXPECT_THROW(Typed("SecondFldSetText", "SE", c.typed), EAbort) << c.typed;
      // A refusal must show exactly one message with the code and then abort silently.
      ASSERT_EQ(window.messages.size(), 1u) << c.typed;
      EXPECT_NE(window.messages[0].find("100187"), std::string::npos);
      EXPECT_EQ(F("SE")->AsInteger(), 42) << c.typed;
    }
  }
}

// ---- Display texts and code entry ------------------------------------------------------

TEST_F(FieldHandlersTest, LabelsAndTextFieldsGetTheRealHandlers) {
  F("TS")->SetAsString("20240301120000000");
  F("CD")->SetAsString("A'1");
  cds->Post();
  auto* audit = new TClientDataSet(dm);
  memory->AddProvider("pvdAudit", {PacketField("CREATE_DATE", ftString, 17), PacketField("NOTE", ftString, 10)},
                      {Variant::ArrayOf({Variant("20240301120000000"), Variant("x")})});
  audit->SetRemoteServer(remote);
  audit->SetProviderName("pvdAudit");
  audit->Open();
  // Gives CREATE_DATE the date-time display, so the 17-character text shows as date, time and
  // milliseconds.
  dm->LabelAuditFields(audit);
  EXPECT_EQ(audit->FieldByName("CREATE_DATE")->DisplayText(), "2024/03/01 12:00:00:000");
  // Attaches get-text and set-text handlers to the remaining text fields; NOTE gets both, and its
  // text still shows unchanged as "x".
  dm->PrepareDisplayTexts();
  EXPECT_TRUE(audit->FieldByName("NOTE")->OnGetText);
  EXPECT_TRUE(audit->FieldByName("NOTE")->OnSetText);
  EXPECT_EQ(audit->FieldByName("NOTE")->DisplayText(), "x");
}

TEST_F(FieldHandlersTest, CodeEntryFollowsItsSystemParameter) {
  f2->Answer("F2GetData", Variant::ArrayOf({Variant::ArrayOf({Variant("FOUND")})}));
  struct Case {
    const char* param;
    const char* stored;
    const char* askedCode;  // "" not asked
  } cases[] = {{"1", "typed", ""}, {"2", "FOUND", "67"}, {"3", "FOUND", "66"}, {"", "FOUND", "66"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("SYS056=") + c.param);
    broker->SetSysParam("SYS056", c.param);
    f2->calls.clear();
    dm->CostFieldSetText(F("CD"), "typed");
    EXPECT_EQ(F("CD")->AsString(), c.stored);
    const auto asked = f2->CallsOf("F2GetData");
    if (!*c.askedCode) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    // The request array carries the table name at 0, the code at 1, a parameter list starting with
    // the typed text at 2, and true at 9.
    EXPECT_EQ(asked[0].args[0].At(0).AsString(), "ACTMA");
    EXPECT_EQ(asked[0].args[0].At(1).AsString(), c.askedCode);
    EXPECT_EQ(asked[0].args[0].At(2).At(0).AsString(), "typed") << "the typed text is the default parameter";
    EXPECT_TRUE(asked[0].args[0].At(9).AsBoolean());
  }
  // Nothing found: the typed code stays.
  f2->Answer("F2GetData", Variant());
  broker->SetSysParam("SYS054", "2");
  dm->CustomerFieldSetText(F("CD"), "C9");
  EXPECT_EQ(F("CD")->AsString(), "C9");
  EXPECT_EQ(f2->CallsOf("F2GetData").back().args[0].At(1).AsString(), "62");
  // Empty text stores an empty code.
  dm->CustomerFieldSetText(F("CD"), "");
  EXPECT_EQ(F("CD")->AsString(), "");
}

TEST_F(FieldHandlersTest, BarCodeKeepsTheTypedCodeForAnUnknownSetting) {
  f2->Answer("F2GetData", Variant::ArrayOf({Variant::ArrayOf({Variant("ITEM")})}));
  // The settings "0", "", and "9" keep the typed code and make no call at all.
  for (const char* param : {"0", "", "9"}) {
    broker->SetSysParam("SYS053", param);
    f2->calls.clear();
    dm->BarCodeFieldSetText(F("CD"), "4711");
    EXPECT_EQ(F("CD")->AsString(), "4711") << "SYS053=" << param;
    EXPECT_TRUE(f2->calls.empty());
  }
  // A bar-code type of 2 asks the bar-code table first.
  broker->SetSysParam("SYS053", "1");
  F("BT")->SetAsString("2");
  // Registers the bar-code type field that the bar-code handler reads.
  dm->SetBarCodeTypeField(F("BT"));
  dm->BarCodeFieldSetText(F("CD"), "4711");
  EXPECT_EQ(F("CD")->AsString(), "ITEM");
  EXPECT_EQ(f2->CallsOf("F2GetData").at(0).args[0].At(0).AsString(), "INVMH");
  EXPECT_EQ(f2->CallsOf("F2GetData").at(0).args[0].At(1).AsString(), "01");
}

}  // namespace
