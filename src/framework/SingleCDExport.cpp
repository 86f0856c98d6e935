// The exports of a result to a spreadsheet file: through the spreadsheet
// application with formats or with display texts (TOLEExcel), and straight
// into a workbook file without formats (TXLSExport). All three fetch every
// record first, show their progress, write the labels of the visible fields
// in the first row and one row per record below, save the file in the
// user's export folder and ask whether to open it.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ShowStatusCF.h"
#include "framework/SingleCD.h"
#include "module/CorvaneINI.h"
#include "output/OleExcel.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Graphics.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"
#include "text/LibStrs.h"

namespace {

// The font colour index of a cell that could not be written.
constexpr int kErrorColorIndex = 3;

// Fields in dataset order; their positions give the columns, so a hidden field shifts every later
// column left.
std::vector<TField*> VisibleFields(TDataSet* dataSet) {
  std::vector<TField*> fields;
  for (int i = 0; i < dataSet->FieldCount(); ++i)
    if (dataSet->Fields(i)->Visible()) fields.push_back(dataSet->Fields(i));
  return fields;
}

// Integer types are handled apart from these by the exports.
bool IsNumberType(TFieldType type) { return type == ftFloat || type == ftCurrency || type == ftBCD; }

// Creates the folder when missing; false when it cannot be made.
bool MakeFolder(const std::string& folder) {
  // Errors land in ec instead of being thrown; a path that exists but is no folder fails at the
  // final check.
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  return !ec && std::filesystem::is_directory(folder, ec);
}

// Bookmark, controls and progress window of one export, restored when it ends.
class TExportRun {
 public:
  // The bookmark is taken and controls disabled before fetching, so FetchAll's moves do not
  // repaint; the progress maximum starts at the count before fetching and is raised once all
  // packets are in.
  TExportRun(TdmSingle& module, TDataSet* dataSet, const std::string& progressText)
      : dataSet_(dataSet), bookmark_(dataSet->GetBookmark()) {
    dataSet_->DisableControls();
    try {
      progress_ = CreateForm<TfrmShowStatus>(&module);
      progress_->ShowProgress(progressText, 0, dataSet_->RecordCount());
      module.FetchAll(dataSet_);
      progress_->StatusBar()->SetMaxValue(dataSet_->RecordCount());
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~TExportRun() { Restore(); }
  TExportRun(const TExportRun&) = delete;
  TExportRun& operator=(const TExportRun&) = delete;

  void Step() { progress_->StepProgress(); }

 private:
  // Runs once per run, from the destructor or the constructor's failure path, so it copes with no
  // progress window yet.
  void Restore() {
    try {
      if (dataSet_->BookmarkValid(bookmark_)) dataSet_->GotoBookmark(bookmark_);
    } catch (const std::exception&) {
      // The record may be gone; the export stays where it ended.
    }
    // The bookmark is freed and controls enabled even when going back failed.
    dataSet_->FreeBookmark(bookmark_);
    dataSet_->EnableControls();
    if (progress_ == nullptr) return;
    progress_->CloseProgress();
    progress_->Free();
    progress_ = nullptr;
  }

  TDataSet* dataSet_;
  TBookmark bookmark_;
  TfrmShowStatus* progress_ = nullptr;
};

// The texts of the application exports: language texts (with formats) or
// fixed texts (display texts).
struct TExcelTexts {
  // Fixed texts for a failed start and the progress caption; the functions below build messages
  // from a folder or file name.
  std::string FailedCreate;
  std::string Progress;
  std::function<std::string(const std::string&)> FolderError;
  std::function<std::string(const std::string&)> OpenQuestion;
  std::function<std::string(const std::string&)> SaveError;
};

}  // namespace

// ---- Place of the files -------------------------------------------------------------

std::string TdmSingle::ExportFolder() const {
  // Without a broker the user part is empty and files go straight into c_data/.
  const std::string user = Broker() ? Broker()->UserID() : std::string();
  return TCorvaneIniC().ClientPath + "c_data/" + user;
}

std::string TdmSingle::ExportProgramID() const { return Broker() ? Broker()->ProgramID() : std::string(); }

TOLEExcel* TdmSingle::OLEExcel1() {
  // A component already named OLEExcel1 is reused; otherwise one owned by the module is made, so
  // later calls find it.
  if (auto* excel = ObjectAs<TOLEExcel>(FindComponent("OLEExcel1"))) return excel;
  auto* excel = new TOLEExcel(this);
  excel->SetName("OLEExcel1");
  excel->AutoCloseExcel = true;
  excel->ExceptRaise = true;
  excel->ThousandSign = ",";
  excel->UICodePage = "950";
  return excel;
}

// ---- Through the spreadsheet application -----------------------------------------------

namespace {

// An application left invisible would run on unseen: a failed export lets it go.
void LetGo(TOLEExcel& excel) {
  try {
    excel.SetConnected(false);
  } catch (const std::exception&) {
    // It is gone already.
  }
}

bool ExportThroughExcel(TdmSingle& module, TOLEExcel& excel, TDataSet* dataSet, TComponent* window, bool typed,
                        bool texts, const std::string& programId, const std::string& folder,
                        const TExcelTexts& say) {
  // Nothing to export counts as success.
  if (dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty()) return true;
  try {
    excel.SetConnected(true);
    excel.SetVisible(false);
    excel.NewWorkbook();
    if (!programId.empty()) excel.SetSheetName(programId);  // a sheet name cannot be empty
  } catch (const std::exception&) {
    LetGo(excel);
    MessageDlg(say.FailedCreate, mtError, {mbOK});
    // User-visible failures still return true; false is kept for a failure while writing the rows.
    return true;
  }

  // Numbers in red below zero take the window's font, or a plain one.
  TFont plainFont;
  // A window that is no control, or has no font, uses a default TFont.
  auto* control = ObjectAs<TControl>(window);
  TFont* font = control && control->Font() ? control->Font() : &plainFont;
  std::string percentMask;
  // Number fields with this edit mask are percentages and go out as display text.
  module.PercentFieldEditMask(percentMask);

  try {
    // Built inside the try so a fetch failure also lets the application go; leaving the scope
    // restores bookmark, controls and progress before the save.
    TExportRun run(module, dataSet, say.Progress);
    const std::vector<TField*> fields = VisibleFields(dataSet);
    // Row 1 holds the labels; application cells count from 1.
    for (size_t c = 0; c < fields.size(); ++c)
      excel.WriteText(1, static_cast<int>(c) + 1, nullptr, false, fields[c]->DisplayLabel());
    int row = 2;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next(), ++row) {
      for (size_t c = 0; c < fields.size(); ++c) {
        TField* field = fields[c];
        const int column = static_cast<int>(c) + 1;
        try {
          const TFieldType type = field->DataType();
          if (type == ftString || type == ftWideString) {
            // Strings go out as the text a combo box of the window shows for them.
            excel.WriteText(row, column, nullptr, true,
                            module.ComboDisplayText(dataSet, window, field->DisplayText(), field->FieldName()));
          } else if (type == ftFixedChar || (texts && (type == ftSmallint || type == ftInteger ||
                                                       IsNumberType(type)))) {
            // Fixed-char fields always go as text, and in text mode integers and numbers too.
            excel.WriteText(row, column, nullptr, true, field->DisplayText());
          } else if (type == ftSmallint || type == ftInteger) {
            // A null number leaves its cell empty; continue skips only this cell.
            if (field->IsNull()) continue;
            // Decimals is set on the application object before each number it writes.
            excel.Decimals = 0;
            excel.WriteInteger(row, column, true, field->AsInteger());
          } else if (type == ftBoolean) {
            if (!field->IsNull()) excel.WriteText(row, column, nullptr, false, field->AsBoolean() ? "Y" : "N");
          } else if (IsNumberType(type)) {
            if (field->EditMask() == percentMask) {
              excel.WriteText(row, column, nullptr, true, field->DisplayText());
            } else if (typed) {
              if (field->IsNull()) continue;
              // Digits come from the field's quantity group, 7 when no group lists it.
              const int digits = module.GroupDigits(field->FieldName(), 7);
              if (digits >= 0) excel.Decimals = static_cast<uint16_t>(digits);
              excel.WriteNumber(row, column, font, true, field->AsFloat());
            } else {
              // Untyped numbers go out as the field's AsString.
              excel.WriteText(row, column, nullptr, true, field->AsString());
            }
          }
        } catch (const std::exception&) {
          // A failing cell gets the error font colour and the text Error!, and the row goes on.
          const Variant cell = OleGet(excel.Worksheet(), "Cells", {Variant(row), Variant(column)});
          OleSet(OleGet(cell, "Font"), "ColorIndex", Variant(kErrorColorIndex));
          OleSet(excel.Worksheet(), "Cells", Variant("Error!"), {Variant(row), Variant(column)});
        }
      }
      // One progress step per record.
      run.Step();
    }
  } catch (const std::exception&) {
    // A failure outside a single cell drops the application and returns false.
    LetGo(excel);
    return false;
  }

  // The folder is made only after all rows are written.
  if (!MakeFolder(folder)) {
    LetGo(excel);
    MessageDlg(say.FolderError(folder), mtError, {mbOK});
    return true;
  }
  // The name is built from the folder, the program ID and the current time.
  const std::string fileName = ExportFileName(folder, programId, Now());
  try {
    excel.SaveWorkbook(fileName);
  } catch (const std::exception&) {
    LetGo(excel);
    MessageDlg(say.SaveError(fileName), mtError, {mbOK});
    return true;
  }
  // Yes shows the application holding the saved workbook; No disconnects it.
  if (MessageDlg(say.OpenQuestion(fileName), mtConfirmation, mbYesNo) == mrYes)
    excel.SetVisible(true);
  else
    excel.SetConnected(false);
  return true;
}

}  // namespace

// Language texts whose %s is replaced by the folder or file; typed numbers as requested, not text
// mode.
bool TdmSingle::ExportToExcel(TDataSet* dataSet, TComponent* window, bool typed) {
  TExcelTexts say;
  say.FailedCreate = LangText("TdmSingle", "sFailedCreateExcell", "创建新的 EXCEL 文件");
  say.Progress = LangText("TdmSingle", "sConvertStat", "查询结果转 Excel 文件进度");
  say.FolderError = [this](const std::string& folder) {
    return ReplaceText(LangText("TdmSingle", "sCreateDirError", "创建目录%s失败!"), "%s", folder, false);
  };
  say.OpenQuestion = [this](const std::string& file) {
    return ReplaceText(LangText("TdmSingle", "sOpenDoc", "转出文档: \r%s\r\r是否打开文档?"), "%s", file, false);
  };
  say.SaveError = [this](const std::string& file) {
    return ReplaceText(LangText("TdmSingle", "sSaveAsError", "保存为----> %s 失败!"), "%s", file, false);
  };
  return ExportThroughExcel(*this, *OLEExcel1(), dataSet, window, typed, false, ExportProgramID(), ExportFolder(),
                            say);
}

// Text mode with no typed numbers; messages are fixed texts passed through ToDisplay, only the
// progress caption is a language text.
bool TdmSingle::ExportTextToExcel(TDataSet* dataSet, TComponent* window) {
  TExcelTexts say;
  say.FailedCreate = ToDisplay("创建新的 EXCEL 文件");
  say.Progress = LangText("TdmSingle", "sConvertStat", "查询结果转 Excel 文件进度");
  say.FolderError = [this](const std::string& folder) { return ToDisplay("创建目录：" + folder + " 失败!"); };
  say.OpenQuestion = [this](const std::string& file) { return ToDisplay("转出文档: \r" + file + "\r\r是否打开文档?"); };
  say.SaveError = [this](const std::string& file) { return ToDisplay("保存为---->  " + file + " 失败!"); };
  return ExportThroughExcel(*this, *OLEExcel1(), dataSet, window, false, true, ExportProgramID(), ExportFolder(),
                            say);
}

// ---- Straight into a workbook file ----------------------------------------------------

bool TdmSingle::ExportToXls(TDataSet* dataSet, TComponent* window, bool) {
  // Nothing to export counts as success.
  if (dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty()) return true;
  const std::string folder = ExportFolder();
  // A folder that cannot be made is reported and still returns true.
  if (!MakeFolder(folder)) {
    MessageDlg(ToDisplay("创建目录：" + folder + " 失败!"), mtError, {mbOK});
    return true;
  }
  const std::string fileName = ExportFileName(folder, ExportProgramID(), Now());
  // The filter owns the workbook: destroying it before CloseStream discards the half-written file.
  auto filter = std::make_unique<TXLSExport>(fileName);
  try {
    // Unlike the folder failure, a file that cannot be created returns false.
    filter->CreateStream(fileName);
  } catch (const std::exception&) {
    ShowMessage("create file: " + fileName + "  failed!");
    return false;
  }

  try {
    {
      // Scoped so the run restores bookmark and controls and closes the progress window before the
      // file is closed.
      TExportRun run(*this, dataSet, LangText("TdmSingle", "sConvertStat", "查询结果转 Excel 文件进度"));
      const std::vector<TField*> fields = VisibleFields(dataSet);
      // Row 0 holds the labels; the filter counts rows and columns from 0.
      for (size_t c = 0; c < fields.size(); ++c)
        filter->WriteData(TXLSExport::kTextCell, 0, static_cast<int>(c), fields[c]->DisplayLabel());
      int row = 1;
      for (dataSet->First(); !dataSet->Eof(); dataSet->Next(), ++row) {
        for (size_t c = 0; c < fields.size(); ++c) {
          TField* field = fields[c];
          const int column = static_cast<int>(c);
          // Only these three types go as numbers; currency and BCD fields fall to the default and
          // go as text.
          switch (field->DataType()) {
            case ftSmallint:
            case ftInteger:
            case ftFloat:
              // An empty field leaves its cell empty.
              if (!field->IsNull()) filter->WriteNumber(row, column, field->AsFloat());
              break;
            case ftBoolean:
              if (!field->IsNull()) filter->WriteData(TXLSExport::kTextCell, row, column, field->AsBoolean() ? "Y" : "N");
              break;
            default:
              // Everything else goes as the combo box display text.
              filter->WriteData(TXLSExport::kTextCell, row, column,
                                ComboDisplayText(dataSet, window, field->DisplayText(), field->FieldName()));
          }
        }
        run.Step();
      }
    }
    filter->StorePage();
    // CloseStream writes the workbook; a failure there removes the file and throws into the
    // handler below.
    filter->CloseStream();
  } catch (const std::exception& e) {
    // The filter removes a file it did not finish.
    filter.reset();
    MessageDlg(ToDisplay("保存为---->  " + fileName + " 失败!") + "\r" + e.what(), mtError, {mbOK});
    return false;
  }
  // After a successful close the filter holds no workbook, so freeing it keeps the file.
  filter.reset();

  // Yes opens the file with the shell's OPEN action.
  if (MessageDlg(ToDisplay("转出文档: \r" + fileName + "\r\r是否打开文档?"), mtConfirmation, mbYesNo) == mrYes)
    ShellExecute(fileName, "OPEN");
  return true;
}
