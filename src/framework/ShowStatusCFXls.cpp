// TXLSExport: the spreadsheet filter, on libxlsxwriter in its constant-memory
// mode (each row goes to a temporary file when the next one starts).
#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/ShowStatusCF.h"
#include "platform/core/Exceptions.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"

namespace {

// The sheet's bounds.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// A number in the invariant form. The plain form ("-1234.5", "1E-5") is read
// at once; anything else (blanks, a "+") goes the long way.
bool ReadNumber(const std::string& text, double& value) {
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::general);
  if (error == std::errc() && end == last) return std::isfinite(value);
  return TryStrToFloat(text, value);
}

}  // namespace

struct TXLSExport::TImpl {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  int row = 0;  // the row being written
};

TXLSExport::TXLSExport(const std::string& fileName) : fileName_(fileName) {}

TXLSExport::~TXLSExport() {
  if (!impl_) return;
  lxw_workbook_free(impl_->workbook);
  DeleteFile(fileName_);
}

bool TXLSExport::StreamOpen() const { return impl_ != nullptr; }

void TXLSExport::CreateStream(const std::string& fileName) {
  if (impl_) throw EInOutError(0, "The file \"" + fileName_ + "\" is open already");
  fileName_ = fileName;
  // The workbook is written only when it is closed: making the file now
  // reports a folder that cannot be written before any row is.
  if (FILE* probe = std::fopen(fileName.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    const int code = errno;
    throw EInOutError(code, "Cannot create file \"" + fileName + "\". " + std::strerror(code));
  }
  auto impl = std::make_unique<TImpl>();
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  impl->workbook = workbook_new_opt(fileName.c_str(), &options);
  if (impl->workbook) impl->sheet = workbook_add_worksheet(impl->workbook, nullptr);
  if (!impl->sheet) {
    if (impl->workbook) lxw_workbook_free(impl->workbook);
    DeleteFile(fileName);
    throw EInOutError(ENOMEM, "Cannot create the workbook of \"" + fileName + "\"");
  }
  impl_ = std::move(impl);
}

void TXLSExport::CheckCell(int row, int column) {
  if (!impl_) throw EInOutError(0, "The spreadsheet file \"" + fileName_ + "\" is not open");
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
    throw EConvertError(Format("Cell (%d, %d) lies outside the sheet", row, column));
  if (row < impl_->row)
    throw EConvertError(Format("Row %d was written already (the file is at row %d)", row, impl_->row));
  impl_->row = row;
}

void TXLSExport::WriteData(int cellType, int row, int column, const std::string& text) {
  if (cellType != kNumberCell && cellType != kTextCell)
    throw EConvertError("Cell type " + std::to_string(cellType) + " cannot be written");
  CheckCell(row, column);
  double number = 0;
  if (cellType == kNumberCell && text.empty()) return;
  const lxw_error error =
      cellType == kNumberCell && ReadNumber(text, number)
          ? worksheet_write_number(impl_->sheet, row, static_cast<lxw_col_t>(column), number, nullptr)
          : worksheet_write_string(impl_->sheet, row, static_cast<lxw_col_t>(column), text.c_str(), nullptr);
  if (error != LXW_NO_ERROR)
    throw EConvertError(Format("Cell (%d, %d) cannot be written: %s", row, column, lxw_strerror(error)));
}

void TXLSExport::WriteNumber(int row, int column, double value) {
  if (!std::isfinite(value)) throw EConvertError(Format("Cell (%d, %d): %g is no number", row, column, value));
  CheckCell(row, column);
  const lxw_error error = worksheet_write_number(impl_->sheet, row, static_cast<lxw_col_t>(column), value, nullptr);
  if (error != LXW_NO_ERROR)
    throw EConvertError(Format("Cell (%d, %d) cannot be written: %s", row, column, lxw_strerror(error)));
}

void TXLSExport::StorePage() {}

void TXLSExport::CloseStream() {
  if (!impl_) return;
  lxw_workbook* workbook = impl_->workbook;
  impl_.reset();
  const lxw_error error = workbook_close(workbook);  // frees the workbook
  if (error != LXW_NO_ERROR) {
    DeleteFile(fileName_);
    throw EInOutError(error, "Cannot write file \"" + fileName_ + "\". " + lxw_strerror(error));
  }
}
