/*
 * Exercises the packet codec and an in-memory provider server. Field metadata, rows and a "more"
 * flag encode and decode as data packets; row changes travel as deltas, and apply outcomes as
 * results. Malformed packets and values that do not fit their field type are refused with
 * EDataPacketError. The provider server pages rows out and applies a delta under an error limit,
 * finding rows by their current key as the apply goes on. TwoFields gives the codec tests and the
 * provider tests the same two-field metadata.
 */
#include <gtest/gtest.h>

#include "platform/data/DataPacket.h"
#include "platform/data/MemoryProvider.h"

namespace {

// Builds a string key of size 20, flagged as key and required, and a float quantity with default
// size and flags; each call returns a fresh copy.
TPacketMetaData TwoFields() {
  TPacketField key = PacketField("ME001", ftString, 20, pfKey | pfRequired);
  TPacketField qty = PacketField("ME003", ftFloat);
  return {key, qty};
}

TEST(DataPacket, RoundTripOfPacketDeltaAndAnswer) {
  // The second row's quantity is Null, so a null value must survive encoding next to ordinary
  // ones; the third argument true comes back as More.
  Variant rows = Variant::ArrayOf({Variant::ArrayOf({Variant("A"), Variant(1.5)}),
                                   Variant::ArrayOf({Variant("B"), Variant::Null()})});
  TDataPacket p = DecodeDataPacket(EncodeDataPacket(TwoFields(), rows, true));
  ASSERT_EQ(p.Fields.size(), 2u);
  EXPECT_EQ(p.Fields[0].Name, "ME001");
  EXPECT_EQ(p.Fields[0].Size, 20);
  EXPECT_EQ(p.Fields[0].Flags, pfKey | pfRequired);
  EXPECT_EQ(p.Fields[1].DataType, ftFloat);
  EXPECT_TRUE(p.More);
  EXPECT_EQ(p.Rows.At(1).At(0).AsString(), "B");

  TDelta d;
  d.Fields = TwoFields();
  d.Changes.push_back({7, ukModify, Variant::ArrayOf({Variant("A"), Variant(1.5)}),
                       Variant::ArrayOf({Variant(), Variant(2.0)})});
  // A delete carries only the original values; its NewValues is an empty Variant.
  d.Changes.push_back({9, ukDelete, Variant::ArrayOf({Variant("B"), Variant::Null()}), Variant()});
  TDelta back = DecodeDelta(EncodeDelta(d));
  ASSERT_EQ(back.Changes.size(), 2u);
  EXPECT_EQ(back.Changes[0].RowId, 7);
  EXPECT_TRUE(back.Changes[0].NewValues.At(0).IsEmpty());
  EXPECT_EQ(back.Changes[1].Kind, ukDelete);

  TApplyResult r;
  r.ErrorCount = 1;
  r.Committed = false;
  // The error carries row id 9, code 55, a message, a further text and an empty value; only the
  // first three are checked after the round trip.
  r.Errors.push_back({9, 55, "gone", "CSTME", Variant()});
  TApplyResult rb = DecodeApplyResult(EncodeApplyResult(r));
  EXPECT_EQ(rb.ErrorCount, 1);
  EXPECT_FALSE(rb.Committed);
  ASSERT_EQ(rb.Errors.size(), 1u);
  EXPECT_EQ(rb.Errors[0].RowId, 9);
  EXPECT_EQ(rb.Errors[0].ErrorCode, 55);
  EXPECT_EQ(rb.Errors[0].Message, "gone");
}

TEST(DataPacket, MalformedInputIsRefusedWithAMessage) {
  const Variant goodMeta = EncodeMetaData(TwoFields());
  // One value in a row whose metadata has two fields.
  const Variant shortRow = Variant::ArrayOf({Variant::ArrayOf({Variant("A")})});
  // "X" and "x" count as the same name, so field names are compared without regard to case.
  const Variant dupMeta = EncodeMetaData({PacketField("X", ftInteger), PacketField("x", ftFloat)});
  // A six-element field entry whose type code 99 matches no field type.
  const Variant badType = Variant::ArrayOf({Variant::ArrayOf(
      {Variant("X"), Variant(99), Variant(0), Variant(0), Variant(0), Variant(0)})});
  struct Case {
    const char* name;
    Variant packet;
  } cases[] = {
      {"not an array", Variant("text")},
      {"wrong tag", Variant::ArrayOf({Variant("X"), goodMeta, Variant(), Variant(false)})},
      {"row too short", Variant::ArrayOf({Variant(kDataPacketTag), goodMeta, shortRow, Variant(false)})},
      {"duplicate field", Variant::ArrayOf({Variant(kDataPacketTag), dupMeta, Variant(), Variant(false)})},
      {"unknown type", Variant::ArrayOf({Variant(kDataPacketTag), badType, Variant(), Variant(false)})},
      {"more not Boolean", Variant::ArrayOf({Variant(kDataPacketTag), goodMeta, Variant(), Variant("x")})},
  };
  // Each case must throw; streaming the name shows which one failed.
  for (const Case& c : cases) EXPECT_THROW(DecodeDataPacket(c.packet), EDataPacketError) << c.name;
  // A delta whose third element is a bare integer is refused.
  EXPECT_THROW(DecodeDelta(Variant::ArrayOf({Variant(kDeltaTag), goodMeta, Variant(3)})), EDataPacketError);
  EXPECT_THROW(DecodeApplyResult(Variant(1)), EDataPacketError);
}

TEST(DataPacket, ValuesConvertToTheFieldTypeOrAreRefused) {
  TPacketField small = PacketField("S", ftSmallint);
  TPacketField text = PacketField("T", ftString, 4);
  TPacketField cur = PacketField("C", ftCurrency);
  // A whole-valued double fits a smallint and comes back as an Integer. 40000 is beyond the
  // smallint range, 1.5 has a fraction, and the text "12" is refused rather than parsed.
  EXPECT_EQ(PacketValueAs(small, Variant(12.0)).Type(), VarType::Integer);
  EXPECT_THROW(PacketValueAs(small, Variant(40000)), EDataPacketError);
  EXPECT_THROW(PacketValueAs(small, Variant(1.5)), EDataPacketError);
  EXPECT_THROW(PacketValueAs(small, Variant("12")), EDataPacketError);
  EXPECT_THROW(PacketValueAs(text, Variant(12)), EDataPacketError);
  // An empty Variant becomes Null for any field; a number is refused by a string field.
  EXPECT_TRUE(PacketValueAs(text, Variant()).IsNull());
  EXPECT_EQ(PacketValueAs(cur, Variant(1.25)).Type(), VarType::Currency);
}

TEST(MemoryProvider, PagesAndAppliesInOneTransaction) {
  TMemoryProviderServer server;
  std::vector<Variant> rows;
  // Five rows with keys "A" to "E" and quantities 0.0 to 4.0.
  for (int i = 0; i < 5; ++i) rows.push_back(Variant::ArrayOf({Variant(std::string(1, char('A' + i))), Variant(i * 1.0)}));
  server.AddProvider("pvdMain", TwoFields(), rows);
  // grReset starts from the first row: with a page of 3, HighBound 2 means three rows and More is
  // true. The next call with 0 continues with the last two rows (HighBound 1) and More false.
  TDataPacket p1 = DecodeDataPacket(server.GetRecords("pvdMain", 3, grReset));
  EXPECT_EQ(p1.Rows.HighBound(), 2);
  EXPECT_TRUE(p1.More);
  TDataPacket p2 = DecodeDataPacket(server.GetRecords("pvdMain", 3, 0));
  EXPECT_EQ(p2.Rows.HighBound(), 1);
  EXPECT_FALSE(p2.More);

  // One good change and one whose original no longer matches: with max
  // errors 0 nothing is applied, with -1 the good one is.
  TDelta d;
  d.Fields = TwoFields();
  d.Changes.push_back({1, ukModify, rows[0], Variant::ArrayOf({Variant(), Variant(10.0)})});
  // Row B's stored quantity is 1.0, not 99.0, so the original does not match and this delete
  // fails.
  d.Changes.push_back({2, ukDelete, Variant::ArrayOf({Variant("B"), Variant(99.0)}), Variant()});
  // With max errors 0, a single error stops the whole apply: nothing is committed and row A keeps
  // 0.0. With -1 the failing change is reported, the good one is committed, and A becomes 10.0.
  TApplyResult strict = DecodeApplyResult(server.ApplyUpdates("pvdMain", EncodeDelta(d), 0));
  EXPECT_EQ(strict.ErrorCount, 1);
  EXPECT_FALSE(strict.Committed);
  EXPECT_EQ(server.Table("pvdMain").Rows[0].At(1).AsDouble(), 0.0);
  TApplyResult loose = DecodeApplyResult(server.ApplyUpdates("pvdMain", EncodeDelta(d), -1));
  EXPECT_EQ(loose.ErrorCount, 1);
  EXPECT_TRUE(loose.Committed);
  EXPECT_EQ(loose.Errors[0].RowId, 2);
  EXPECT_EQ(server.Table("pvdMain").Rows[0].At(1).AsDouble(), 10.0);
  EXPECT_THROW(server.GetRecords("nope", 1, 0), Exception);
}

// Rows are found by their key as the apply goes on: a key changed by one
// change finds the row for the next, a deleted key is free for an insert, and
// a key given as another type of the same value still finds its row.
TEST(MemoryProvider, FindsRowsByTheirCurrentKeyDuringAnApply) {
  auto row = [](const char* key, double qty) { return Variant::ArrayOf({Variant(key), Variant(qty)}); };
  TMemoryProviderServer server;
  server.AddProvider("pvdMain", TwoFields(), {row("A", 1), row("B", 2), row("C", 3)});
  TDelta d;
  d.Fields = TwoFields();
  // Trace: 1 renames A to Z; 2 finds that row by "Z" and sets 9; 3 deletes B; 4 inserts B again at
  // the end; 5 collides with the existing C; 6 finds no row with key "A" any more.
  d.Changes.push_back({1, ukModify, row("A", 1), Variant::ArrayOf({Variant("Z"), Variant()})});
  d.Changes.push_back({2, ukModify, row("Z", 1), Variant::ArrayOf({Variant(), Variant(9.0)})});
  d.Changes.push_back({3, ukDelete, row("B", 2), Variant()});
  d.Changes.push_back({4, ukInsert, Variant(), row("B", 4)});
  d.Changes.push_back({5, ukInsert, Variant(), row("C", 5)});  // key violation
  d.Changes.push_back({6, ukModify, row("A", 1), Variant::ArrayOf({Variant(), Variant(7.0)})});  // gone
  TApplyResult r = DecodeApplyResult(server.ApplyUpdates("pvdMain", EncodeDelta(d), -1));
  ASSERT_EQ(r.ErrorCount, 2);
  EXPECT_EQ(r.Errors[0].RowId, 5);
  EXPECT_EQ(r.Errors[1].RowId, 6);
  const std::vector<Variant>& rows = server.Table("pvdMain").Rows;
  ASSERT_EQ(rows.size(), 3u);
  // The deleted row leaves its place and the insert is appended, which gives Z, C, B.
  EXPECT_EQ(rows[0], row("Z", 9));
  EXPECT_EQ(rows[1], row("C", 3));
  EXPECT_EQ(rows[2], row("B", 4));

  TMemoryProviderServer numbers;
  numbers.AddProvider("pvdNum", {PacketField("ID", ftInteger, 0, pfKey), PacketField("ME003", ftFloat)},
                      {Variant::ArrayOf({Variant(7), Variant(1.0)})});
  TDelta n;
  n.Fields = numbers.Table("pvdNum").Fields;
  // The original key is the text "7", yet it still finds the row whose key is the integer 7.
  n.Changes.push_back({1, ukModify, Variant::ArrayOf({Variant("7"), Variant(1.0)}),
                       Variant::ArrayOf({Variant(), Variant(2.0)})});
  // 7.0 equals the stored integer key 7, so this insert is a key violation.
  n.Changes.push_back({2, ukInsert, Variant(), Variant::ArrayOf({Variant(7.0), Variant(3.0)})});
  r = DecodeApplyResult(numbers.ApplyUpdates("pvdNum", EncodeDelta(n), -1));
  ASSERT_EQ(r.ErrorCount, 1);
  EXPECT_EQ(r.Errors[0].RowId, 2);
  EXPECT_EQ(r.Errors[0].Message, "Key violation");
  EXPECT_EQ(numbers.Table("pvdNum").Rows[0].At(1).AsDouble(), 2.0);
}

}  // namespace
