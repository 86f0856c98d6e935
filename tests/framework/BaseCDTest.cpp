// The record data module: opening the main data in packets, digits of number
// fields (quantity, quantity groups, currencies), limits, number entry and
// display, the user's number settings, and the demo database in process.
#include "framework/BaseCD.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"
#include "text/LibStrs.h"
#include "server/Brokers.h"
#include "support/DemoClientTest.h"
#include "support/FakeBrokerOwner.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "support/TestDatabases.h"

namespace {

using test_support::FakeBrokerOwner;
using test_support::MakeScripted;
using test_support::ScriptedObject;

// A data module whose main dataset asks for the provider "pvdMain", the name under which SetUp
// registers the in-memory rows; it also opens SetServerObject to the tests.
class TTestBase : public TdmBase {
 public:
  explicit TTestBase(TComponent* owner) : TdmBase(owner) { cdsMain()->SetProviderName("pvdMain"); }
  using TdmBase::SetServerObject;
};

// Builds one answer row of the currency query: the code, then four digit counts in parameter
// order. GetCurrencyDigits reads RMB's unit cost 4 and price 2 from it, and the money count sets
// the money formats ("##0.##" for RMB).
Variant CurrencyRow(const char* code, int price, int money, int unitCost, int amount) {
  return Variant::ArrayOf({Variant(code), Variant(price), Variant(money), Variant(unitCost), Variant(amount)});
}

class BaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker = test_support::NewTestBroker(&window);
    std::tie(host, hostVar) = MakeScripted();
    broker->SetHostObject(hostVar);
    // An over-limit message then comes out as E100280Cost999999.99: the message code, then the
    // label and the limit through this format.
    test_support::AnswerMessages(*host, "%s%s");  // label and limit
    std::tie(counter, counterVar) = MakeScripted();
    broker->SetCounterObject(counterVar);
    // SimpleSql answers the currency rows; the statement is kept.
    counter->On("GETCOUNTER", [this](VarArgs& a) -> Variant {
      const Variant params = a[1].Get();
      if (a[0].Get().AsString() == "SimpleSql") {
        // Every statement is kept so that tests can count round trips, which shows caching, and
        // check how a code was quoted.
        statements.push_back(params.At(0).AsString());
        std::vector<Variant> rows;
        for (const auto& [code, row] : currencies)
          if (params.At(0).AsString().find("MF001=" + QuotedStr(code)) != std::string::npos) rows.push_back(row);
        // A code with no row yields an empty Variant, and the module turns that into 0 digits for
        // every type.
        return rows.empty() ? Variant() : Variant::ArrayOf(rows);
      }
      // The user settings document that LoadNumberSettings parses; it stays empty unless a test
      // sets it.
      if (a[0].Get().AsString() == "GetUserDefine") return Variant(userDefine);
      return Variant();
    });
    std::tie(validator, validatorVar) = MakeScripted();
    broker->SetValidatorObject(validatorVar);
    // QueryData answers through its fifth argument with each column's precision and scale. ME003
    // has 8 digits, 2 of them after the point, so its limit is 999999.99.
    validator->On("QueryData", [](VarArgs& a) {
      a[4].Set(Variant::ArrayOf({Variant::ArrayOf({Variant("ME003"), Variant(8), Variant(2)}),
                                 Variant::ArrayOf({Variant("ME007"), Variant(18), Variant(2)})}));
      return Variant(true);
    });
    // Created under the fake window, so the messages the module shows collect in window.messages,
    // which the limit test reads.
    dm = CreateForm<TTestBase>(&window);
    dm->SetBroker(broker);
    std::vector<Variant> rows;
    // 100 rows, I1000 to I1099, all in RMB. ME003 runs 1234.5, 1235.5 and so on, so the first
    // record shows 1,234.50 with two money digits. FLAG starts at "0".
    for (int i = 0; i < 100; ++i)
      rows.push_back(Variant::ArrayOf({Variant("I" + std::to_string(1000 + i)), Variant("RMB"), Variant(1234.5 + i),
                                       Variant(2.0), Variant("0")}));
    // ME001 is the key; the column order matches the row values built above.
    memory->AddProvider("pvdMain",
                        {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 4),
                         PacketField("ME003", ftFloat), PacketField("ME007", ftFloat), PacketField("FLAG", ftString, 4)},
                        rows);
    dm->MIDAS()->SetProviderServer(memory);
    // MAX_RECORD sets the packet size, and M11_TABLE and M11_KEY become MainTable and KeyFields.
    broker->ServerData().SetText("MAX_RECORD=100\nM11_TABLE=CSTME\nM11_KEY=ME001,ME002\n");
  }

  TField* F(const char* name) { return dm->cdsMain()->FieldByName(name); }

  // Declared first, so the code page is in force before the other members are built and is
  // restored only after they are destroyed.
  ScopedAnsiCodePage codePage{936};
  FakeBrokerOwner window;
  TBrokers* broker = nullptr;
  TTestBase* dm = nullptr;
  std::shared_ptr<ScriptedObject> host, counter, validator;
  Variant hostVar, counterVar, validatorVar;
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  // O'K carries a quote to test quoting, with 1 digit of every kind against RMB's 2 and 4.
  std::vector<std::pair<std::string, Variant>> currencies = {{"RMB", CurrencyRow("RMB", 2, 2, 4, 2)},
                                                             {"O'K", CurrencyRow("O'K", 1, 1, 1, 1)}};
  std::vector<std::string> statements;
  std::string userDefine;
};

TEST_F(BaseTest, PacketsFollowMaxRecordAndNeverExceedForty) {
  struct Case {
    const char* maxRecord;
    int packet;
  } cases[] = {{"100", 40}, {"40", 40}, {"25", 25}, {"1", 1}, {"", 40}, {"abc", 40}, {"0", 40}, {"-5", 40}};
  for (const auto& c : cases) {
    dm->cdsMain()->Close();
    // Cleared first, so the empty case really runs without a value left over from the case before.
    broker->ServerData().SetValue("MAX_RECORD", "");
    if (*c.maxRecord) broker->ServerData().SetValue("MAX_RECORD", c.maxRecord);
    ASSERT_TRUE(dm->OpenMainData()) << c.maxRecord;
    EXPECT_EQ(dm->cdsMain()->PacketRecords(), c.packet) << c.maxRecord;
    // The server holds 100 rows and only one packet is fetched, so the record count equals the
    // packet size.
    EXPECT_EQ(dm->cdsMain()->RecordCount(), c.packet) << c.maxRecord;
  }
  EXPECT_EQ(dm->MainTable(), "CSTME");
  EXPECT_EQ(dm->KeyFields(), "ME001,ME002");
  EXPECT_FALSE(dm->cdsMainColor()->Active()) << "no colour provider: the colour dataset stays closed";
}

TEST_F(BaseTest, ScrollingPastTheEndFetchesTheNextPacketOnlyWhenSwitchedOn) {
  ASSERT_TRUE(dm->OpenMainData());
  dm->SetFetchOnScroll(false);
  // With fetching off, two moves past the last fetched record stay within the first 40 rows.
  dm->cdsMain()->Last();
  dm->cdsMain()->Next();
  dm->cdsMain()->Next();
  EXPECT_EQ(dm->cdsMain()->RecordCount(), 40);
  dm->SetFetchOnScroll(true);
  // Once fetching is on, one move past the end fetches the second packet: 40 + 40 = 80.
  dm->cdsMain()->Next();
  EXPECT_EQ(dm->cdsMain()->RecordCount(), 80);
}

TEST_F(BaseTest, FieldDigitsByQuantityListThenGroupsThenCurrency) {
  // sys068 gives the digits of fields in the quantity list. SYS003 names the base currency, whose
  // digits the currency groups use.
  broker->SetSysParam("sys068", "4");
  broker->SetSysParam("SYS003", "RMB");
  // ME007C is listed. The case ME007 then gives -1, which shows that a field whose name is a
  // prefix of a listed name does not match.
  dm->SetQuantityFields("cdsMain:ME007C");
  // A group entry's digits come from the number before "=", here 1 for ME005 and ME006.
  dm->QuantityDigitGroups().Add("1=cdsMain:ME005,ME006");
  // A group whose digits are attached to the entry rather than named.
  dm->QuantityDigitGroups().AddWithInteger("0=cdsMain:ME010", 5);
  // ME003 takes the RMB unit-cost digits, 4, through the unit-cost group.
  dm->SetCurrencyGroup(nullptr, cdtUnitCost, "cdsMain:ME003");
  struct Case {
    const char* field;
    int digits;
  } cases[] = {{"ME007C", 4}, {"ME007", -1}, {"ME006", 1}, {"ME010", 5}, {"ME003", 4}, {"", -1}, {"ME00", -1}};
  for (const auto& c : cases) EXPECT_EQ(dm->FieldDigits(c.field), c.digits) << c.field;
  EXPECT_EQ(dm->GetCurrencyGroup(nullptr, cdtUnitCost), "cdsMain:ME003");
  // A type with no group set reads back as an empty text.
  EXPECT_EQ(dm->GetCurrencyGroup(nullptr, cdtMoney), "");
}

TEST_F(BaseTest, CurrencyDigitsAreCachedAndAnUnknownCodeGivesZero) {
  // Both RMB lookups share one query, because the first call caches the whole currency row.
  EXPECT_EQ(dm->GetCurrencyDigits("RMB", cdtUnitCost), 4);
  EXPECT_EQ(dm->GetCurrencyDigits("RMB", cdtPrice), 2);
  EXPECT_EQ(statements.size(), 1u) << "asked once";
  for (TCurrencyDigitType type : {cdtPrice, cdtMoney, cdtUnitCost, cdtCostsAmount})
    EXPECT_EQ(dm->GetCurrencyDigits("XYZ", type), 0);
  EXPECT_EQ(statements.size(), 2u) << "an unknown code is cached too";
  // An empty code gives -1.
  EXPECT_EQ(dm->GetCurrencyDigits("", cdtMoney), -1);
  EXPECT_EQ(dm->GetCurrencyDigits("O'K", cdtMoney), 1);
  // The statement for O'K carries the doubled quote.
  EXPECT_NE(statements.back().find("MF001='O''K'"), std::string::npos) << statements.back();
}

TEST_F(BaseTest, LimitsFollowPrecisionScaleAndFieldDigits) {
  ASSERT_TRUE(dm->OpenMainData());
  // Loading the same table twice still keeps one entry per field, ME003 and ME007.
  dm->LoadNumberLimits("CSTME");
  dm->LoadNumberLimits("CSTME");
  EXPECT_EQ(dm->NumberLimits().Count(), 2) << "each field once";
  // The entry is the server's precision and scale written as precision.scale.
  EXPECT_EQ(dm->NumberLimits().Values("ME003"), "8.2");
  // The label is set so that it appears in the over-limit messages.
  F("ME003")->SetDisplayLabel("Cost");
  struct Case {
    int digits;
    double value, result;
    const char* message;  // "" none
  } cases[] = {{4, 999999.99, 999999.99, ""},      {4, 1000000, 0, "E100280Cost999999.99"},
               {1, 999999.95, 0, "E100280Cost999999.9"}, {-1, 999999.5, 0, "E100280Cost999999"},
               {2, -999999.99, -999999.99, ""},   {2, -1000000, 0, "E100288Cost-999999.99"}};
  // With precision 8 and scale 2 the limit is 999999.99. Digits 4 show it as 999999.99 (held to
  // scale 2), digits 1 as 999999.9 and digits -1 as 999999. A value over the shown limit comes
  // back as 0 with E100280, or with E100288 below the negative limit. For example, 999999.95 is
  // refused at digits 1.
  for (const auto& c : cases) {
    window.messages.clear();
    EXPECT_DOUBLE_EQ(dm->CheckNumberLimit("ME003", c.digits, true, c.value), c.result) << c.value;
    if (*c.message) {
      ASSERT_EQ(window.messages.size(), 1u) << c.value;
      EXPECT_EQ(Trim(window.messages[0]), c.message);
    } else {
      EXPECT_TRUE(window.messages.empty()) << c.value;
    }
  }
  // With the third argument false, an out-of-range value still comes back as 0.
  EXPECT_DOUBLE_EQ(dm->CheckNumberLimit("ME003", 2, false, 1e9), 0);
  // A field with no loaded limit passes its value through unchanged.
  EXPECT_DOUBLE_EQ(dm->CheckNumberLimit("NOPE", 2, true, 1e9), 1e9);
}

TEST_F(BaseTest, NumberEntryDropsGroupingRoundsAndRefusesText) {
  ASSERT_TRUE(dm->OpenMainData());
  dm->LoadNumberLimits("CSTME");
  broker->SetSysParam("SYS003", "RMB");
  // The price group gives ME003 the RMB price digits, 2, to which entry rounds.
  dm->SetCurrencyGroup(nullptr, cdtPrice, "cdsMain:ME003");  // 2 digits
  F("ME003")->SetDisplayLabel("Cost");
  dm->cdsMain()->Edit();
  struct Case {
    const char* typed;
    double stored;
  } cases[] = {{"1,234.5", 1234.5}, {"1.005", 1.01}, {"-1.005", -1.01}, {"", 0}, {"  ", 0}, {"1000000", 0}};
  // Grouping commas are dropped. 1.005 must come out as 1.01, and -1.005 as -1.01, although the
  // double nearest 1.005 lies just below it. Blank text stores 0, and 1000000 is over the
  // 999999.99 limit, so it stores 0.
  for (const auto& c : cases) {
    dm->NumberFieldSetText(F("ME003"), c.typed);
    EXPECT_DOUBLE_EQ(F("ME003")->AsFloat(), c.stored) << c.typed;
  }
  // A known value, so the loop can show that a refused text leaves the field unchanged.
  F("ME003")->SetAsFloat(7);
  for (const char* typed : {"1O0", "12a", "--1"}) {
    try {
      dm->NumberFieldSetText(F("ME003"), typed);
      ADD_FAILURE() << typed << " was taken";
    } catch (const EConvertError& e) {
      // The conversion error names the field by its display label.
      EXPECT_NE(e.Message().find("Cost"), std::string::npos) << e.Message();
    }
    EXPECT_DOUBLE_EQ(F("ME003")->AsFloat(), 7) << typed;
  }
}

TEST_F(BaseTest, MoneyAndQuantityTextsFollowTheDisplayFlags) {
  broker->SetSysParam("SYS003", "RMB");
  // Quantity fields get 3 digits.
  broker->SetSysParam("sys068", "3");
  ASSERT_TRUE(dm->OpenMainData());
  dm->SetCurrencyGroup(nullptr, cdtMoney, "cdsMain:ME003");
  // A money edit format has one "#" after the point per digit: 2 gives ##0.##, and the one-digit
  // currency later gives ##0.#.
  dm->ApplyNumberFormats("cdsMain:ME003", 2, true);
  dm->SetQuantityFields("cdsMain:ME007");
  EXPECT_EQ(F("ME003")->EditFormat(), "##0.##");
  EXPECT_EQ(F("ME007")->EditFormat(), "##0.");
  EXPECT_TRUE(F("ME003")->OnSetText);
  // Moves to a known record, so the values set below replace those of row I1000.
  ASSERT_TRUE(dm->cdsMain()->Locate("ME001", Variant("I1000"), {}));
  dm->cdsMain()->Edit();
  F("ME007")->SetAsFloat(1234.5);
  // With 2 money digits this value shows as 1,234.51 in every case, so MoneyAutoZero changes
  // nothing for it.
  F("ME003")->SetAsFloat(1234.505);
  struct Case {
    bool thousand, autoZero;
    const char* money;
    const char* quantity;
  } cases[] = {{true, true, "1,234.51", "1,234.500"},
               {false, true, "1234.51", "1234.500"},
               {true, false, "1,234.51", "1,234.5"},
               {false, false, "1234.51", "1234.5"}};
  // For the quantity, AutoZero pads 1234.5 to the 3 quantity digits (1,234.500). Without it the
  // text keeps only the digits the value has. Thousand adds the comma to both fields.
  for (const auto& c : cases) {
    dm->SetMoneyThousand(c.thousand);
    dm->SetMoneyAutoZero(c.autoZero);
    dm->SetQuantityThousand(c.thousand);
    dm->SetQuantityAutoZero(c.autoZero);
    EXPECT_EQ(F("ME003")->DisplayText(), c.money);
    EXPECT_EQ(F("ME007")->DisplayText(), c.quantity);
  }
  F("ME007")->Clear();
  // A null field shows as empty text, not as zero padded with zeros.
  EXPECT_EQ(F("ME007")->DisplayText(), "");
}

TEST_F(BaseTest, DetailRowsOutsideTheUsersRightsAreNamed) {
  // The detail key is given with its table; the main key here is ME001 alone.
  broker->ServerData().SetValue("H11_KEY", "CSTMF.ME001");
  broker->ServerData().SetValue("H11_TABLE", "CSTMF");
  broker->ServerData().SetValue("M11_KEY", "ME001");
  ASSERT_TRUE(dm->OpenMainData());
  auto [server, serverVar] = MakeScripted();
  dm->SetServerObject(serverVar);
  ASSERT_TRUE(dm->cdsMain()->Locate("ME001", Variant("I1003"), {}));
  // Keys in the list are padded to 20 characters, the size of ME001.
  auto pad = [](const char* item) { return PadRight(item, 20); };
  struct Case {
    Variant reply;
    bool permitted;
    std::string list;
  } cases[] = {
      {Variant::ArrayOf({Variant(0)}), false, "ALL"},
      {Variant::ArrayOf({Variant(-1)}), true, ""},
      {Variant::ArrayOf({Variant(40)}), true, ""},
      {Variant::ArrayOf({Variant(38), Variant::ArrayOf({Variant(pad("I1000")), Variant(pad("I1002"))})}), false,
       pad("I1001") + ";" + pad("I1003") + ";" + pad("I1004") + ";" + pad("I1005") + ";..."},
  };
  // A reply of 0 refuses and sets the list to "ALL". A reply of -1 or 40 permits with an empty
  // list. A reply of 38 with two keys refuses and names the packet's other keys, up to four, then
  // "...". The keys in the reply, I1000 and I1002, are left out.
  for (const auto& c : cases) {
    server->Answer("GetBaseLimitedRecs", c.reply);
    // Seeded with text, so the permitted cases show that the list is cleared, not merely left
    // alone.
    std::string list = "stale";
    EXPECT_EQ(dm->CheckDetailPermission(dm->cdsMain(), "H11", list), c.permitted);
    EXPECT_EQ(list, c.list);
  }
  const auto asked = server->CallsOf("GetBaseLimitedRecs").at(0).args;
  // "H11" is asked as "H11_": the module adds the underscore.
  EXPECT_EQ(asked.at(0).AsString(), "H11_");
  // The condition is built from H11_KEY and the current record's key.
  EXPECT_EQ(asked.at(1).AsString(), "CSTMF.ME001='I1003'");
  // The third argument is 40, as many as the records fetched.
  EXPECT_EQ(asked.at(2).AsInteger(), 40);
  EXPECT_EQ(dm->cdsMain()->FieldByName("ME001")->AsString(), "I1003") << "the current record is kept";

  // A server that cannot answer refuses.
  server->On("GetBaseLimitedRecs", [](VarArgs&) -> Variant { throw EOleError("lost"); });
  std::string list;
  // The thrown error is caught inside the module and comes back as a refusal.
  EXPECT_FALSE(dm->CheckDetailPermission(dm->cdsMain(), "H11_", list));
}

// A record window as the data module sees it.
class TRecordWindow : public FakeBrokerOwner, public TRecordOwner {
 public:
  // The module reads this when a record enters edit, to decide what FLAG gets.
  bool RecordEditMode() const override { return editMode; }
  // Counts calls, and can throw to show that a failing refresh does not stop the dataset's move.
  void RecordScrolled() override {
    ++scrolls;
    if (failScroll) throw Exception("refresh failed");
  }
  // Asked before a post; false must abort it.
  bool RequiredFieldsFilled() override { return filled; }
  bool editMode = false, failScroll = false, filled = true;
  int scrolls = 0;
};

TEST_F(BaseTest, MainDataSetEventsFollowTheRecordWindow) {
  TRecordWindow recordWindow;
  // Owned by the record window, through which the module reaches the TRecordOwner calls above.
  auto* owned = CreateForm<TTestBase>(&recordWindow);
  owned->SetBroker(broker);
  owned->MIDAS()->SetProviderServer(memory);
  ASSERT_TRUE(owned->OpenMainData());
  TClientDataSet* cds = owned->cdsMain();

  // A new record: defaults for every null field, FLAG marked as new.
  cds->Append();
  // Null fields get defaults on append: the float ME003 reads "0", ME002 gets a value, and FLAG
  // becomes "-2".
  EXPECT_EQ(cds->FieldByName("ME003")->AsString(), "0");
  EXPECT_FALSE(cds->FieldByName("ME002")->IsNull());
  EXPECT_EQ(cds->FieldByName("FLAG")->AsString(), "-2");
  cds->FieldByName("ME001")->SetAsString("NEW");
  recordWindow.filled = false;
  EXPECT_THROW(cds->Post(), EAbort) << "the required-field check stops the post";
  recordWindow.filled = true;
  // Posts once the check passes, leaving NEW in the change log.
  cds->Post();

  // Editing counts the revision only in the window's edit mode.
  ASSERT_TRUE(cds->Locate("ME001", Variant("I1001"), {}));
  cds->Edit();
  // Outside the window's edit mode, FLAG keeps the record's "0".
  EXPECT_EQ(cds->FieldByName("FLAG")->AsString(), "0");
  cds->Cancel();
  recordWindow.editMode = true;
  cds->Edit();
  // In edit mode, the edit sets FLAG to "-2".
  EXPECT_EQ(cds->FieldByName("FLAG")->AsString(), "-2");
  cds->Cancel();

  // A failing refresh never stops a move.
  recordWindow.failScroll = true;
  const int before = recordWindow.scrolls;
  EXPECT_NO_THROW(cds->Next());
  // The refresh ran and threw, yet Next returned normally.
  EXPECT_GT(recordWindow.scrolls, before);

  // Hidden audit fields are also writable; shown ones are read-only.
  owned->ShowAuditFields(false);
  EXPECT_FALSE(cds->FieldByName("FLAG")->Visible());
  EXPECT_FALSE(cds->FieldByName("FLAG")->ReadOnly());
  owned->ShowAuditFields(true);
  EXPECT_TRUE(cds->FieldByName("FLAG")->Visible());
  EXPECT_TRUE(cds->FieldByName("FLAG")->ReadOnly());
  // Frees the owned module while recordWindow, its owner, still exists.
  recordWindow.DestroyComponents();
}

TEST_F(BaseTest, ACurrencyFieldDrivesTheDigitsOfItsGroup) {
  // The program's fields, declared on the module as a program does.
  auto declare = [this](TField* field, const char* name, int size) {
    field->SetName(std::string("cdsMain") + name);
    field->SetFieldName(name);
    if (size) field->SetSize(size);
    field->SetDataSet(dm->cdsMain());
  };
  declare(new TStringField(dm), "ME001", 20);
  declare(new TStringField(dm), "ME002", 4);
  declare(new TFloatField(dm), "ME003", 0);
  TField* currency = dm->cdsMain()->FindField("ME002");
  // Given a currency field, the group is hooked to that field's OnChange, so that a new currency
  // re-applies the digits.
  dm->SetCurrencyGroup(currency, cdtMoney, "cdsMain:ME003");
  EXPECT_TRUE(currency->OnChange) << "hooked";
  EXPECT_EQ(dm->GetCurrencyGroup(currency, cdtMoney), "cdsMain:ME003");
  // Opening applies the current record's currency (RMB: 2 money digits).
  ASSERT_TRUE(dm->OpenMainData());
  // I1000's RMB gives 2 money digits: "##0.##" and 1,234.50 for 1234.5.
  EXPECT_EQ(F("ME003")->EditFormat(), "##0.##");
  EXPECT_EQ(F("ME003")->DisplayText(), "1,234.50");
  dm->cdsMain()->Edit();
  currency->SetAsString("O'K");  // 1 money digit
  EXPECT_EQ(F("ME003")->EditFormat(), "##0.#");
  EXPECT_EQ(F("ME003")->DisplayText(), "1,234.5");
  // FieldDigits follows the last currency applied.
  EXPECT_EQ(dm->FieldDigits("ME003"), 1);
}

TEST_F(BaseTest, TheUsersNumberSettingsSetTheFourFlags) {
  // Set off first, so the true read back below shows that the missing setting switched it on.
  dm->SetMoneyThousand(false);
  userDefine =
      "<Settings><QuantityFieldAutoZero>false</QuantityFieldAutoZero><QuantityFieldThousand>TRUE"
      "</QuantityFieldThousand><MoneyFieldAutoZero>no</MoneyFieldAutoZero></Settings>";
  dm->LoadNumberSettings();
  EXPECT_FALSE(dm->QuantityAutoZero());
  EXPECT_TRUE(dm->QuantityThousand());
  EXPECT_FALSE(dm->MoneyAutoZero());
  EXPECT_TRUE(dm->MoneyThousand()) << "a missing setting is on";
  userDefine = "<broken";
  dm->SetMoneyThousand(false);
  dm->LoadNumberSettings();
  // The unreadable document leaves MoneyThousand off, as set just before.
  EXPECT_FALSE(dm->MoneyThousand()) << "a document that cannot be read changes nothing";
}

}  // namespace

namespace {

// The demo database behind the in-process server objects and the host's
// data services, on each engine.
class BaseDemoTest : public test_support::DemoClientTest {
 protected:
  void SetUp() override {
    DemoClientTest::SetUp();
    // When the demo client is not Ready, the module is not created.
    if (!Ready()) return;
    dm = CreateForm<TTestBase>(&window);
    dm->SetBroker(broker);
  }

  TTestBase* dm = nullptr;
};

// The decimals of a shown number.
int Decimals(const std::string& text) {
  // Counts the characters after the first dot: "1,234.5000" gives 4, and "12" gives 0.
  const size_t dot = text.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

TEST_P(BaseDemoTest, TheCostTableOpensInPacketsWithItsDigitsAndTotal) {
  // Connecting opens the main data and, beside it, the colour dataset on the demo database.
  ASSERT_TRUE(dm->ConnectServer());
  TClientDataSet* cds = dm->cdsMain();
  ASSERT_TRUE(cds->Active());
  EXPECT_EQ(cds->PacketRecords(), 40);
  EXPECT_EQ(cds->RecordCount(), 40);
  EXPECT_EQ(dm->MainTable(), "CSTME");
  // The demo holds more rows than one packet.
  EXPECT_GT(dm->TotalRecords(), 40);
  EXPECT_TRUE(dm->cdsMainColor()->Active()) << "the colour dataset opens beside the main data";
  EXPECT_EQ(dm->cdsMainColor()->PacketRecords(), 40);

  dm->SetQuantityFields("cdsMain:ME003");
  // Two fields in one group, listed after the colon and separated by a comma.
  dm->SetCurrencyGroup(nullptr, cdtUnitCost, "cdsMain:ME007,ME008");
  const int unitCost = dm->GetCurrencyDigits(broker->GetSysParam("SYS003"), cdtUnitCost);
  EXPECT_EQ(unitCost, 4) << "the base currency's unit-cost digits";
  // Formats the group's fields with those digits. ME003, a quantity field, shows 3 decimals.
  dm->ApplyNumberFormats(dm->GetCurrencyGroup(nullptr, cdtUnitCost), unitCost, true);
  EXPECT_EQ(Decimals(cds->FieldByName("ME007")->DisplayText()), 4) << cds->FieldByName("ME007")->DisplayText();
  EXPECT_EQ(Decimals(cds->FieldByName("ME003")->DisplayText()), 3) << cds->FieldByName("ME003")->DisplayText();

  dm->LoadNumberLimits("CSTME");
  // ME007's precision and scale in the demo schema, written as precision.scale.
  EXPECT_EQ(dm->NumberLimits().Values("ME007"), "15.2");

  const int total = dm->TotalRecords();
  // FetchAll reads the remaining packets, so the count reaches TotalRecords.
  cds->FetchAll();
  EXPECT_EQ(cds->RecordCount(), total);
}

// Every test runs once per engine, and the name function labels each instance by its engine.
INSTANTIATE_TEST_SUITE_P(Engines, BaseDemoTest, ::testing::Values(testdb::Engine::SQLite, testdb::Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

}  // namespace
