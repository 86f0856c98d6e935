// The record-maintenance routines: name lists, field groups, select texts,
// number limits, querying and paging the main result, the required-field
// search and deleting records.
#include "framework/KnlBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "support/TempFolder.h"

namespace {

TEST(KnlBaseText, AnItemIsDelimitedOnBothSides) {
  struct Case {
    const char* list;
    const char* name;
    bool item;
  } cases[] = {
      {"ME007C,ME008C", "ME007", false}, {"ME007C,ME007", "ME007", true}, {"cdsMain:ME007;x", "ME007", true},
      {"ME007", "ME007", true},          {"AME007", "ME007", false},      {"a\r\nME007 b", "ME007", true},
      {"ME007.ME008", "ME007", false},   {"me007", "ME007", false},       {"ME007", "", false},
  };
  // A match must be bounded by the text's ends or by delimiters such as ",", ":", ";", a space or
  // a line break; "." is no boundary, the match is case-sensitive, and an empty name never
  // matches.
  for (const auto& c : cases) EXPECT_EQ(knl::IsListItem(c.list, c.name), c.item) << c.list << " / " << c.name;
}

TEST(KnlBaseText, FieldGroupsSkipItemsWithoutADataSet) {
  // Items are split on ";" and trimmed; an item without a colon, or with an empty name before its
  // colon, is dropped.
  const auto groups = knl::ParseFieldGroups(" cdsMain : ME007C, ME008C ;nocolon; :X;cdsBody1:B1");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].DataSetName, "cdsMain");
  EXPECT_EQ(groups[0].Fields, (std::vector<std::string>{"ME007C", "ME008C"}));
  EXPECT_EQ(groups[1].DataSetName, "cdsBody1");
  EXPECT_EQ(groups[1].Fields, (std::vector<std::string>{"B1"}));
}

TEST(KnlBaseText, MainSelectGivesTheJoinedColumns) {
  struct Case {
    const char* sql;
    const char* columns;
  } cases[] = {
      {"select CSTME.*, MB002 as ME001C, MB003 AS ME001C1 from CSTME left join INVMB on MB001=ME001",
       "MB002 ME001C, MB003 ME001C1"},
      {"SELECT *, X", "X"},
      {"SELECT * FROM T", ""},
  };
  // Gives the columns after "*," up to FROM, with AS removed and columns joined by ", "; a bare
  // "*" gives "".
  for (const auto& c : cases) EXPECT_EQ(knl::ParseMainSelect(c.sql), c.columns) << c.sql;
}

TEST(KnlBaseText, DetailSelectSkipsFromInsideParentheses) {
  std::string columns, join;
  knl::ParseDetailSelect(
      "select D.*, (select max(X) from T) as MX, MB002 as N from CSTMF D Left Join INVMB on MB001=MF001 where 1=1",
      columns, join);
  // The FROM inside the parenthesised subquery is skipped and the subquery comes out upper-cased.
  // The join keeps its own case and leading space, and the WHERE clause is cut off.
  EXPECT_EQ(columns, "(SELECT MAX(X) FROM T) MX, MB002 N");
  EXPECT_EQ(join, " Left Join INVMB on MB001=MF001");
  knl::ParseDetailSelect("select D.*, A from CSTMF D", columns, join);
  EXPECT_EQ(columns, "A");
  EXPECT_EQ(join, "");
  knl::ParseDetailSelect("select D.*, A from CSTMF D inner join X on 1=1", columns, join);
  EXPECT_EQ(join, " inner join X on 1=1");
}

TEST(KnlBaseText, NumberLimitsFollowPrecisionScaleAndDigits) {
  struct Case {
    const char* entry;
    int digits;
    const char* limit;
  } cases[] = {{"8.2", 4, "999999.99"}, {"8.2", 1, "999999.9"}, {"8.2", -1, "999999"}, {"8.2", 2, "999999.99"},
               {"8.2", 0, "999999"},    {"5", 3, "99999"},      {"2.2", 2, ""},         {"x.y", 2, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(knl::NumberLimitText(c.entry, c.digits), c.limit) << c.entry << " digits " << c.digits;
}

TEST(KnlBaseText, EntriesRoundHalfAwayFromZero) {
  struct Case {
    double value;
    int digits;
    double rounded;
  } cases[] = {{1.005, 2, 1.01}, {-1.005, 2, -1.01}, {2.5, 0, 3}, {-2.5, 0, -3}, {1.23456, -1, 1.23456}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(knl::RoundEntry(c.value, c.digits), c.rounded) << c.value;
}

// A main dataset over a provider of 100 rows held in memory.
class KnlBaseData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Variant> rows;
    // Keys run I1000 to I1099, and ME002 is "x" on even rows and blank on odd ones; with 40 packet
    // records, the first open fetches 40 rows.
    for (int i = 0; i < 100; ++i)
      rows.push_back(Variant::ArrayOf({Variant("I" + std::to_string(1000 + i)), Variant(i % 2 ? "" : "x")}));
    table = &memory->AddProvider("pvdMain", {PacketField("ME001", ftString, 10, pfKey), PacketField("ME002", ftString, 10)},
                                 rows);
    remote = new TCustomRemoteServer(&owner);
    remote->SetProviderServer(memory);
    cds = new TClientDataSet(&owner);
    cds->SetName("cdsMain");
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdMain");
    cds->SetPacketRecords(40);
  }

  ScopedAnsiCodePage codePage{936};
  TComponent owner{nullptr};
  std::shared_ptr<TMemoryProviderServer> memory = std::make_shared<TMemoryProviderServer>();
  TMemoryProviderServer::TTable* table = nullptr;
  TCustomRemoteServer* remote = nullptr;
  TClientDataSet* cds = nullptr;
};

TEST_F(KnlBaseData, AllMeansNoConditionAndTheOrderReachesTheProvider) {
  // "All" in any case, with surrounding spaces, reaches the provider as an empty condition, while
  // the order passes through unchanged.
  for (const char* condition : {"All", "all", " ALL "}) {
    RequestAndOpen(cds, condition, "ME001 desc");
    EXPECT_EQ(table->LastCondition, "") << condition;
    EXPECT_EQ(table->LastOrder, "ME001 desc");
    EXPECT_TRUE(cds->Active());
  }
  RequestAndOpen(cds, "ME001 like 'I10%'", "");
  EXPECT_EQ(table->LastCondition, "ME001 like 'I10%'");
}

TEST_F(KnlBaseData, AFailedQueryIsRaisedAndLeavesTheDataSetClosed) {
  RequestAndOpen(cds, "", "");
  cds->Close();
  cds->SetProviderName("pvdNone");
  // A failed open is raised to the caller, and the dataset is left inactive.
  EXPECT_ANY_THROW(RequestAndOpen(cds, "", ""));
  EXPECT_FALSE(cds->Active());
}

TEST_F(KnlBaseData, PagingWalksIntoTheNextPacketWithoutFetchingAll) {
  RequestAndOpen(cds, "", "");
  EXPECT_EQ(cds->RecordCount(), 40);
  auto* source = new TDataSource(&owner);
  source->SetDataSet(cds);
  int changes = 0;
  source->OnDataChange = [&](TObject*, TField*) { ++changes; };
  // Fetches only at Eof; here the cursor is on the first record, so nothing is fetched.
  FetchPacketAtEnd(cds, source);
  EXPECT_EQ(cds->RecordCount(), 40) << "not at the end: nothing fetched";
  cds->Last();
  cds->Next();
  ASSERT_TRUE(cds->Eof());
  changes = 0;
  // At Eof one more packet arrives (40 to 80), and OnDataChange is detached during the fetch and
  // put back afterwards.
  FetchPacketAtEnd(cds, source);
  EXPECT_EQ(cds->RecordCount(), 80);
  EXPECT_EQ(changes, 0) << "the data source is held back while fetching";
  EXPECT_TRUE(source->OnDataChange) << "and gets its handler back";
  // Not at Eof: moves to the last fetched record, I1079, without fetching.
  LastOrNextPacket(cds);
  EXPECT_EQ(cds->RecordCount(), 80) << "not at EOF: moves to the last fetched record";
  EXPECT_EQ(cds->FieldByName("ME001")->AsString(), "I1079");
  cds->Next();
  // At Eof: fetches the remaining 20 and lands on the first new record, I1080.
  LastOrNextPacket(cds);
  EXPECT_EQ(cds->RecordCount(), 100);
  EXPECT_EQ(cds->FieldByName("ME001")->AsString(), "I1080");
}

TEST_F(KnlBaseData, TheFirstBlankRequiredFieldIsEditableAndVisible) {
  RequestAndOpen(cds, "", "");
  cds->Locate("ME001", Variant("I1001"), {});  // ME002 blank
  TField* field = nullptr;
  // Dataset names match without regard to case, the unknown NOPE is skipped, ME001 is filled, and
  // ME002 on I1001 (odd) is blank, so ME002 is returned.
  EXPECT_TRUE(FirstBlankRequiredField(cds, "cdsOther:ME001;CDSMAIN:NOPE,ME001,ME002", field));
  EXPECT_EQ(field, cds->FieldByName("ME002"));
  cds->FieldByName("ME002")->SetReadOnly(true);
  EXPECT_FALSE(FirstBlankRequiredField(cds, "cdsMain:ME002", field));
  cds->FieldByName("ME002")->SetReadOnly(false);
  cds->FieldByName("ME002")->SetVisible(false);
  EXPECT_FALSE(FirstBlankRequiredField(cds, "cdsMain:ME002", field));
  // A group for another dataset finds nothing and leaves the field null.
  EXPECT_FALSE(FirstBlankRequiredField(cds, "cdsOther:ME002", field));
  EXPECT_EQ(field, nullptr);
}

TEST_F(KnlBaseData, DeleteTakesTheCurrentRecordWithItsEventsSuspended) {
  RequestAndOpen(cds, "", "");
  int deletes = 0;
  cds->BeforeDelete = [&](TDataSet*) { ++deletes; };
  // With the third argument true, BeforeDelete is not called, and the handler is restored
  // afterwards.
  EXPECT_TRUE(DeleteWithDetails(cds, false, true));
  EXPECT_EQ(cds->RecordCount(), 39);
  EXPECT_EQ(deletes, 0);
  EXPECT_TRUE(cds->BeforeDelete) << "the handler comes back";
  // On a top-level dataset the "all" flag still deletes just the current record, and without
  // suspension BeforeDelete fires.
  EXPECT_TRUE(DeleteWithDetails(cds, true, false));
  EXPECT_EQ(cds->RecordCount(), 38) << "all is for nested datasets only";
  EXPECT_EQ(deletes, 1);
}

// A master row with nested lines, and lines with nested notes: deleting a
// record takes its nested rows, at every depth, and nothing of the others.
TEST_F(KnlBaseData, DeleteTakesTheNestedRowsAtEveryDepth) {
  TPacketField notes = PacketField("NOTES", ftDataSet);
  notes.Children = {PacketField("NOTE", ftString, 10)};
  TPacketField lines = PacketField("LINES", ftDataSet);
  lines.Children = {PacketField("LINE", ftInteger), notes};
  auto note = [](const char* text) { return Variant::ArrayOf({Variant(text)}); };
  auto line = [](int n, Variant nested) { return Variant::ArrayOf({Variant(n), nested}); };
  memory->AddProvider(
      "pvdNested", {PacketField("ID", ftInteger, 0, pfKey), lines},
      {Variant::ArrayOf({Variant(1), Variant::ArrayOf({line(1, Variant::ArrayOf({note("a"), note("b")})),
                                                       line(2, Variant::ArrayOf({note("c")}))})}),
       Variant::ArrayOf({Variant(2), Variant::ArrayOf({line(1, Variant::ArrayOf({note("d")}))})})});
  auto* master = new TClientDataSet(&owner);
  master->SetRemoteServer(remote);
  master->SetProviderName("pvdNested");
  master->Open();
  auto* detail = new TClientDataSet(&owner);
  detail->SetDataSetField(static_cast<TDataSetField*>(master->FieldByName("LINES")));
  detail->Open();
  auto* deeper = new TClientDataSet(&owner);
  deeper->SetDataSetField(static_cast<TDataSetField*>(detail->FieldByName("NOTES")));
  deeper->Open();
  int deletes = 0;
  deeper->BeforeDelete = [&](TDataSet*) { ++deletes; };

  // "all" on a nested dataset: every line of the current master, with its notes.
  EXPECT_TRUE(DeleteWithDetails(detail, true, true));
  EXPECT_EQ(detail->RecordCount(), 0);
  EXPECT_EQ(deletes, 0) << "events were not suspended below";
  EXPECT_EQ(master->RecordCount(), 2) << "the master row stays";
  // Posted before moving, since changing the nested rows leaves the master record in edit.
  master->Post();
  master->Next();
  EXPECT_EQ(detail->RecordCount(), 1) << "the other master's lines were touched";
  EXPECT_EQ(deeper->RecordCount(), 1);

  // The current master record goes with its lines and their notes.
  EXPECT_TRUE(DeleteWithDetails(master, false, false));
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(master->RecordCount(), 1);
  master->First();
  EXPECT_EQ(master->FieldByName("ID")->AsInteger(), 1);
}

// Grid views under a workstation in a temporary folder.
class GridViewTest : public KnlBaseData {
 protected:
  void SetUp() override {
    KnlBaseData::SetUp();
    // Builds a client folder and a registry that points at it; Settings("") leaves the grid path
    // unset.
    std::filesystem::create_directories(folder.Path() + "client");
    folder.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder.Path() +
                                     "client/\n");
    Settings("");
    // ME003 is added to the provider table and every row is widened before opening, so the dataset
    // has three fields.
    table->Fields.push_back(PacketField("ME003", ftFloat));
    for (Variant& row : table->Rows) row = Variant::ArrayOf({row.At(0), row.At(1), Variant(1.5)});
    cds->Open();
  }
  void Settings(const std::string& gridPath) {
    // The grid-path section is written only when a path is given.
    folder.Write("client/CorvaneC.ini", "[Server Information]\nComputerName=127.0.0.1\n" +
                                            (gridPath.empty() ? "" : "[Client Components]\nGridViewDataPath=" + gridPath + "\n"));
  }
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    for (int i = 0; i < cds->FieldCount(); ++i) names.push_back(cds->Fields(i)->FieldName());
    return names;
  }

  test_support::TempFolder folder;
  // Declared after folder, so folder.Path() is already valid when the variable is built.
  test_support::ScopedEnv registry{"PMV21_REGISTRY", (folder.Path() + "registry.ini").c_str()};
};

TEST_F(GridViewTest, AViewSavedForAUserComesBack) {
  // Without a configured path, views live under the client folder in c_Data/.
  EXPECT_EQ(GridViewFolder(), folder.Path() + "client/c_Data/");
  cds->FieldByName("ME003")->SetIndex(0);
  cds->FieldByName("ME003")->SetDisplayWidth(12);
  cds->FieldByName("ME003")->SetDisplayFormat("#,##0.00;-#,##0.00");
  // Index -1 writes the plain dataset section to <folder>/KX/PMV21C.ugs.
  SaveGridView("KX", "PMV21C", cds, -1);
  ASSERT_TRUE(std::filesystem::exists(folder.Path() + "client/c_Data/KX/PMV21C.ugs"));
  cds->Close();
  cds->Open();  // the fields as designed
  ASSERT_EQ(Order(), (std::vector<std::string>{"ME001", "ME002", "ME003"}));
  // Loading brings back the saved order, width and format over the designed fields.
  LoadGridView("KX", "PMV21C", cds, -1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"ME003", "ME001", "ME002"}));
  EXPECT_EQ(cds->FieldByName("ME003")->DisplayWidth(), 12);
  EXPECT_EQ(cds->FieldByName("ME003")->DisplayFormat(), "#,##0.00;-#,##0.00");
}

TEST_F(GridViewTest, WithoutAUserFileTheSharedFileServes) {
  std::filesystem::create_directories(folder.Path() + "client/c_Data/KX");
  // Each line reads index;width[;format]. ME001 has a non-numeric index and is skipped, and the
  // unknown NOPE is ignored; the empty user folder KX makes the shared root file serve.
  folder.Write("client/c_Data/PMV21C.ugs", "[cdsMain]\nME002=0;7\nME001=x;9\nME003=1;5;0.0\nNOPE=0;1\n");
  LoadGridView("KX", "PMV21C", cds, -1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"ME002", "ME003", "ME001"}));
  EXPECT_EQ(cds->FieldByName("ME002")->DisplayWidth(), 7);
  EXPECT_NE(cds->FieldByName("ME001")->DisplayWidth(), 9) << "a malformed line skips its field only";
  EXPECT_EQ(cds->FieldByName("ME003")->DisplayFormat(), "0.0");
  // A body dataset's section carries its index.
  cds->SetName("cdsBody1");
  folder.Write("client/c_Data/PMV21C.ugs", "[cdsBody1_2]\nME001=0;33\n[cdsBody1]\nME001=0;44\n");
  // With index 2 the section "cdsBody1_2" is read ahead of "cdsBody1", giving width 33, not 44.
  LoadGridView("", "PMV21C", cds, 2);
  EXPECT_EQ(cds->FieldByName("ME001")->DisplayWidth(), 33);
}

TEST_F(GridViewTest, TheFolderComesFromTheClientSettings) {
  Settings(folder.Path() + "views");
  // GridViewDataPath overrides the default folder and gets a trailing slash; an empty sub-folder
  // saves straight into it.
  EXPECT_EQ(GridViewFolder(), folder.Path() + "views/");
  SaveGridView("", "P", cds, -1);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "views/P.ugs"));
}

}  // namespace
