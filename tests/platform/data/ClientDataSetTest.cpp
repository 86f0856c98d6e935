/*
 * Tests the client dataset against an in-memory provider server: opening from data packets,
 * fetching in packets, the change log and its delta, applying updates with reconcile handling,
 * field validation, events, indexes, lookups, links, nested and master-detail datasets, and
 * automation servers. The fixture builds a five-row cost table keyed on ME001 and ME002 behind a
 * remote server component, and a dataset under a common owner component. The table counts requests
 * and applies, records the last condition and order sent, and its Refuse hook lets a test reject
 * chosen delta rows with a message. A final randomized test checks the client and server against
 * plain maps after every step.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/core/TypInfo.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/variant/Automation.h"

namespace {

// A cost table in miniature: key ME001+ME002, two figures and a revision flag.
TPacketMetaData CostFields() {
  // CostRow fills the columns in this order, so At(0) is ME001, At(2) the quantity ME003, At(3)
  // ME007 and At(4) FLAG.
  return {PacketField("ME001", ftString, 20, pfKey | pfRequired), PacketField("ME002", ftString, 6, pfKey),
          PacketField("ME003", ftFloat), PacketField("ME007", ftFloat), PacketField("FLAG", ftInteger)};
}

// One row as a Variant array in CostFields order; flag defaults to 0.
Variant CostRow(const char* item, const char* ym, double qty, double cost, int flag = 0) {
  return Variant::ArrayOf({Variant(item), Variant(ym), Variant(qty), Variant(cost), Variant(flag)});
}

class ClientDataSetTest : public ::testing::Test {
 protected:
  // Also called again by tests that loop over cases, giving each case a fresh server, owner and
  // dataset. The rows hold quantities 10, 20, 30, 0 and 5, which the ordering tests below rely on.
  void SetUp() override {
    server = std::make_shared<TMemoryProviderServer>();
    server->AddProvider("pvdMain", CostFields(),
                        {CostRow("A100", "200301", 10, 100), CostRow("B200", "200301", 20, 400),
                         CostRow("a100", "200302", 30, 900), CostRow("C300", "200303", 0, 0),
                         CostRow("D400", "200304", 5, 50)});
    owner = std::make_unique<TComponent>(nullptr);
    remote = new TCustomRemoteServer(owner.get());
    remote->SetProviderServer(server);
    cds = new TClientDataSet(owner.get());
    cds->SetName("cdsMain");
    cds->SetRemoteServer(remote);
    cds->SetProviderName("pvdMain");
  }
  // The provider's backing table, used to inspect rows and counters on the server side.
  TMemoryProviderServer::TTable& Table() { return server->Table("pvdMain"); }
  double Qty() { return cds->FieldByName("ME003")->AsFloat(); }
  std::string Item() { return cds->FieldByName("ME001")->AsString(); }

  std::shared_ptr<TMemoryProviderServer> server;
  std::unique_ptr<TComponent> owner;
  TCustomRemoteServer* remote = nullptr;
  TClientDataSet* cds = nullptr;
};

TEST_F(ClientDataSetTest, OpensWithFieldsFromThePacket) {
  cds->Open();
  EXPECT_EQ(cds->RecordCount(), 5);
  EXPECT_EQ(cds->FieldCount(), 5);
  // Field names match ignoring case; the ftFloat column becomes a TFloatField.
  TField* f = cds->FieldByName("me003");
  EXPECT_EQ(f->ClassName(), "TFloatField");
  EXPECT_TRUE(f->InheritsFrom("TNumericField"));
  EXPECT_TRUE(cds->FieldByName("ME001")->Required());
  EXPECT_EQ(cds->FieldByName("ME001")->Size(), 20);
  EXPECT_EQ(Item(), "A100");
  EXPECT_THROW(cds->FieldByName("NOPE"), EDatabaseError);
  EXPECT_EQ(cds->FindField("nope"), nullptr);
  cds->Close();
  EXPECT_EQ(cds->FieldCount(), 0);  // fields made from the packet go with it
}

TEST_F(ClientDataSetTest, APacketThatDoesNotMatchLeavesTheDatasetClosed) {
  struct Case {
    const char* name;
    std::function<void(TComponent*)> make;
  } cases[] = {
      {"missing field", [](TComponent* o) { (new TStringField(o))->SetFieldName("ME999"); }},
      {"type mismatch", [](TComponent* o) { (new TIntegerField(o))->SetFieldName("ME001"); }},
  };
  for (const Case& c : cases) {
    TClientDataSet* ds = new TClientDataSet(owner.get());
    ds->SetRemoteServer(remote);
    ds->SetProviderName("pvdMain");
    TComponent fieldOwner(nullptr);
    c.make(&fieldOwner);
    for (int i = 0; i < fieldOwner.ComponentCount(); ++i)
      static_cast<TField*>(fieldOwner.Components(i))->SetDataSet(ds);
    // Open raises when a persistent field is absent from the packet or has another type, and the
    // dataset stays inactive.
    EXPECT_THROW(ds->Open(), EDatabaseError) << c.name;
    EXPECT_FALSE(ds->Active()) << c.name;
    ds->Free();
  }
  // An integer where ME001 expects a string makes the packet itself invalid.
  server->AddProvider("bad", CostFields(), {Variant::ArrayOf({Variant(1), Variant("x"), Variant(1.0),
                                                              Variant(1.0), Variant(1)})});
  cds->SetProviderName("bad");
  EXPECT_THROW(cds->Open(), EDataPacketError);
  EXPECT_FALSE(cds->Active());
}

TEST_F(ClientDataSetTest, PacketsAppendWithoutMovingTheCursorAndNavigationNeverFetches) {
  // Two rows per packet: Open fetches only A100 and B200.
  cds->SetPacketRecords(2);
  cds->Open();
  EXPECT_EQ(cds->RecordCount(), 2);
  EXPECT_TRUE(cds->MorePackets());
  // The request count before navigation, to show that moving past the end fetches nothing.
  const int requests = Table().Requests;
  cds->Next();
  EXPECT_FALSE(cds->Eof());
  cds->Next();  // past the last fetched row
  EXPECT_TRUE(cds->Eof());
  // At Eof the cursor stays on the last fetched row.
  EXPECT_EQ(Item(), "B200");
  EXPECT_EQ(Table().Requests, requests);
  EXPECT_EQ(cds->RecordCount(), 2);

  // Fetches a100 and C300; the cursor and RecNo stay on B200, and Eof is cleared because rows now
  // follow it.
  EXPECT_EQ(cds->GetNextPacket(), 2);
  EXPECT_EQ(cds->RecNo(), 2);
  EXPECT_EQ(Item(), "B200");
  EXPECT_FALSE(cds->Eof());
  cds->Next();
  EXPECT_EQ(Item(), "a100");  // onto the first row of the new packet

  cds->FetchAll();
  EXPECT_EQ(cds->RecordCount(), 5);
  EXPECT_FALSE(cds->MorePackets());
  EXPECT_EQ(cds->GetNextPacket(), 0);
  // FetchAll leaves the cursor on a100, at RecNo 3, where the previous Next left it.
  EXPECT_EQ(cds->RecNo(), 3);
}

TEST_F(ClientDataSetTest, PacketsJoinTheActiveOrder) {
  cds->SetPacketRecords(2);
  // Ordered by ME003 ascending, so rows fetched later are merged into this order.
  cds->SetIndexFieldNames("ME003");
  cds->Open();
  cds->Last();  // B200 (20) of A100, B200
  cds->FetchAll();
  EXPECT_EQ(Item(), "B200");
  // After fetching, quantities 0 (C300), 5 (D400), 10 (A100), 20 (B200) and 30 (a100) put B200
  // fourth, so RecNo becomes 4 while the cursor stays on the row.
  EXPECT_EQ(cds->RecNo(), 4);  // C300 (0) and D400 (5) came before it
  std::vector<std::string> order;
  for (cds->First(); !cds->Eof(); cds->Next()) order.push_back(Item());
  EXPECT_EQ(order, (std::vector<std::string>{"C300", "D400", "A100", "B200", "a100"}));
}

TEST_F(ClientDataSetTest, FetchingInBeforeScrollAtTheEndMovesOntoTheNextPacket) {
  cds->SetPacketRecords(2);
  // BeforeScroll runs before Next moves; at Eof it fetches the next packet, so that same Next goes
  // on to a100 instead of staying at Eof.
  cds->BeforeScroll = [this](TDataSet*) {
    if (cds->Eof()) cds->GetNextPacket();
  };
  cds->Open();
  cds->Next();
  cds->Next();
  ASSERT_TRUE(cds->Eof());
  cds->Next();
  EXPECT_EQ(Item(), "a100");
  EXPECT_FALSE(cds->Eof());
}

TEST_F(ClientDataSetTest, ChangeLogKeepsOriginalsAndTheDeltaCarriesThem) {
  cds->Open();
  cds->Next();  // B200
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(25);
  cds->Post();
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(26);  // changed twice: one entry
  cds->Post();
  cds->Last();
  cds->Delete();  // D400
  cds->Append();
  cds->FieldByName("ME001")->SetAsString("E500");
  cds->FieldByName("ME002")->SetAsString("200305");
  cds->Post();
  // One modify (B200), one delete (D400) and one insert (E500).
  EXPECT_EQ(cds->ChangeCount(), 3);

  // The delta keeps the log's order: modify, delete, insert. Column 2 is ME003: old 20 from the
  // server and new 26 from the second edit.
  TDelta d = DecodeDelta(cds->Delta());
  ASSERT_EQ(d.Changes.size(), 3u);
  EXPECT_EQ(d.Changes[0].Kind, ukModify);
  EXPECT_EQ(d.Changes[0].OldValues.At(2).AsDouble(), 20.0);
  EXPECT_EQ(d.Changes[0].NewValues.At(2).AsDouble(), 26.0);
  EXPECT_TRUE(d.Changes[0].NewValues.At(0).IsEmpty());  // unchanged
  EXPECT_EQ(d.Changes[1].Kind, ukDelete);
  EXPECT_EQ(d.Changes[1].OldValues.At(0).AsString(), "D400");
  EXPECT_EQ(d.Changes[2].Kind, ukInsert);
  EXPECT_EQ(d.Changes[2].NewValues.At(0).AsString(), "E500");
  // ME007 was never set on the insert, so it is null rather than empty.
  EXPECT_TRUE(d.Changes[2].NewValues.At(3).IsNull());

  // Cancelling every update restores B200's 20, brings D400 back and removes E500.
  cds->CancelUpdates();
  EXPECT_EQ(cds->ChangeCount(), 0);
  EXPECT_EQ(cds->RecordCount(), 5);
  ASSERT_TRUE(cds->Locate("ME001", Variant("B200"), {}));
  EXPECT_EQ(Qty(), 20.0);
  EXPECT_TRUE(cds->Locate("ME001", Variant("D400"), {}));
  EXPECT_FALSE(cds->Locate("ME001", Variant("E500"), {}));
}

TEST_F(ClientDataSetTest, InsertedThenDeletedRowLeavesNoTrace) {
  cds->Open();
  cds->Insert();
  cds->FieldByName("ME001")->SetAsString("X");
  cds->Post();
  // The current row reports itself as inserted.
  EXPECT_EQ(cds->UpdateStatus(), usInserted);
  // Deleting a row that exists only in the log removes its insert entry instead of adding a
  // delete.
  cds->Delete();
  EXPECT_EQ(cds->ChangeCount(), 0);
  EXPECT_EQ(cds->RecordCount(), 5);
}

TEST_F(ClientDataSetTest, AppliedRowsLeaveTheLog) {
  cds->Open();
  cds->Edit();
  cds->FieldByName("ME007")->SetAsFloat(111);
  cds->Post();
  // No errors, and the applied modify leaves the change log.
  EXPECT_EQ(cds->ApplyUpdates(0), 0);
  EXPECT_EQ(cds->ChangeCount(), 0);
  // Row 0 is A100; column 3 is ME007.
  EXPECT_EQ(Table().Rows[0].At(3).AsDouble(), 111.0);
  cds->MergeChangeLog();
  // The log is empty, so this call does not reach the table's apply counter.
  EXPECT_EQ(cds->ApplyUpdates(0), 0);  // nothing to send
  EXPECT_EQ(Table().Applies, 1);
}

TEST_F(ClientDataSetTest, AnEditOfTheCaseAloneReachesTheServer) {
  cds->Open();  // on A100
  cds->Edit();
  // Differs from the original A100 only in case, and is still logged and sent.
  cds->FieldByName("ME001")->SetAsString("a100");
  cds->Post();
  ASSERT_EQ(cds->ChangeCount(), 1);
  TDelta d = DecodeDelta(cds->Delta());
  ASSERT_EQ(d.Changes.size(), 1u);
  EXPECT_EQ(d.Changes[0].Kind, ukModify);
  EXPECT_EQ(d.Changes[0].OldValues.At(0).AsString(), "A100");
  EXPECT_EQ(d.Changes[0].NewValues.At(0).AsString(), "a100");
  EXPECT_EQ(cds->ApplyUpdates(0), 0);
  EXPECT_EQ(Table().Rows[0].At(0).AsString(), "a100");
}

TEST_F(ClientDataSetTest, AReconcileErrorKeepsWhatTheUserTypedAndCancelRestoresTheOriginals) {
  cds->Open();
  // Refuses only changes whose original ME001 is B200, with this message; an empty string accepts
  // the change.
  Table().Refuse = [](const TDeltaChange& c) {
    return c.OldValues.IsArray() && c.OldValues.At(0).AsString() == "B200" ? std::string("Row locked")
                                                                            : std::string();
  };
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(11);  // A100: fine alone
  cds->Post();
  cds->Next();
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(22);  // B200: refused
  cds->Post();

  std::vector<std::string> seen;
  int previous = -1;
  // The handler sees the refused row as current, with the provider name as context; the action
  // starts as raSkip.
  cds->OnReconcileError = [&](TClientDataSet* ds, EReconcileError& e, TUpdateKind kind, TReconcileAction& action) {
    seen.push_back(e.Message() + "|" + e.Context() + "|" + ds->FieldByName("ME001")->AsString());
    previous = e.PreviousError();
    EXPECT_EQ(kind, ukModify);
    EXPECT_EQ(action, raSkip);
  };
  // With no error allowed, the first refusal stops the apply; the result is the error count, 1.
  EXPECT_EQ(cds->ApplyUpdates(0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Row locked|pvdMain|B200");
  // There was no earlier error on the first apply.
  EXPECT_EQ(previous, 0);
  // With no error allowed nothing was applied: both rows stay, as typed.
  EXPECT_EQ(cds->ChangeCount(), 2);
  EXPECT_EQ(Table().Rows[0].At(2).AsDouble(), 10.0);
  EXPECT_EQ(Item(), "B200");  // the cursor is back where it was
  EXPECT_EQ(Qty(), 22.0);

  // Nothing changed, so the same single refusal happens again.
  EXPECT_EQ(cds->ApplyUpdates(0), 1);
  EXPECT_EQ(previous, 1);  // the code of the first failure

  // -1 allows any number of errors, so A100's change is applied and only B200's remains.
  EXPECT_EQ(cds->ApplyUpdates(-1), 1);  // the good row goes through now
  EXPECT_EQ(cds->ChangeCount(), 1);
  EXPECT_EQ(Table().Rows[0].At(2).AsDouble(), 11.0);

  // Cancel restores B200's original 20.
  cds->CancelUpdates();
  EXPECT_EQ(Qty(), 20.0);
  EXPECT_EQ(cds->ChangeCount(), 0);
}

TEST_F(ClientDataSetTest, ReconcileActions) {
  struct Case {
    TReconcileAction action;
    int changesLeft;
    double qtyAfter;
  } cases[] = {
      {raSkip, 1, 22},     // stays as typed
      {raCorrect, 1, 22},  // stays with the handler's values
      {raCancel, 0, 20},   // originals back
      {raRefresh, 0, 77},  // the server's current row
      {raMerge, 1, 22},    // server row becomes the original; next apply succeeds
  };
  for (const Case& c : cases) {
    // A fresh server and dataset for each case.
    SetUp();
    cds->Open();
    cds->Next();  // B200
    cds->Edit();
    cds->FieldByName("ME003")->SetAsFloat(22);
    cds->Post();
    // The server's row now differs from the original the client holds, and the apply of B200
    // reports one error.
    Table().Rows[1].At(2) = Variant(77.0);  // someone else changed it
    cds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& a) {
      a = c.action;
    };
    // raRefresh reads the server's 77 into the row; raMerge takes it as the new original, so the
    // next apply sends 22 and succeeds.
    EXPECT_EQ(cds->ApplyUpdates(0), 1) << c.action;
    EXPECT_EQ(cds->ChangeCount(), c.changesLeft) << c.action;
    EXPECT_EQ(Qty(), c.qtyAfter) << c.action;
    if (c.action == raMerge) {
      EXPECT_EQ(cds->ApplyUpdates(0), 0);
      EXPECT_EQ(Table().Rows[1].At(2).AsDouble(), 22.0);
    }
  }
}

// Without an index, rows are found again by position after rows were
// inserted or removed before them: bookmarks, and the cursor the reconcile
// handler gets on each refused row while earlier rows leave the order.
TEST_F(ClientDataSetTest, RowsAreFoundAfterRowsBeforeThemComeAndGo) {
  cds->Open();
  ASSERT_TRUE(cds->Locate("ME001", Variant("C300"), {}));
  // C300 sits at position 4 of A100, B200, a100, C300, D400.
  const TBookmark c300 = cds->GetBookmark();
  cds->First();
  cds->GotoBookmark(c300);
  cds->First();
  cds->Insert();
  cds->FieldByName("ME001")->SetAsString("N001");
  cds->FieldByName("ME002")->SetAsString("200305");
  cds->Post();
  // N001 went in before it, so C300 moved from position 4 to 5 and the bookmark still finds it.
  cds->GotoBookmark(c300);
  EXPECT_EQ(Item(), "C300");
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(33);
  cds->Post();
  cds->Next();
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(44);  // D400
  cds->Post();
  ASSERT_TRUE(cds->Locate("ME001", Variant("B200"), {}));
  cds->Delete();
  // Deleting B200, which lay before C300, moved it back to position 4.
  cds->GotoBookmark(c300);
  EXPECT_EQ(Item(), "C300");

  // Every change is refused.
  Table().Refuse = [](const TDeltaChange&) { return std::string("no"); };
  std::vector<std::string> seen;
  cds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind kind, TReconcileAction& a) {
    // The handler returns for the delete of B200 without recording it or changing the action.
    if (kind == ukDelete) return;
    seen.push_back(Item());
    if (kind == ukInsert) a = raCancel;  // leaves the order before the others
  };
  // Four log entries all fail: insert N001, modify C300, modify D400 and delete B200.
  EXPECT_EQ(cds->ApplyUpdates(-1), 4);
  EXPECT_EQ(seen, (std::vector<std::string>{"N001", "C300", "D400"}));
  // Cancelling the insert removed its entry and its row, leaving three changes and four visible
  // rows.
  EXPECT_EQ(cds->ChangeCount(), 3);
  EXPECT_EQ(cds->RecordCount(), 4);
  cds->GotoBookmark(c300);
  // C300 still holds its typed 33.
  EXPECT_EQ(Qty(), 33.0);
}

TEST_F(ClientDataSetTest, AbortStopsReconcilingAndLeavesTheRestInTheLog) {
  cds->Open();
  Table().Refuse = [](const TDeltaChange&) { return std::string("no"); };
  // Edits ME007 of A100, B200 and a100 in turn.
  for (int i = 0; i < 3; ++i) {
    cds->Edit();
    cds->FieldByName("ME007")->SetAsFloat(i);
    cds->Post();
    cds->Next();
  }
  int calls = 0;
  cds->OnReconcileError = [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& a) {
    ++calls;
    a = raAbort;
  };
  // All three refusals still count as errors, though the handler stopped after the first.
  EXPECT_EQ(cds->ApplyUpdates(-1), 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cds->ChangeCount(), 3);
}

TEST_F(ClientDataSetTest, ABrokenServerAnswerKeepsTheLog) {
  struct BadServer : TMemoryProviderServer {
    // Answers with a plain string instead of a result packet.
    Variant ApplyUpdates(const std::string&, const Variant&, int) override { return Variant("garbage"); }
  };
  auto bad = std::make_shared<BadServer>();
  bad->AddProvider("pvdMain", CostFields(), {CostRow("A100", "200301", 10, 100)});
  remote->SetProviderServer(bad);
  cds->Open();
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(1);
  cds->Post();
  // The answer cannot be read, so the apply raises and the change stays in the log with its typed
  // value.
  EXPECT_THROW(cds->ApplyUpdates(0), EDataPacketError);
  EXPECT_EQ(cds->ChangeCount(), 1);
  EXPECT_EQ(Qty(), 1.0);
}

// ---------------------------------------------------------------------------
// Fields

TEST_F(ClientDataSetTest, AValidationHandlerThatRaisesLeavesTheOldValue) {
  cds->Open();
  TField* qty = cds->FieldByName("ME003");
  std::vector<double> changes;
  // Raising in OnValidate rejects the value, and OnChange does not run for it.
  qty->OnValidate = [](TField* f) {
    if (f->AsFloat() < 0) throw EAbort("negative");
  };
  qty->OnChange = [&](TField* f) { changes.push_back(f->AsFloat()); };
  cds->Edit();
  qty->SetAsFloat(12);
  EXPECT_THROW(qty->SetAsFloat(-1), EAbort);
  EXPECT_EQ(qty->AsFloat(), 12.0);
  EXPECT_EQ(changes, std::vector<double>{12.0});
  // OldValue is A100's value from before the edit, 10, not the last accepted 12.
  EXPECT_EQ(qty->OldValue().AsDouble(), 10.0);
  cds->Cancel();
  EXPECT_EQ(qty->AsFloat(), 10.0);
  EXPECT_EQ(cds->ChangeCount(), 0);
}

TEST_F(ClientDataSetTest, BadTextIsRefusedNamingTheFieldAndChangesNothing) {
  std::unique_ptr<TComponent> fo = std::make_unique<TComponent>(nullptr);
  struct Case {
    TField* field;
    const char* text;
  };
  TClientDataSet* ds = new TClientDataSet(owner.get());
  // Gives each field its own display label so the error text can be checked for it.
  auto add = [&](TField* f, const char* name) {
    f->SetFieldName(name);
    f->SetDisplayLabel(std::string("Label ") + name);
    f->SetDataSet(ds);
    return f;
  };
  TField* i = add(new TIntegerField(fo.get()), "I");
  TField* s = add(new TSmallintField(fo.get()), "S");
  TField* d = add(new TFloatField(fo.get()), "D");
  TField* b = add(new TBooleanField(fo.get()), "B");
  TField* t = add(new TDateTimeField(fo.get()), "T");
  // Fields attached before CreateDataSet define an empty local dataset.
  ds->CreateDataSet();
  ds->Append();
  i->SetAsInteger(7);
  d->SetAsFloat(1.5);
  b->SetAsBoolean(true);
  t->SetAsString("2003-05-06");
  s->SetAsInteger(3);
  // A malformed integer, a comma decimal, a word that is no boolean, an impossible date, and an
  // integer beyond the Integer range.
  Case cases[] = {{i, "12x"}, {d, "1,5"}, {b, "maybe"}, {t, "2003-13-45"}, {i, "99999999999"}};
  for (const Case& c : cases) {
    const Variant before = c.field->Value();
    try {
      c.field->SetText(c.text);
      ADD_FAILURE() << c.text << " accepted";
    } catch (const EConvertError& e) {
      // Either kind of error must name the field through its display label.
      EXPECT_NE(std::string(e.what()).find(c.field->DisplayLabel()), std::string::npos) << e.what();
    } catch (const EDatabaseError& e) {  // out of range
      EXPECT_NE(std::string(e.what()).find(c.field->DisplayLabel()), std::string::npos) << e.what();
    }
    // A refused text leaves the previous value in place.
    EXPECT_EQ(c.field->Value(), before) << c.text;
  }
  // 40000 exceeds the smallint range of -32768 to 32767.
  EXPECT_THROW(s->SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(s->AsInteger(), 3);
  // Empty text sets the field to null.
  d->SetText("");
  EXPECT_TRUE(d->IsNull());
  ds->Post();
  // The date typed with dashes reads back with slashes.
  EXPECT_EQ(t->AsString(), "2003/05/06");
  ds->Free();
}

TEST_F(ClientDataSetTest, TextSizeIsMeasuredInDatabaseCodePageBytes) {
  cds->Open();
  TField* ym = cds->FieldByName("ME002");  // 6 bytes
  ym->SetDisplayLabel("年月");
  cds->Edit();
  ym->SetAsString("年月日");  // 6 bytes in code page 936
  EXPECT_EQ(ym->AsString(), "年月日");
  try {
    ym->SetAsString("年月日时");  // 8 bytes
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    // The error names the field by its display label.
    EXPECT_NE(std::string(e.what()).find("年月"), std::string::npos);
  }
  EXPECT_EQ(ym->AsString(), "年月日");
  // Seven ASCII characters are seven bytes, one over the size of 6.
  EXPECT_THROW(ym->SetAsString("1234567"), EDatabaseError);
  ym->SetAsString("123456");
  EXPECT_THROW(ym->SetAsString("\xF0\x9F\x98\x80"), EDatabaseError);  // an emoji: not in the code page
  EXPECT_EQ(ym->AsString(), "123456");
  cds->Post();
  cds->Close();
  // Switched while the dataset is closed; lengths and allowed characters now follow Big5.
  cds->SetDatabaseCodePage(950);
  cds->Open();
  cds->Edit();
  cds->FieldByName("ME001")->SetAsString("臺灣");
  EXPECT_THROW(cds->FieldByName("ME001")->SetAsString("台湾"), EDatabaseError);  // 湾 is not in Big5
  cds->Cancel();
  // 1 is not accepted as a code page.
  EXPECT_THROW(cds->SetDatabaseCodePage(1), EDatabaseError);
}

TEST_F(ClientDataSetTest, RequiredAndReadOnlyFieldsAreEnforced) {
  cds->Open();
  cds->Append();
  EXPECT_THROW(cds->Post(), EDatabaseError);  // ME001 required
  // A failed Post leaves the row in insert state so it can still be completed.
  EXPECT_EQ(cds->State(), dsInsert);
  cds->Cancel();
  cds->FieldByName("FLAG")->SetReadOnly(true);
  cds->Edit();
  // Read-only is checked when the value is written.
  EXPECT_THROW(cds->FieldByName("FLAG")->SetAsInteger(1), EDatabaseError);
  cds->Cancel();
  EXPECT_THROW(cds->FieldByName("ME003")->SetAsFloat(1), EDatabaseError);  // not editing
}

TEST_F(ClientDataSetTest, AnIntegerRangeWithOneBoundSetIsEnforced) {
  struct Case {
    int minValue, maxValue;
    int value;
    bool accepted;
  } cases[] = {
      {0, 999, 999, true},   {0, 999, 1000, false}, {-5, 0, -5, true},
      {-5, 0, -6, false},    {0, 0, 100000, true},  // neither set: the type's own range
      {10, 20, 9, false},    {10, 20, 20, true},
  };
  cds->Open();
  auto* flag = dynamic_cast<TIntegerField*>(cds->FieldByName("FLAG"));
  ASSERT_NE(flag, nullptr);
  for (const Case& c : cases) {
    // Bounds are cleared before writing 1, so the baseline value is always accepted.
    flag->MinValue = flag->MaxValue = 0;
    cds->Edit();
    flag->SetAsInteger(1);
    // A case with only one nonzero bound still enforces that bound: 0..999 refuses 1000 and -5..0
    // refuses -6; with both zero any int is accepted.
    flag->MinValue = c.minValue;
    flag->MaxValue = c.maxValue;
    bool accepted = true;
    try {
      flag->SetAsInteger(c.value);
    } catch (const EDatabaseError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.minValue << ".." << c.maxValue << ": " << c.value;
    // A refused value leaves the 1 written before.
    EXPECT_EQ(flag->AsInteger(), c.accepted ? c.value : 1) << c.value;
    cds->Cancel();
  }
}

TEST_F(ClientDataSetTest, MoveByStopsAtEitherEnd) {
  struct Case {
    bool fromLast;
    int distance, moved;
    bool eof, bof;
    const char* item;
  } cases[] = {
      {false, 10, 4, true, false, "D400"},  {true, -10, -4, false, true, "A100"},
      {false, 4, 4, false, false, "D400"},  // onto the last row: not yet past it
      {true, -4, -4, false, false, "A100"}, {true, 1, 0, true, false, "D400"},
      {false, -1, 0, false, true, "A100"},
  };
  cds->Open();
  for (const Case& c : cases) {
    if (c.fromLast)
      cds->Last();
    else
      cds->First();
    // MoveBy returns the rows actually moved: from the first of five rows, 10 moves only 4 and
    // sets Eof; 1 from the last row moves 0 but still sets Eof.
    EXPECT_EQ(cds->MoveBy(c.distance), c.moved) << c.distance;
    EXPECT_EQ(cds->Eof(), c.eof) << c.distance;
    EXPECT_EQ(cds->Bof(), c.bof) << c.distance;
    EXPECT_EQ(Item(), c.item) << c.distance;
  }
}

TEST_F(ClientDataSetTest, PostErrorHandlerDecides) {
  cds->Open();
  struct Case {
    TDataAction action;
    bool silent;
  } cases[] = {{daFail, false}, {daAbort, true}};
  for (const Case& c : cases) {
    int calls = 0;
    // daFail lets the post error through, daAbort turns it into a silent EAbort; either way the
    // row stays in insert state.
    cds->OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
      ++calls;
      a = c.action;
    };
    cds->Append();
    try {
      cds->Post();  // the required item is missing
      ADD_FAILURE();
    } catch (const EAbort&) {
      EXPECT_TRUE(c.silent);
    } catch (const EDatabaseError&) {
      EXPECT_FALSE(c.silent);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cds->State(), dsInsert);
    cds->Cancel();
  }
  int calls = 0;
  cds->OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& a) {
    ++calls;
    d->FieldByName("ME001")->SetAsString("FIXED");
    // daRetry posts again once the handler has filled the required field.
    a = daRetry;
  };
  cds->Append();
  cds->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Item(), "FIXED");
}

TEST_F(ClientDataSetTest, LookupFieldsShowValuesOfAnotherDataset) {
  server->AddProvider("pvdItems", {PacketField("MB001", ftString, 20), PacketField("MB002", ftString, 60)},
                      {Variant::ArrayOf({Variant("A100"), Variant("螺丝")}),
                       Variant::ArrayOf({Variant("B200"), Variant("螺母")})});
  TClientDataSet* items = new TClientDataSet(owner.get());
  items->SetRemoteServer(remote);
  items->SetProviderName("pvdItems");
  items->Open();
  TComponent fo(nullptr);
  // Persistent fields for every packet column, so the lookup field can sit alongside them.
  for (const auto& pf : CostFields()) {
    TField* f = static_cast<TField*>(FieldClassOf(pf.DataType)->Create(&fo));
    f->SetFieldName(pf.Name);
    f->SetDataSet(cds);
  }
  TStringField* name = new TStringField(&fo);
  name->SetFieldName("ITEMNAME");
  name->SetFieldKind(fkLookup);
  // This dataset's ME001 is matched against MB001 of items, and MB002 is shown.
  name->KeyFields = "ME001";
  name->LookupDataSet = items;
  name->LookupKeyFields = "MB001";
  name->LookupResultField = "MB002";
  name->SetDataSet(cds);
  cds->Open();
  EXPECT_EQ(name->AsString(), "螺丝");
  cds->Next();
  EXPECT_EQ(name->AsString(), "螺母");
  cds->Next();  // a100: no such item
  // a100 matches no MB001 here, so the lookup is null.
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(items->RecNo(), 1);  // looking up does not move the other dataset
  cds->Close();
}

TEST_F(ClientDataSetTest, AFloatFieldOverAWholeNumberColumnNeverRounds) {
  TComponent fo(nullptr);
  for (const auto& pf : CostFields()) {
    // FLAG is an ftInteger column but gets a TFloatField.
    TField* f = pf.Name == "FLAG" ? new TFloatField(&fo) : static_cast<TField*>(FieldClassOf(pf.DataType)->Create(&fo));
    f->SetFieldName(pf.Name);
    f->SetDataSet(cds);
  }
  cds->Open();
  cds->Edit();
  cds->FieldByName("FLAG")->SetAsFloat(1.5);
  // 1.5 cannot be stored in the whole-number column, so Post fails and keeps the edit.
  EXPECT_THROW(cds->Post(), EDatabaseError);
  EXPECT_EQ(cds->State(), dsEdit);
  EXPECT_EQ(cds->FieldByName("FLAG")->AsFloat(), 1.5);
  cds->FieldByName("FLAG")->SetAsFloat(3);
  cds->Post();
  // 3.0 is accepted and goes into the delta as the integer 3 in column 4.
  EXPECT_EQ(DecodeDelta(cds->Delta()).Changes[0].NewValues.At(4).AsInteger(), 3);
  cds->Close();
}

TEST_F(ClientDataSetTest, TextGoesThroughHandlersAndFormats) {
  cds->Open();
  auto* cost = static_cast<TFloatField*>(cds->FieldByName("ME007"));
  cost->SetDisplayFormat("#,##0.00");
  cost->SetEditFormat("0.0");
  cds->Next();
  // B200's cost of 400 is shown with the display format, while Text uses the edit format.
  EXPECT_EQ(cost->DisplayText(), "400.00");
  EXPECT_EQ(cost->Text(), "400.0");
  // OnGetText replaces the formatting; its flag tells DisplayText from Text.
  cost->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "D:" : "E:") + f->AsString();
  };
  EXPECT_EQ(cost->DisplayText(), "D:400");
  std::string typed;
  cost->OnSetText = [&](TField* f, const std::string& text) {
    typed = text;
    // OnSetText receives the raw text and sets the value itself, so "1,234.5" is not parsed.
    f->SetAsFloat(0);
  };
  cds->Edit();
  cost->SetText("1,234.5");
  EXPECT_EQ(typed, "1,234.5");
  EXPECT_EQ(cost->AsFloat(), 0.0);
  cds->Cancel();
}

// ---------------------------------------------------------------------------
// Events, calculated fields, search, order

TEST_F(ClientDataSetTest, HandlersReplacedByNameAndRestored) {
  int posts = 0;
  cds->BeforePost = [&](TDataSet*) { ++posts; };
  // GetMethodProp also works on the dataset's published events.
  const TMethod saved = GetMethodProp(cds, "BeforePost");
  ASSERT_TRUE(saved.Assigned());
  // Each of these dataset events is published with kind tkMethod.
  for (const char* name : {"AfterEdit", "AfterInsert", "AfterOpen", "AfterPost", "BeforeEdit", "BeforeInsert",
                           "BeforeOpen", "BeforePost", "BeforeScroll", "AfterScroll", "OnNewRecord",
                           "OnCalcFields", "BeforeDelete", "AfterDelete", "BeforeCancel", "AfterCancel",
                           "BeforeClose", "AfterClose", "OnPostError", "OnReconcileError"})
    EXPECT_EQ(PropType(cds, name), tkMethod) << name;
  SetMethodProp(cds, "beforepost", TMethod());
  cds->Open();
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(1);
  cds->Post();
  EXPECT_EQ(posts, 0);
  SetMethodProp(cds, "BeforePost", saved);
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(2);
  cds->Post();
  EXPECT_EQ(posts, 1);

  TField* qty = cds->FieldByName("ME003");
  // A field's OnValidate can be set by name from a TFieldNotifyEvent.
  SetMethodProp(qty, "OnValidate", TMethod::From(TFieldNotifyEvent([](TField*) { throw EAbort(""); })));
  cds->Edit();
  EXPECT_THROW(qty->SetAsFloat(5), EAbort);
  cds->Cancel();
  // The saved BeforePost handler has a dataset event type, so it does not fit OnValidate.
  EXPECT_THROW(SetMethodProp(qty, "OnValidate", saved), EPropertyError);  // another event type
}

TEST_F(ClientDataSetTest, CalculatedFieldsForEveryRecordAndInternalOnesAreKeptButNotSent) {
  TComponent fo(nullptr);
  TStringField* selected = new TStringField(&fo);
  selected->SetFieldName("MultiSelected");
  selected->SetSize(1);
  // An internal calculated field keeps its value per row, as the check of the second row after
  // Post shows.
  selected->SetFieldKind(fkInternalCalc);
  TFloatField* unit = new TFloatField(&fo);
  unit->SetFieldName("ME007C");
  unit->SetFieldKind(fkCalculated);
  TClientDataSet* ds = new TClientDataSet(owner.get());
  ds->SetRemoteServer(remote);
  ds->SetProviderName("pvdMain");
  const std::pair<const char*, TClass> persistent[] = {
      {"ME001", TStringField::StaticClass()}, {"ME002", TStringField::StaticClass()},
      {"ME003", TFloatField::StaticClass()},  {"ME007", TFloatField::StaticClass()},
      {"FLAG", TIntegerField::StaticClass()}};
  for (const auto& [name, cls] : persistent) {
    TField* f = static_cast<TField*>(cls->Create(&fo));
    f->SetFieldName(name);
    f->SetDataSet(ds);
  }
  unit->SetDataSet(ds);
  selected->SetDataSet(ds);
  // Moves MultiSelected to the first field position.
  selected->SetIndex(0);
  int calcs = 0;
  ds->OnCalcFields = [&](TDataSet* d) {
    ++calcs;
    const double q = d->FieldByName("ME003")->AsFloat();
    // Unit cost is ME007 divided by ME003, or 0 when the quantity is not positive: A100 gives 100
    // / 10 = 10 and B200 gives 400 / 20 = 20.
    d->FieldByName("ME007C")->SetAsFloat(q > 0 ? d->FieldByName("ME007")->AsFloat() / q : 0);
  };
  ds->Open();
  EXPECT_EQ(ds->Fields(0), selected);
  EXPECT_EQ(unit->AsFloat(), 10.0);
  ds->Next();
  EXPECT_EQ(unit->AsFloat(), 20.0);
  EXPECT_GE(calcs, 2);
  ds->Edit();
  ds->FieldByName("ME003")->SetAsFloat(40);  // recalculated while typing
  // B200 with quantity 40: 400 / 40 = 10.
  EXPECT_EQ(unit->AsFloat(), 10.0);
  selected->SetAsString("Y");
  ds->Post();
  ds->First();
  // A100's internal value was never set, so it is null, while B200 keeps its "Y".
  EXPECT_TRUE(selected->IsNull());
  ds->Next();
  EXPECT_EQ(selected->AsString(), "Y");
  TDelta d = DecodeDelta(ds->Delta());
  EXPECT_EQ(d.Fields.size(), 5u);  // the internal field stays here
  ds->Close();
  ds->Free();
}

TEST_F(ClientDataSetTest, LocateAndLookupOnSeveralFields) {
  cds->Open();
  cds->Last();
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    const char* expected;  // nullptr: not found
  } cases[] = {
      {"ME001;ME002", Variant::ArrayOf({Variant("a100"), Variant("200302")}), {}, "a100"},
      {"me001;me002", Variant::ArrayOf({Variant("A100"), Variant("200302")}), {}, nullptr},
      {"ME001;ME002", Variant::ArrayOf({Variant("A100"), Variant("200302")}), {loCaseInsensitive}, "a100"},
      {"ME001", Variant("C3"), {loPartialKey}, "C300"},
      {"ME001", Variant("c3"), {loPartialKey}, nullptr},
      {"ME001", Variant("c3"), {loPartialKey, loCaseInsensitive}, "C300"},
      {"ME003", Variant(5), {}, "D400"},
      {"ME003", Variant("20"), {}, "B200"},
  };
  // Matching is case-sensitive unless loCaseInsensitive is given, loPartialKey matches a prefix,
  // and the string "20" matches the float 20.
  for (const Case& c : cases) {
    cds->First();
    const bool found = cds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expected != nullptr) << c.fields;
    EXPECT_EQ(Item(), c.expected ? c.expected : "A100");  // not found: the cursor stays
  }
  // Two fields need an array of two values; a single value is refused.
  EXPECT_THROW(cds->Locate("ME001;ME002", Variant("x"), {}), EDatabaseError);
  EXPECT_EQ(cds->Lookup("ME001", Variant("B200"), "ME003").AsDouble(), 20.0);
  // Lookup gives null when no row matches.
  EXPECT_TRUE(cds->Lookup("ME001", Variant("nope"), "ME003").IsNull());
}

TEST_F(ClientDataSetTest, IndexesOrderRowsAndFollowChanges) {
  cds->Open();
  cds->SetIndexFieldNames("ME003");
  std::vector<std::string> order;
  for (cds->First(); !cds->Eof(); cds->Next()) order.push_back(Item());
  EXPECT_EQ(order, (std::vector<std::string>{"C300", "D400", "A100", "B200", "a100"}));

  // DescFields sorts ME001 descending within this index.
  cds->IndexDefs().Add("byItemDesc", "ME001", {}).DescFields = "ME001";
  cds->IndexDefs().Add("byItemCi", "ME001;ME002", {ixCaseInsensitive});
  cds->SetIndexName("byItemDesc");
  // Choosing a named index clears IndexFieldNames.
  EXPECT_EQ(cds->IndexFieldNames(), "");
  cds->First();
  EXPECT_EQ(Item(), "a100");  // lower case sorts after upper case, descending first
  cds->SetIndexName("byItemCi");
  order.clear();
  for (cds->First(); !cds->Eof(); cds->Next()) order.push_back(Item() + cds->FieldByName("ME002")->AsString());
  // The case-insensitive order puts A100 and a100 together and ME002 breaks the tie: 200301 before
  // 200302.
  EXPECT_EQ(order.front(), "A100200301");
  EXPECT_EQ(order[1], "a100200302");
  EXPECT_THROW(cds->SetIndexName("missing"), EDatabaseError);

  cds->SetIndexFieldNames("ME003");
  cds->First();  // C300, qty 0
  const TBookmark bm = cds->GetBookmark();
  cds->Edit();
  // C300 goes from quantity 0, first, to 99, last of five.
  cds->FieldByName("ME003")->SetAsFloat(99);
  cds->Post();
  EXPECT_EQ(Item(), "C300");  // the cursor follows the row to its new place
  EXPECT_EQ(cds->RecNo(), 5);
  cds->First();
  cds->GotoBookmark(bm);
  EXPECT_EQ(Item(), "C300");
  cds->Delete();
  // The bookmark of a deleted row is no longer valid, and going to it raises.
  EXPECT_FALSE(cds->BookmarkValid(bm));
  EXPECT_THROW(cds->GotoBookmark(bm), EDatabaseError);
}

// ---------------------------------------------------------------------------
// Data sources and links

// A changed row keeps its place when it is still in order and moves either
// way when not; equal keys keep the order the rows arrived in.
TEST_F(ClientDataSetTest, AnEditedRowTakesItsPlaceInTheIndex) {
  // The starting order by quantity is C300 0, D400 5, A100 10, B200 20, a100 30. D400 takes each
  // quantity: 7 keeps its second place, 25 goes between 20 and 30, -1 goes first, and 10 ties with
  // A100 and lands after it.
  struct Case {
    double qty;
    int recNo;
    const char* order;
  } cases[] = {
      {7, 2, "C300 D400 A100 B200 a100"},
      {25, 4, "C300 A100 B200 D400 a100"},
      {-1, 1, "D400 C300 A100 B200 a100"},
      {10, 3, "C300 A100 D400 B200 a100"},
  };
  for (const Case& c : cases) {
    SetUp();
    cds->Open();
    cds->SetIndexFieldNames("ME003");
    ASSERT_TRUE(cds->Locate("ME001", Variant("D400"), {}));
    cds->Edit();
    cds->FieldByName("ME003")->SetAsFloat(c.qty);
    cds->Post();
    EXPECT_EQ(Item(), "D400") << c.qty;
    EXPECT_EQ(cds->RecNo(), c.recNo) << c.qty;
    std::string order;
    for (cds->First(); !cds->Eof(); cds->Next()) order += (order.empty() ? "" : " ") + Item();
    EXPECT_EQ(order, c.order) << c.qty;
  }
}

// A field link that records each notification it gets; UpdateData also writes 55 into its field,
// so the value after Post shows the link was asked for its data first.
class RecordingLink : public TFieldDataLink {
 public:
  std::vector<std::string> events;

 protected:
  void ActiveChanged() override {
    events.push_back("active");
    // The base behaviour is kept; only the recording is added.
    TFieldDataLink::ActiveChanged();
  }
  void EditingChanged() override { events.push_back("editing"); }
  void RecordChanged(TField* f) override { events.push_back(f ? "field" : "record"); }
  void UpdateData() override {
    events.push_back("update");
    Field()->SetAsFloat(55);
  }
};

TEST_F(ClientDataSetTest, DataSourcesAndLinksFollowTheDataset) {
  TDataSource* ds = new TDataSource(owner.get());
  int dataChanges = 0, stateChanges = 0;
  ds->OnDataChange = [&](TObject*, TField*) { ++dataChanges; };
  ds->OnStateChange = [&](TObject*) { ++stateChanges; };
  ds->SetDataSet(cds);
  RecordingLink link;
  link.SetDataSource(ds);
  link.SetFieldName("ME003");
  cds->Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.Field(), cds->FieldByName("ME003"));
  // Opening changes the state once.
  EXPECT_EQ(stateChanges, 1);

  link.events.clear();
  // Editing through the link puts the dataset into edit state.
  EXPECT_TRUE(link.Edit());
  link.Modified();
  cds->Post();  // the link writes its value first
  EXPECT_EQ(Qty(), 55.0);
  EXPECT_NE(std::find(link.events.begin(), link.events.end(), "update"), link.events.end());

  // Disabled controls hear nothing until the last EnableControls.
  dataChanges = 0;
  cds->DisableControls();
  cds->DisableControls();
  cds->Next();
  cds->Next();
  cds->EnableControls();
  EXPECT_EQ(dataChanges, 0);
  cds->EnableControls();
  // The two scrolls are reported as one data change when the controls come back.
  EXPECT_EQ(dataChanges, 1);

  // Disabling the source makes its links inactive.
  ds->SetEnabled(false);
  EXPECT_FALSE(link.Active());
  ds->SetEnabled(true);
  EXPECT_TRUE(link.Active());
  cds->Free();  // the source forgets it
  EXPECT_EQ(ds->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

TEST_F(ClientDataSetTest, NewRecordEventsAndDeleteOrder) {
  std::vector<std::string> log;
  cds->OnNewRecord = [&](TDataSet* d) {
    log.push_back("new");
    d->FieldByName("FLAG")->SetAsInteger(-1);
  };
  cds->AfterInsert = [&](TDataSet*) { log.push_back("afterinsert"); };
  cds->BeforeDelete = [&](TDataSet*) { log.push_back("beforedelete"); };
  cds->AfterDelete = [&](TDataSet*) { log.push_back("afterdelete"); };
  cds->Open();
  cds->Next();
  cds->Insert();
  EXPECT_FALSE(cds->Modified());  // defaults do not count as typing
  EXPECT_EQ(cds->FieldByName("FLAG")->AsInteger(), -1);
  cds->FieldByName("ME001")->SetAsString("AA");
  EXPECT_TRUE(cds->Modified());
  cds->Post();
  EXPECT_EQ(cds->RecNo(), 2);  // inserted before the current row
  cds->Delete();
  // After AA is deleted the cursor lands on the row that followed it, B200.
  EXPECT_EQ(Item(), "B200");
  // AfterInsert follows OnNewRecord.
  EXPECT_EQ(log, (std::vector<std::string>{"new", "afterinsert", "beforedelete", "afterdelete"}));
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(1);
  cds->Next();  // scrolling posts the edit
  // The edit on B200 is the only change left, since the insert was deleted.
  EXPECT_EQ(cds->ChangeCount(), 1);
}

TEST_F(ClientDataSetTest, NestedDatasetAndMasterLink) {
  // Nested: the detail rows travel inside the master row.
  TPacketMetaData child = {PacketField("LINE", ftInteger), PacketField("NOTE", ftString, 10)};
  TPacketField nestedField = PacketField("LINES", ftDataSet);
  nestedField.Children = child;
  // The second master row has null for its nested rows.
  server->AddProvider("pvdNested", {PacketField("ID", ftInteger, 0, pfKey), nestedField},
                      {Variant::ArrayOf({Variant(1), Variant::ArrayOf({Variant::ArrayOf({Variant(1), Variant("x")}),
                                                                       Variant::ArrayOf({Variant(2), Variant("y")})})}),
                       Variant::ArrayOf({Variant(2), Variant::Null()})});
  TClientDataSet* master = new TClientDataSet(owner.get());
  master->SetRemoteServer(remote);
  master->SetProviderName("pvdNested");
  master->Open();
  auto* field = static_cast<TDataSetField*>(master->FieldByName("LINES"));
  TClientDataSet* detail = new TClientDataSet(owner.get());
  // The detail reads its rows from the LINES value of the master's current row.
  detail->SetDataSetField(field);
  detail->Open();
  EXPECT_EQ(detail->RecordCount(), 2);
  detail->Last();
  detail->Edit();
  detail->FieldByName("NOTE")->SetAsString("z");
  detail->Post();
  // Posting a detail row leaves the master in edit state.
  EXPECT_EQ(master->State(), dsEdit);
  master->Post();
  EXPECT_EQ(master->ChangeCount(), 1);
  master->Next();
  // Master row 2 has no nested rows.
  EXPECT_EQ(detail->RecordCount(), 0);
  master->First();
  detail->Last();
  // The edited note survives moving away and back.
  EXPECT_EQ(detail->FieldByName("NOTE")->AsString(), "z");

  // Master link: the rows of the current master only.
  server->AddProvider("pvdLines", {PacketField("ITEM", ftString, 20), PacketField("LINE", ftInteger)},
                      {Variant::ArrayOf({Variant("A100"), Variant(1)}), Variant::ArrayOf({Variant("B200"), Variant(1)}),
                       Variant::ArrayOf({Variant("A100"), Variant(2)})});
  TDataSource* src = new TDataSource(owner.get());
  src->SetDataSet(cds);
  TClientDataSet* lines = new TClientDataSet(owner.get());
  lines->SetRemoteServer(remote);
  lines->SetProviderName("pvdLines");
  lines->SetIndexFieldNames("ITEM;LINE");
  // Only rows whose ITEM equals the master's ME001 are visible, found through the ITEM;LINE index.
  lines->SetMasterFields("ME001");
  lines->SetMasterSource(src);
  cds->Open();
  lines->Open();
  EXPECT_EQ(lines->RecordCount(), 2);
  cds->Next();
  EXPECT_EQ(lines->RecordCount(), 1);
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "B200");
  lines->Append();  // a new line belongs to the current master row
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "B200");
  lines->FieldByName("LINE")->SetAsInteger(2);
  lines->Post();
  EXPECT_EQ(lines->RecordCount(), 2);
}

TEST_F(ClientDataSetTest, DataRequestReachesTheProvider) {
  // The request carries a condition and an order, which the provider stores.
  cds->DataRequest(EncodeDataRequest("ME001='A100'", "ME002"));
  EXPECT_EQ(Table().LastCondition, "ME001='A100'");
  EXPECT_EQ(Table().LastOrder, "ME002");
  // A plain number is no valid request packet.
  EXPECT_THROW(cds->DataRequest(Variant(3)), EDataPacketError);
  TClientDataSet* none = new TClientDataSet(owner.get());
  // A dataset with no remote server cannot open.
  EXPECT_THROW(none->Open(), EDatabaseError);
  EXPECT_FALSE(none->Active());
}

}  // namespace

namespace {

TEST_F(ClientDataSetTest, RecordViewShowsOtherRowsWithoutMovingTheCursor) {
  TFloatField* unit = new TFloatField(owner.get());
  unit->SetFieldName("UNIT");
  unit->SetFieldKind(fkCalculated);
  TComponent fo(nullptr);
  for (const auto& pf : CostFields()) {
    TField* f = static_cast<TField*>(FieldClassOf(pf.DataType)->Create(&fo));
    f->SetFieldName(pf.Name);
    f->SetDataSet(cds);
  }
  unit->SetDataSet(cds);
  cds->OnCalcFields = [](TDataSet* d) {
    d->FieldByName("UNIT")->SetAsFloat(d->FieldByName("ME003")->AsFloat() * 2);
  };
  int scrolls = 0;
  cds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  cds->Open();
  cds->Next();
  scrolls = 0;
  std::vector<std::string> shown;
  for (int r = 1; r <= 3; ++r) {
    // Each BeginRecordView shows row r through the fields, calculated fields included, without a
    // scroll event; EndRecordView returns to the real cursor.
    cds->BeginRecordView(r);
    shown.push_back(Item() + "=" + unit->DisplayText());
  }
  cds->EndRecordView();
  // UNIT is twice the quantity: 10, 20, 30 give 20, 40, 60.
  EXPECT_EQ(shown, (std::vector<std::string>{"A100=20", "B200=40", "a100=60"}));
  EXPECT_EQ(Item(), "B200");
  EXPECT_EQ(cds->RecNo(), 2);
  EXPECT_EQ(scrolls, 0);
  // There is no row 9 among five.
  EXPECT_THROW(cds->BeginRecordView(9), EDatabaseError);
  cds->Edit();
  // Not allowed while editing.
  EXPECT_THROW(cds->BeginRecordView(1), EDatabaseError);
  cds->Cancel();
  cds->Close();
  unit->Free();
}

// A server reached as an automation object: the provider calls go by name.
class AutomationServer : public TAutomationObject {
 public:
  // Maps each provider call name to the in-memory server, taking the arguments from VarArgs by
  // position.
  explicit AutomationServer(std::shared_ptr<TMemoryProviderServer> inner) : inner_(std::move(inner)) {
    RegisterMethod("ProviderGetRecords", [this](VarArgs& a) {
      return inner_->GetRecords(a[0].Get().AsString(), a[1].Get().AsInteger(), a[2].Get().AsInteger());
    });
    RegisterMethod("ProviderApplyUpdates", [this](VarArgs& a) {
      return inner_->ApplyUpdates(a[0].Get().AsString(), a[1].Get(), a[2].Get().AsInteger());
    });
    RegisterMethod("ProviderDataRequest",
                   [this](VarArgs& a) { return inner_->DataRequest(a[0].Get().AsString(), a[1].Get()); });
  }

 private:
  std::shared_ptr<TMemoryProviderServer> inner_;
};

TEST_F(ClientDataSetTest, ProvidersOfAnAutomationServer) {
  remote->SetAppServer(Variant(AutomationPtr(std::make_shared<AutomationServer>(server))));
  EXPECT_TRUE(remote->Connected());
  cds->DataRequest(EncodeDataRequest("1=1", ""));
  cds->Open();
  EXPECT_EQ(cds->RecordCount(), 5);
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(3);
  cds->Post();
  EXPECT_EQ(cds->ApplyUpdates(0), 0);
  EXPECT_EQ(Table().Rows[0].At(2).AsDouble(), 3.0);
  EXPECT_EQ(Table().LastCondition, "1=1");
  // Clearing the app server disconnects; the next apply raises and the change stays.
  remote->SetAppServer(Variant());
  EXPECT_FALSE(remote->Connected());
  cds->Edit();
  cds->FieldByName("ME003")->SetAsFloat(4);
  cds->Post();
  EXPECT_THROW(cds->ApplyUpdates(0), EDatabaseError);
  EXPECT_EQ(cds->ChangeCount(), 1);
}

// A connection class answers its server object itself; an object that is a
// provider server too is used directly, without calls by name.
TEST_F(ClientDataSetTest, AConnectionClassSuppliesTheServerObject) {
  // Both an automation object and a provider server.
  struct DirectServer : TAutomationObject, TMemoryProviderServer {};
  struct Connection : TCustomRemoteServer {
    using TCustomRemoteServer::TCustomRemoteServer;
    Variant object;
    // Supplies the server object itself rather than a stored app server.
    Variant AppServer() const override { return object; }
  };
  auto direct = std::make_shared<DirectServer>();
  direct->AddProvider("pvdMain", CostFields(), {CostRow("Z1", "200301", 1, 1)});
  Connection* conn = new Connection(owner.get());
  EXPECT_FALSE(conn->Connected());
  conn->object = Variant(AutomationPtr(direct));
  // Because the object is also a provider server, ProviderServer() returns it directly.
  EXPECT_EQ(&conn->ProviderServer(), static_cast<IProviderServer*>(direct.get()));
  cds->SetRemoteServer(conn);
  cds->Open();
  EXPECT_EQ(Item(), "Z1");
}

}  // namespace

namespace {

// Random edits, inserts, deletes, reverts, cancels and applies (some rows
// refused by the server) checked against a plain model of what the client
// and the server must hold: nothing lost, nothing applied twice.
TEST_F(ClientDataSetTest, ChangeLogStaysConsistentUnderRandomWork) {
  // serverRows models the server, base holds the values the client last got from the server, and
  // client holds what the dataset should show; pending maps each key to the kind of change in the
  // log.
  std::map<std::string, double> serverRows, base, client;
  std::map<std::string, TUpdateKind> pending;
  std::vector<Variant> rows;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "K" + std::to_string(100 + i);
    rows.push_back(CostRow(key.c_str(), "200301", i, 0));
    serverRows[key] = base[key] = client[key] = i;
  }
  server->AddProvider("pvdMain", CostFields(), rows);
  // Refuses any change whose key contains '7' (the new key for inserts, the original for the
  // rest), so those entries stay in the log after every apply.
  Table().Refuse = [](const TDeltaChange& c) {
    const Variant& v = c.Kind == ukInsert ? c.NewValues : c.OldValues;
    return v.At(0).AsString().find('7') != std::string::npos ? std::string("refused") : std::string();
  };
  cds->SetIndexFieldNames("ME001");
  cds->SetPacketRecords(15);
  cds->Open();
  cds->FetchAll();
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run does the same work.
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int next = 500;
  // Picks a random client key and moves the cursor to it.
  auto pick = [&]() -> std::string {
    auto it = client.begin();
    std::advance(it, rnd(static_cast<uint32_t>(client.size())));
    EXPECT_TRUE(cds->Locate("ME001", Variant(it->first), {}));
    return it->first;
  };
  for (int step = 0; step < 600; ++step) {
    const uint32_t op = rnd(100);
    if (op < 40 && !client.empty()) {  // edit
      const std::string k = pick();
      const double v = rnd(1000);
      cds->Edit();
      cds->FieldByName("ME003")->SetAsFloat(v);
      cds->Post();
      client[k] = v;
      // A later edit of an inserted or already modified row keeps the first kind.
      if (!pending.count(k)) pending[k] = ukModify;
    } else if (op < 55) {  // insert
      const std::string k = "K" + std::to_string(next++);
      const double v = rnd(1000);
      cds->Insert();
      cds->FieldByName("ME001")->SetAsString(k);
      cds->FieldByName("ME002")->SetAsString("200301");
      cds->FieldByName("ME003")->SetAsFloat(v);
      cds->Post();
      client[k] = v;
      pending[k] = ukInsert;
    } else if (op < 70 && !client.empty()) {  // delete
      const std::string k = pick();
      cds->Delete();
      client.erase(k);
      // Deleting a row inserted in the log cancels both entries; deleting any other row logs a
      // delete.
      if (pending.count(k) && pending[k] == ukInsert)
        pending.erase(k);
      else
        pending[k] = ukDelete;
    } else if (op < 78 && !client.empty()) {  // revert the current row
      const std::string k = pick();
      cds->RevertRecord();
      // Reverting undoes only a logged change: an insert disappears and a modify returns to its
      // base value.
      if (pending.count(k)) {
        if (pending[k] == ukInsert) client.erase(k);
        else client[k] = base[k];
        pending.erase(k);
      }
    } else if (op < 82) {  // cancel everything
      cds->CancelUpdates();
      client = base;
      pending.clear();
    } else {  // apply, refused rows stay
      cds->ApplyUpdates(-1);
      for (auto it = pending.begin(); it != pending.end();) {
        const std::string& k = it->first;
        // Keys containing '7' were refused and stay pending.
        if (k.find('7') != std::string::npos) {
          ++it;
          continue;
        }
        if (it->second == ukDelete) {
          serverRows.erase(k);
          base.erase(k);
        } else {
          serverRows[k] = base[k] = client[k];
        }
        it = pending.erase(it);
      }
    }
    // After every step, the log size, the client's order and values, and the server's stored rows
    // must match the model.
    ASSERT_EQ(cds->ChangeCount(), static_cast<int>(pending.size())) << "step " << step;
    std::map<std::string, double> seen;
    std::string last;
    for (cds->First(); !cds->Eof(); cds->Next()) {
      // ME001 order is strictly ascending, so no row appears twice.
      ASSERT_LT(last, Item()) << "order at step " << step;
      last = Item();
      seen[Item()] = Qty();
    }
    ASSERT_EQ(seen, client) << "client at step " << step;
    std::map<std::string, double> stored;
    for (const Variant& r : Table().Rows) stored[r.At(0).AsString()] = r.At(2).AsDouble();
    ASSERT_EQ(stored, serverRows) << "server at step " << step;
  }
}

}  // namespace
