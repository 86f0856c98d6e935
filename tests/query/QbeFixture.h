#pragma once
// A product-cost dataset for the query model: head fields, joined columns in
// both forms of the extra-column list, date, year-month and year fields
// marked by the data module's handlers, audit fields, and fields that must
// not be offered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/RadicalCD.h"
#include "platform/data/DBClient.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/FormBuilder.h"
#include "query/KxQBE.h"

namespace qbe_test {

class TQbeDm : public TdmRadical {
 public:
  explicit TQbeDm(TComponent* owner) : TdmRadical(owner) {}
  bool IsLocalServer() override { return true; }
};

// "INVMB.MB002 ME001C, INVMB.MB003 ME001C1" and the ALIAS = EXPRESSION form.
inline constexpr const char* kJoined = "INVMB.MB002 ME001C, INVMB.MB003 ME001C1, ME001X = INVMB.MB004";

class QbeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = new TQbeDm(&owner);
    dm->SetSys001Value(1);
    dm->SetSys002Text("/");
    cds = new TClientDataSet(dm);
    auto text = [&](const char* name, const char* label, int size) {
      return NewField<TStringField>(cds, name, label, size);
    };
    text("ME001", "产品品号", 20);
    handled(text("ME002", "年月", 6), "YMFieldGetText", "YMFieldSetText");
    NewField<TFloatField>(cds, "ME003", "生产数量");
    NewField<TIntegerField>(cds, "ME004", "批次");
    NewField<TCurrencyField>(cds, "ME005", "加工费用");
    handled(text("ME006", "结算日期", 8), "DateFieldGetText", "DateFieldSetText");
    handled(text("ME007", "年度", 4), "YearFieldGetText", "YearFieldSetText");
    text("ME100", "备注", 40);
    text("ME001C", "品名", 60);
    text("ME001C1", "规格", 60);
    text("ME001X", "单位", 4);
    // No handlers, though the name says DATE: a plain text.
    text("UPDATE_NO", "更新单号", 10);
    text("HIDDEN01", "隐藏", 10)->SetVisible(false);
    NewField<TDateTimeField>(cds, "STAMP01", "时间戳");
    auto* calc = NewField<TFloatField>(cds, "CALC01", "单位成本");
    calc->SetFieldKind(fkCalculated);
    text("CREATOR", "录入者", 10);
    text("CREATE_DATE", "录入日期", 17);
    NewField<TIntegerField>(cds, "FLAG", "FLAG");
    Init(kJoined);
  }

  void handled(TField* field, const char* getText, const char* setText) {
    field->OnGetText = dm->FieldHandler(getText).As<TFieldGetTextEvent>();
    field->OnSetText = dm->FieldHandler(setText).As<TFieldSetTextEvent>();
  }

  void Init(const std::string& joined, int order = 1, const std::string& separator = "/") {
    dm->SetSys001Value(order);
    dm->SetSys002Text(separator);
    TQBEContext context;
    context.DataSet = cds;
    context.HeadTable = "CSTME";
    context.KeyFields = "ME001,ME002";
    context.JoinedColumns = joined;
    context.DateOrder = order;
    context.DateSeparator = separator;
    context.Database = "DEMO";
    model.Init(context);
  }

  // The row's condition, or "refused: " and the refusal's subject.
  std::string Row(const std::string& field, const std::string& op, const std::string& value) {
    try {
      return model.RowCondition({field, op, value, "AND"});
    } catch (const EQBEError& e) {
      return "refused: " + e.Subject();
    }
  }

  // The index of the advanced entry of a field (-1 when not offered).
  int Entry(const std::string& fieldName) const {
    const auto& fields = model.AdvancedFields();
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].FieldName == fieldName) return static_cast<int>(i);
    return -1;
  }

  ScopedAnsiCodePage codePage{936};  // captions are padded in GBK bytes
  TComponent owner{nullptr};
  TQbeDm* dm = nullptr;
  TClientDataSet* cds = nullptr;
  TQBEModel model;
};

}  // namespace qbe_test
