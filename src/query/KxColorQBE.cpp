/*
 * Builds and runs the colour filter dialog. The constructor lays out a hidden top panel with the
 * colour-management switch, one check box per condition coloured from its BackColor and FontColor
 * texts, and OK and Cancel buttons. ExecuteColorQBE loads the switch and the ticks, shows the
 * dialog modally and copies the conditions back only on OK. Confirm moves the ticks into
 * conditions_ and, when the switch differs from the value it was opened with, saves it for the
 * user through the broker's SetUserDefine.
 */
#include "query/KxColorQBE.h"

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/StdCtrls.h"
#include "platform/xml/XmlDom.h"
#include "server/Brokers.h"

PMV21_PUBLISHED(TColorQBEForm) {}

namespace {

constexpr const char* kAllPrograms = "********************";

// Returns true only when the server replies with non-empty XML whose root has an IsColorManage
// child with the exact text "True"; no broker, an empty reply, a missing node or any
// std::exception all give false.
bool UserColorManage(TBrokers* broker) {
  if (broker == nullptr) return false;
  try {
    Variant reply;
    broker->CallServer("GetUserDefine",
                       Variant::ArrayOf({Variant(broker->CompanyID()), Variant(broker->UserID()),
                                         Variant(broker->ProgramID()), Variant("InputSettings003")}),
                       reply);
    const std::string xml = VarToStr(reply);
    if (xml.empty()) return false;
    TXmlDocument document;
    document.LoadXML(xml);
    const TXmlNode node = document.DocumentElement().SelectSingleNode("IsColorManage");
    return !node.IsNull() && node.Text() == "True";
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TColorQBEForm::TColorQBEForm(TComponent* owner, TBrokers* broker, const std::vector<TColorCondition>& conditions)
    : TKXForm(owner), broker_(broker), conditions_(conditions) {
  SetName("ColorQBEForm");
  SetCaption("颜色筛选");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(300);
  // The height grows by 20 per condition from a base of 120 and is capped at 480: 3 conditions
  // give 180, and 18 or more give 480.
  SetClientHeight(std::min(120 + 20 * int(conditions_.size()), 480));
  TPanel* top = NewControl<TPanel>(this, this, "pnlTop", 0, 0, 300, 30, "");
  top->SetAlign(alTop);
  // The panel holding the switch starts hidden.
  top->SetVisible(false);
  chkColorManage_ = NewControl<TCheckBox>(this, top, "chkColorManage", 20, 6, 200, 17, "启用颜色管理");
  chkColorManage_->SetChecked(UserColorManage(broker_));
  chkColorManage_->OnClick = [this](TObject*) { ColorManageClick(); };
  // The bottom and main panels take their first positions from the client height already set;
  // their Align settings then size them.
  TPanel* bottom = NewControl<TPanel>(this, this, "pnlBottom", 0, ClientHeight() - 41, 300, 41, "");
  bottom->SetAlign(alBottom);
  boxMain_ = NewControl<TPanel>(this, this, "boxMain", 0, 30, 300, ClientHeight() - 71, "");
  boxMain_->SetAlign(alClient);
  for (size_t i = 0; i < conditions_.size(); ++i) {
    const TColorCondition& condition = conditions_[i];
    auto* box = NewControl<TCheckBox>(this, boxMain_, "chkColor" + std::to_string(i), 20, 5 + 20 * int(i), 100, 17,
                                      condition.Caption);
    // The width fits the caption plus three '0' characters and 4 more pixels in the form's font.
    box->SetWidth(TextExtent(*Font(), condition.Caption).cx + 3 * TextExtent(*Font(), "0").cx + 4);
    int64_t value = 0;
    // A colour is applied only where the trimmed text parses as a 64-bit integer; otherwise the
    // box keeps its default colour.
    if (TryStrToInt64(Trim(condition.BackColor), value)) box->SetColor(TColor(value));
    if (TryStrToInt64(Trim(condition.FontColor), value)) box->Font()->SetColor(TColor(value));
    boxes_.push_back(box);
  }
  TButton* ok = NewControl<TButton>(this, bottom, "BBOK", 120, 8, 75, 25, "确定(&O)");
  ok->SetDefault(true);
  ok->OnClick = [this](TObject*) { Confirm(); };
  TButton* cancel = NewControl<TButton>(this, bottom, "BBCancel", 205, 8, 75, 25, "取消(&C)");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
}

TColorQBEForm::~TColorQBEForm() = default;

bool TColorQBEForm::IsColorManageChecked() const { return chkColorManage_->Checked(); }

// Turning the switch off disables and unticks every condition box; turning it on only enables them
// and leaves the ticks as they are.
void TColorQBEForm::ColorManageClick() {
  const bool on = chkColorManage_->Checked();
  boxMain_->SetEnabled(on);
  if (!on)
    for (TCheckBox* box : boxes_) box->SetChecked(false);
}

bool TColorQBEForm::ExecuteColorQBE(bool colorManage, std::vector<TColorCondition>& conditions) {
  chkColorManage_->SetChecked(colorManage);
  openedWith_ = colorManage;
  boxMain_->SetEnabled(colorManage);
  conditions_ = conditions;
  // Ticks are copied only for the indexes both lists have; extra boxes or extra conditions are
  // left alone.
  for (size_t i = 0; i < boxes_.size() && i < conditions_.size(); ++i) boxes_[i]->SetChecked(conditions_[i].Selected);
  ConvertOnce();
  // On Cancel the caller's conditions are left untouched and false is returned.
  if (ShowModal() != mrOk) return false;
  conditions = conditions_;
  return true;
}

void TColorQBEForm::Confirm() {
  for (size_t i = 0; i < boxes_.size() && i < conditions_.size(); ++i) conditions_[i].Selected = boxes_[i]->Checked();
  const bool on = chkColorManage_->Checked();
  // The setting is written only when it changed since the dialog opened, and it is stored under
  // the all-programs id rather than the broker's program id.
  if (on != openedWith_ && broker_ != nullptr) {
    try {
      Variant reply;
      broker_->CallServer("SetUserDefine",
                          Variant::ArrayOf({Variant(broker_->CompanyID()), Variant(broker_->UserID()),
                                            Variant(kAllPrograms), Variant("InputSettings003/IsColorManage"),
                                            Variant(on ? "True" : "False")}),
                          reply);
    } catch (const std::exception&) {
      // The switch still holds for this window.
    }
  }
  // The dialog closes with mrOk only here, after the ticks are stored, which is what lets
  // ExecuteColorQBE copy the conditions back.
  SetModalResult(mrOk);
}
