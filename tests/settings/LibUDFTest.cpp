// The definitions of user-defined fields: related fields with and without a
// field of the dataset, finding the definition a changed field feeds, and
// the values sent to the server.
#include "settings/libUDF.h"

#include <gtest/gtest.h>

#include "platform/data/DBClient.h"
#include "platform/ui/FormBuilder.h"

namespace {

class LibUDFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    item = NewField<TStringField>(&cds, "ME001", "品号", 20);
    month = NewField<TStringField>(&cds, "ME002", "年月", 6);
    cds.CreateDataSet();
    cds.Append();
    item->SetAsString("A0001");
  }
  void TearDown() override {
    cds.Cancel();
    owner.DestroyComponents();
  }
  // One definition whose related names are split as the window splits them.
  TUDFField* Define(TUDFFields& fields, std::initializer_list<const char*> names) {
    TUDFField* udf = fields.AddUdfField();
    udf->SetTargetField("UDF01");
    for (const char* name : names) udf->RelatedFields().AddRelatedField(name)->SetField(cds.FindField(name));
    return udf;
  }

  TComponent owner{nullptr};
  TClientDataSet& cds = *new TClientDataSet(&owner);
  TField* item = nullptr;
  TField* month = nullptr;
};

TEST_F(LibUDFTest, ARelatedNameWithoutAFieldSendsAnEmptyText) {
  TUDFFields fields;
  TUDFField* udf = Define(fields, {"ME001", "XX99"});
  ASSERT_EQ(udf->RelatedFields().Count(), 2);
  EXPECT_EQ(udf->RelatedFields().GetRelatedField(1)->Field(), nullptr);
  EXPECT_EQ(FindRelatedField(udf->RelatedFields(), item), udf->RelatedFields().GetRelatedField(0));
  EXPECT_EQ(FindRelatedField(udf->RelatedFields(), month), nullptr);
  std::vector<Variant> values = RelatedValues(*udf);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsString(), "A0001");
  EXPECT_EQ(values[1].AsString(), "");
  // A NAME=VALUE list gives the entries without a field their values.
  TStringList given;
  given.Add("XX99=7");
  given.Add("ME001=ignored");
  values = RelatedValues(*udf, &given);
  EXPECT_EQ(values[0].AsString(), "A0001") << "a field's own text wins";
  EXPECT_EQ(values[1].AsString(), "7");
}

TEST_F(LibUDFTest, ADefinitionWithoutRelatedFieldsIsFedByNoField) {
  TUDFFields fields;
  TUDFField* udf = Define(fields, {});
  EXPECT_EQ(udf->RelatedFields().Count(), 0);
  EXPECT_EQ(FindRelatedField(udf->RelatedFields(), item), nullptr);
  EXPECT_EQ(FindRelatedField(udf->RelatedFields(), nullptr), nullptr);
  EXPECT_TRUE(RelatedValues(*udf).empty());
  EXPECT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields.GetUdfField(0), udf);
}

}  // namespace
