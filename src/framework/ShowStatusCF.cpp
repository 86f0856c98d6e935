/*
 * Builds the status dialog in code (a bevel, a label and a gauge in a fixed-size, screen-centred
 * window) and drives it for a long task. ShowProgress sets the caption and label, converted for
 * the code page and interface mode, then sets up or hides the gauge and paints at once.
 * StepProgress then moves the gauge one step at a time, and CloseProgress closes the window.
 * ExportFileName picks a time-stamped workbook name that does not exist yet.
 */
#include "framework/ShowStatusCF.h"

#include "platform/core/Published.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FormBuilder.h"
#include "platform/ui/StdCtrls.h"

PMV21_PUBLISHED(TfrmShowStatus) {
  b.Property("StatusBar", &TfrmShowStatus::StatusBar, nullptr);
}

TfrmShowStatus::TfrmShowStatus(TComponent* owner) : TKXForm(owner) {
  // A second window of the same owner is named as the class library names a
  // second form: with a number.
  std::string name = "frmShowStatus";
  // For example, when the owner already holds frmShowStatus and frmShowStatus_1, the loop ends at
  // frmShowStatus_2.
  for (int n = 1; owner && owner->FindComponent(name); ++n) name = "frmShowStatus_" + std::to_string(n);
  SetName(name);
  SetCaption("Status");
  SetBorderStyle(bsSingle);
  BorderIcons = {biSystemMenu};
  SetClientWidth(501);
  SetClientHeight(65);
  SetColor(clBtnFace);
  Position = poScreenCenter;
  bevel1_ = NewControl<TBevel>(this, this, "Bevel1", 12, 12, 478, 43);
  statusBar_ = NewControl<TGauge>(this, this, "StatusBar", 20, 26, 460, 21);
  statusBar_->BackColor = clWindow;
  statusBar_->ForeColor = clBlue;
  statusBar_->SetProgress(0);
  label1_ = NewControl<TLabel>(this, this, "Label1", 20, 4, 48, 13, "处理进度");
  label1_->SetAutoSize(true);
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
}

void TfrmShowStatus::FormCreate(TObject* sender) { TKXForm::FormCreate(sender); }

void TfrmShowStatus::FormDestroy(TObject*) {}

void TfrmShowStatus::ShowProgress(const std::string& text, int low, int high) {
  // A window caption is shown in Big5 on a Big5 system whatever the
  // interface mode.
  Variant caption(text);
  if (SystemCodePage() == "950") KxConverter->ConvertValue(2, Variant(text), caption);
  SetCaption(VarToStr(caption));

  Variant label;
  KxConverter->ConvertValue(InterfaceMode(), Variant(text), label);
  label1_->SetCaption(VarToStr(label));
  KxConverter->SetFontForMode(InterfaceMode(), label1_->Font());

  // The gauge is hidden only when both bounds are 0; low 5 and high 5 still show it.
  if (low != high || high != 0) {
    // The gauge keeps its minimum at or below its maximum: move the bound
    // that makes room first.
    if (low > statusBar_->MaxValue()) {
      // With the maximum at 100 and a new range of 150 to 200, raising the maximum to 200 first
      // keeps the minimum of 150 from passing it.
      statusBar_->SetMaxValue(high);
      statusBar_->SetMinValue(low);
    } else {
      statusBar_->SetMinValue(low);
      statusBar_->SetMaxValue(high);
    }
    statusBar_->SetProgress(low);
    statusBar_->Show();
  } else {
    statusBar_->Hide();
  }
  Show();
  Update();
}

void TfrmShowStatus::StepProgress() {
  if (statusBar_->Progress() >= statusBar_->MaxValue()) return;
  const int shown = statusBar_->PercentDone();
  statusBar_->SetProgress(statusBar_->Progress() + 1);
  // The gauge is repainted only when the percentage moves: on 0 to 1000, that is once every ten
  // steps.
  if (statusBar_->PercentDone() != shown) statusBar_->Update();
}

void TfrmShowStatus::CloseProgress() { Close(); }

std::string ExportFileName(const std::string& folder, const std::string& programId, TDateTime when) {
  // Without this check, an empty folder would give a name in the root folder.
  const std::string place = folder.empty() ? std::string() : IncludeTrailingPathDelimiter(folder);
  const std::string base = place + programId + "_" + FormatDateTime("yyyymmddhhnnss", when);
  std::string name = base + ".xlsx";
  // The plain name is tried first, so the first clash gets "_2" and never "_1".
  for (int n = 2; FileExists(name); ++n) name = base + "_" + std::to_string(n) + ".xlsx";
  return name;
}
