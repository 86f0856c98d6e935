#pragma once
// TColorQBEForm: the colour filter dialog. One check box per colour
// condition of the browse grid (chkColor0, chkColor1, ...) in the
// condition's colours, and the switch of colour management itself; OK
// hands the ticked conditions back and stores a changed switch for the
// user (all programs).

#include <string>
#include <vector>

#include "framework/KXForm.h"
#include "query/libColormanage.h"

class TBrokers;
class TCheckBox;
class TPanel;
class TButton;

class TColorQBEForm : public TKXForm {
  PMV21_CLASS(TColorQBEForm, TKXForm)

 public:
  // The check boxes of the conditions; the switch starts from the user's
  // "InputSettings003/IsColorManage" (read through the broker).
  TColorQBEForm(TComponent* owner, TBrokers* broker, const std::vector<TColorCondition>& conditions);
  ~TColorQBEForm() override;

  // Shows the dialog with the switch and the conditions' ticks; on OK the
  // conditions take the ticks and true is answered.
  bool ExecuteColorQBE(bool colorManage, std::vector<TColorCondition>& conditions);
  bool IsColorManageChecked() const;
  int ConditionCount() const { return int(conditions_.size()); }

 private:
  void ColorManageClick();
  void Confirm();
  TBrokers* broker_;
  std::vector<TColorCondition> conditions_;
  TCheckBox* chkColorManage_ = nullptr;
  TPanel* boxMain_ = nullptr;
  std::vector<TCheckBox*> boxes_;
  bool openedWith_ = false;
};
