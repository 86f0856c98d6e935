#pragma once
// The two helpers of the exports of a result to a spreadsheet file:
// TfrmShowStatus, the modeless window that shows how far a long task has
// come (a caption, a label and a gauge), and TXLSExport, which writes cells
// straight into a workbook file (.xlsx), row after row, without a report.
// ExportFileName names an export's file.

#include <memory>
#include <string>

#include "framework/KXForm.h"
#include "platform/sys/DateUtils.h"

class TBevel;
class TGauge;
class TLabel;

class TfrmShowStatus : public TKXForm {
  PMV21_CLASS(TfrmShowStatus, TKXForm)

 public:
  // The owner is the task's data module; the task frees the window itself.
  explicit TfrmShowStatus(TComponent* owner);

  TBevel* Bevel1() const { return bevel1_; }
  // The gauge (published): a task that learns the real count later sets
  // its maximum directly.
  TGauge* StatusBar() const { return statusBar_; }
  TLabel* Label1() const { return label1_; }

  // Shows the window for a task: the text as caption and label; a gauge
  // from low to high at low, or no gauge when both are 0. The window is
  // painted before this returns.
  void ShowProgress(const std::string& text, int low, int high);
  // One step further, never past the gauge's maximum; the gauge is painted
  // at once whenever what it shows changes.
  void StepProgress();
  // Closes (hides) the window; the task frees it afterwards.
  void CloseProgress();

  void FormCreate(TObject* sender) override;
  virtual void FormDestroy(TObject* sender);

 private:
  TBevel* bevel1_ = nullptr;
  TGauge* statusBar_ = nullptr;
  TLabel* label1_ = nullptr;
};

// The spreadsheet filter. Used in this order:
//   TXLSExport filter(fileName);
//   filter.CreateStream(fileName);           // raises when the file cannot be made
//   filter.WriteData(3, 0, 0, "产品品号");     // row and column from 0
//   filter.WriteData(2, 1, 3, "1234.5");
//   filter.StorePage();
//   filter.CloseStream();                    // the workbook is complete now
// Rows go to the file as they are written, so memory does not grow with
// them: a row once left cannot be written again (that raises). A filter
// freed without CloseStream removes its file: only a closed stream leaves one.
class TXLSExport {
 public:
  // Cell types of WriteData.
  static constexpr int kNumberCell = 2;
  static constexpr int kTextCell = 3;

  explicit TXLSExport(const std::string& fileName);
  ~TXLSExport();
  TXLSExport(const TXLSExport&) = delete;
  TXLSExport& operator=(const TXLSExport&) = delete;

  const std::string& FileName() const { return fileName_; }
  // Creates the file and the workbook behind it; EInOutError naming the file
  // when it cannot be created.
  void CreateStream(const std::string& fileName);
  // One cell. A number cell takes the text as a number (invariant form); an
  // empty text leaves the cell empty, and a text that is no number is
  // written as text. A text cell takes the text as it is. Raises for another
  // cell type, a place outside the sheet, a row before the current one, a
  // text longer than a cell holds, or a stream that is not open.
  void WriteData(int cellType, int row, int column, const std::string& text);
  // A number cell from its value, without the way through a text; raises
  // as WriteData does, and for a value that is no finite number.
  void WriteNumber(int row, int column, double value);
  // The page is complete; the rows are in the file already.
  void StorePage();
  // Writes the workbook and closes the file; EInOutError when that fails (the
  // file is then removed). Nothing happens when the stream is not open.
  void CloseStream();
  bool StreamOpen() const;

 private:
  // The stream is open and the cell lies on the sheet, at or after the row
  // being written; it becomes the row being written.
  void CheckCell(int row, int column);
  struct TImpl;
  std::string fileName_;
  std::unique_ptr<TImpl> impl_;
};

// The file of an export: folder + program + "_" + the time as yyyymmddhhnnss
// + ".xlsx"; when that file exists already (two exports in one second), a
// running number goes before the extension: "..._2.xlsx", "..._3.xlsx".
// Without a folder the name is relative (never the root folder).
std::string ExportFileName(const std::string& folder, const std::string& programId, TDateTime when);
