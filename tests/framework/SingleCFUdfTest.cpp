// The user-defined fields of the single-table window over a scripted server:
// labels by the interface's code page, the numbered label, values the
// server computes when a related field changes (one message when one does
// not fit, a chain of definitions stopping at a cycle), and F2 on a
// user-defined edit (the linked lookup, the phrase window).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/KxcEdit.h"
#include "framework/SingleCF.h"
#include "platform/core/Published.h"
#include "platform/data/DBClient.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "support/ScriptedHost.h"
#include "support/ScriptedObject.h"
#include "WindowTestSupport.h"

class TUdfTestDm : public TdmSingle {
  PMV21_CLASS(TUdfTestDm, TdmSingle)
 public:
  explicit TUdfTestDm(TComponent* owner) : TdmSingle(owner) {
    cdsMain()->SetProviderName("pvdMain");
    NewField<TStringField>(cdsMain(), "ME001", "品号", 20);
    NewField<TStringField>(cdsMain(), "ME002", "年月", 6);
    NewField<TStringField>(cdsMain(), "UDF01", "UDF01", 255);
    NewField<TStringField>(cdsMain(), "UDF02", "UDF02", 255);
    NewField<TFloatField>(cdsMain(), "UDF51", "UDF51");
    NewField<TStringField>(cdsMain(), "FLAG", "FLAG", 4);
  }
  using TdmSingle::SetServerObject;
};
PMV21_PUBLISHED(TUdfTestDm) {}

class TUdfTestWindow : public TfrmSingle {
  PMV21_CLASS(TUdfTestWindow, TfrmSingle)
 public:
  explicit TUdfTestWindow(TComponent* owner) : TfrmSingle(owner) {}
  void FormCreate(TObject* sender) override {
    TfrmSingle::FormCreate(sender);
    CreateDataModule();
  }
  TClass DataModuleClass() override { return TUdfTestDm::StaticClass(); }
  std::string OwnerCodePage() const override { return codePage; }
  TUdfTestDm* Dm() const { return static_cast<TUdfTestDm*>(DataModule()); }
  std::string codePage = "936";
};
PMV21_PUBLISHED(TUdfTestWindow) {}

namespace {

using test_support::MakeScripted;
using test_support::ScriptedObject;

Variant Rows(const std::vector<std::vector<std::string>>& rows) {
  std::vector<Variant> out;
  for (const auto& row : rows) {
    std::vector<Variant> cells;
    for (const std::string& cell : row) cells.emplace_back(cell);
    out.push_back(Variant::ArrayOf(cells));
  }
  return Variant::ArrayOf(out);
}

class SingleUdfTest : public window_test::WindowTestBase<TUdfTestWindow> {
 public:
  void SetUp() override {
    WindowTestBase::SetUp();
    window_ = CreateForm<TUdfTestWindow>(nullptr);
    dm_ = window_->Dm();
    window_test::Connect(window_, dm_, scripted_, memory_, 0);
    memory_->AddProvider("pvdMain",
                         {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
                          PacketField("UDF01", ftString, 255), PacketField("UDF02", ftString, 255),
                          PacketField("UDF51", ftFloat), PacketField("FLAG", ftString, 4)},
                         {Variant::ArrayOf({Variant("I1000"), Variant("202501"), Variant(""), Variant(""), Variant(0.0),
                                            Variant("0")})});
    TBrokers* broker = window_->Broker();
    broker->SetValidatorObject(scripted_.validatorVar);
    broker->SetF2WindowObject(scripted_.lookupVar);
    scripted_.validator->On("QueryData", [this](VarArgs& a) {
      a[4].Set(labels);
      return Variant(!labels.IsEmpty());
    });
    scripted_.counter->On("GETCOUNTER", [this](VarArgs& a) {
      const std::string method = VarToStr(a[0].Get());
      const Variant params = a[1].Get();
      if (method == "SimpleSql") {
        const std::string sql = VarToStr(VarElement(params, 0));
        if (sql.find("TL012 <> ''") != std::string::npos) return related;
        if (sql.find("TL012 = ''") != std::string::npos) return defaults;
        return Variant();
      }
      if (method == "QueryUDFData") {
        asked.push_back(params);
        return answer(params);
      }
      return Variant();
    });
    std::tie(server_, serverVar_) = MakeScripted();
    server_->On("GetFormat", [this](VarArgs&) { return Variant(settings); }).Answer("GetRecCount", Variant(1));
    server_->Answer("SetTopRow", Variant());
  }
  // The rights, the definitions and the bound edits (as after the rights are
  // loaded), the data open in Browse mode.
  void Open() {
    dm_->SetServerObject(serverVar_);
    window_->BuildRights(",N,N,YYYYYYYYYYYY", "", "");
    window_->LoadRelatedUdfs("PMV21", "Z01");
    window_->SetupUserFields();
    window_->AfterInitialize();
    ASSERT_TRUE(dm_->OpenMainData());
    window_->SetMode(0);
    window_->Show();
  }
  TKxBtnDBEdit* Edit(const char* name) { return dynamic_cast<TKxBtnDBEdit*>(window_->FindComponent(name)); }
  TClientDataSet* Cds() const { return dm_->cdsMain(); }

  test_support::ScriptedHost scripted_;
  std::shared_ptr<TMemoryProviderServer> memory_ = std::make_shared<TMemoryProviderServer>();
  std::shared_ptr<ScriptedObject> server_;
  Variant serverVar_;
  TUdfTestDm* dm_ = nullptr;
  Variant labels, related, defaults;
  std::string settings;
  std::vector<Variant> asked;
  std::function<Variant(const Variant&)> answer = [](const Variant&) { return Variant(); };
};

// Labels from the server's field labels (second column for a Chinese
// interface, third otherwise); a field without one is numbered among the
// bound fields. Edits without a field stay hidden, and so does the page
// when nothing is bound.
TEST_F(SingleUdfTest, EditsAreLabelledByTheInterfacesLanguageOrNumbered) {
  struct Case {
    const char* codePage;
    bool labelled;
    const char* udf01;
    const char* udf51;
  } cases[] = {{"936", true, "自定义项1", "数量二"},
               {"437", true, "自定义项1", "Qty 2"},  // the numbered text of the built-in package
               {"936", false, "自定义项1", "自定义项3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + (c.labelled ? " labelled" : ""));
    window_->codePage = c.codePage;
    labels = c.labelled ? Rows({{"UDF51", "数量二", "Qty 2", "數量二"}}) : Variant();
    window_->SetupUserFields();
    EXPECT_EQ(Edit("edUDF01")->LabelCaption(), c.udf01);
    EXPECT_EQ(Edit("edUDF51")->LabelCaption(), c.udf51);
    EXPECT_EQ(Cds()->FieldByName("UDF51")->DisplayLabel(), c.udf51);
    EXPECT_TRUE(Edit("edUDF51")->Visible());
    EXPECT_FALSE(Edit("edUDF03")->Visible()) << "no field UDF03";
    EXPECT_EQ(Edit("edUDF03")->DataSource(), nullptr);
  }
  window_->AfterInitialize();
  EXPECT_TRUE(window_->tbsUDF()->TabVisible());
}

// A change of a related field asks the server at once, in Edit mode too;
// a value that does not fit shows one message for the change and leaves
// the target; definitions that feed each other stop where they began.
TEST_F(SingleUdfTest, ARelatedFieldsChangeRecomputesItsTargets) {
  related = Rows({{"UDF01", "K-UDF01", "CSTME.ME002;CSTME.NOFIELD"},
                  {"UDF51", "K-UDF51", "CSTME.ME002"},
                  {"UDF02", "K-UDF02", "OTHER.ME002;CSTME.UDF01X"},  // UDF01 with a marker; another table ignored
                  {"UDF01", "K-LOOP", "CSTME.UDF02"}});
  Open();
  ASSERT_NE(window_->RelatedUdfs(), nullptr);
  ASSERT_EQ(window_->RelatedUdfs()->Count(), 4);
  const TUDFRelatedFields& third = window_->RelatedUdfs()->GetUdfField(2)->RelatedFields();
  EXPECT_EQ(third.GetRelatedField(0)->Field(), nullptr);
  EXPECT_EQ(third.GetRelatedField(1)->Field(), Cds()->FieldByName("UDF01"));
  answer = [](const Variant& params) {
    const std::string key = VarToStr(VarElement(params, 0));
    if (key == "K-UDF51") return Rows({{"not a number"}});
    return Rows({{key + ":" + VarToStr(VarElement(VarElement(params, 4), 0))}});
  };
  ASSERT_TRUE(window_->EditRecord());
  dialogs_.ExpectMessage("E000032", mrOk);
  Cds()->FieldByName("ME002")->SetAsString("202502");
  EXPECT_EQ(Cds()->FieldByName("UDF51")->AsFloat(), 0) << "the target that does not fit stays";
  // UDF01 from ME002, UDF02 from UDF01, UDF01 again from UDF02; there the
  // chain ends instead of asking for UDF02 again.
  EXPECT_EQ(Cds()->FieldByName("UDF02")->AsString(), "K-UDF02:");
  EXPECT_EQ(Cds()->FieldByName("UDF01")->AsString(), "K-LOOP:K-UDF02:");
  std::vector<std::string> keys;
  for (const Variant& p : asked) keys.push_back(VarToStr(VarElement(p, 0)));
  EXPECT_EQ(keys, (std::vector<std::string>{"K-UDF01", "K-UDF02", "K-LOOP", "K-UDF51"}));
  EXPECT_EQ(VarElementCount(VarElement(asked[0], 4)), 2) << "a name without a field sends an empty text";
  EXPECT_EQ(VarToStr(VarElement(VarElement(asked[0], 4), 1)), "");
  Cds()->Cancel();
  window_->SetMode(0);
}

// F2 on a user-defined edit: the lookup its settings link, whose first row
// fills the field; without a link the phrase window, whose cancel changes
// nothing.
TEST_F(SingleUdfTest, F2OpensTheLinkedLookupOrThePhraseWindow) {
  settings =
      "<MT_User><Components><Component ID=\"edUDF02\"><DataSource>INVMB</DataSource>"
      "<RefFileID>INVMB-01</RefFileID><RefCondID>ME002</RefCondID></Component></Components></MT_User>";
  Open();
  EXPECT_EQ(Edit("edUDF02")->Hint(), "[F2]" + Edit("edUDF02")->LabelCaption() + "查询");
  EXPECT_EQ(Edit("edUDF01")->Hint(), "[F2]常用语查询");
  scripted_.validator->On("CheckValue", [](VarArgs& a) {
    a[4].Set(Variant::ArrayOf({Variant("INVMB"), Variant("01")}));
    return Variant(true);
  });
  Variant lookupParams;
  scripted_.lookup->On("F2GetData", [&lookupParams](VarArgs& a) {
    lookupParams = a[0].Get();
    return Rows({{"A0001", "成品01"}});
  });
  bool cancel = true;
  scripted_.lookup->On("GetPhrase2", [&cancel](VarArgs& a) {
    if (cancel) return Variant(-1);
    a[3].Set(Variant("常用语"));
    return Variant(0);
  });
  ASSERT_TRUE(window_->EditRecord());
  window_->UdfLookup(Cds(), Edit("edUDF02"));
  EXPECT_EQ(Cds()->FieldByName("UDF02")->AsString(), "A0001,成品01");
  EXPECT_EQ(VarToStr(VarElement(lookupParams, 0)), "INVMB");
  EXPECT_EQ(VarToStr(VarElement(VarElement(lookupParams, 2), 0)), "202501") << "the condition field's text";
  Cds()->FieldByName("UDF01")->SetAsString("typed");
  window_->UdfLookup(Cds(), Edit("edUDF01"));
  EXPECT_EQ(Cds()->FieldByName("UDF01")->AsString(), "typed") << "a cancelled phrase window keeps the text";
  cancel = false;
  window_->UdfLookup(Cds(), Edit("edUDF01"));
  EXPECT_EQ(Cds()->FieldByName("UDF01")->AsString(), "常用语");
  Cds()->Cancel();
  window_->SetMode(0);
}

}  // namespace
