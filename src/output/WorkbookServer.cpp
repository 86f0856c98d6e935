/*
 * Registers, under the class name TOLEExcel creates, an in-process automation server with
 * Application, Workbooks, Workbook, Worksheet, Range and Font objects. It keeps workbooks in
 * memory and writes them as .xlsx files with libxlsxwriter on SaveAs. TAppState holds the books,
 * each TBook holds its sheets and a table of distinct styles, and each cell stores an index into
 * that table. Books reach their application only weakly, so once it has quit or is gone every call
 * raises EOleError. Values a member cannot take become EOleError through Guarded.
 */
#include "output/WorkbookServer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <compare>
#include <map>
#include <memory>
#include <vector>

#include "output/OleExcel.h"
#include "platform/core/Exceptions.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/variant/Automation.h"

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// Text length is measured by Utf16Length, not in bytes.
constexpr int kMaxCellText = 32767;  // UTF-16 units
// The same byte limit applies to number formats and font names.
constexpr size_t kMaxFormatText = 127;
// Marks a style member that leaves the workbook's default in place.
constexpr int kUnset = -1;

// Automation constants of fonts.
constexpr int kUnderlineNone = -4142;
constexpr int kUnderlineSingle = 2;
constexpr int kUnderlineDouble = -4119;
constexpr int kUnderlineSingleAccounting = 4;
constexpr int kUnderlineDoubleAccounting = 5;
constexpr int kColorIndexAutomatic = -4105;
constexpr int kColorIndexNone = -4142;

// The default palette, by colour index 1..56, as 0xRRGGBB.
constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// What a cell looks like; a member left unset keeps the workbook's default.
struct TStyle {
  std::string numberFormat;  // "" = General
  std::string fontName;
  double fontSize = 0;
  // bold, italic and strike hold kUnset, 0 or 1; MakeFormat acts only on 1.
  int bold = kUnset;
  int italic = kUnset;
  int strike = kUnset;
  // MakeFormat applies only values above 0, so LXW_UNDERLINE_NONE and kUnset both write no
  // underline.
  int underline = kUnset;  // LXW_UNDERLINE_*
  // Stored as red-green-blue; the automation side sees blue-green-red through BgrToRgb.
  int64_t color = kUnset;  // 0xRRGGBB
  // The defaulted ordering lets TStyle key TBook::styleIndex, so equal styles share one index.
  auto operator<=>(const TStyle&) const = default;
};

// A boolean keeps 1 or 0 in number; style indexes TBook::styles, where 0 is the default style.
struct TCell {
  enum TKind : uint8_t { ckBlank, ckNumber, ckText, ckBoolean };
  int column = 0;
  uint32_t style = 0;
  TKind kind = ckBlank;
  double number = 0;
  std::string text;
};

struct TSheet {
  std::string name;
  // The map visits rows in ascending order, which the constant-memory writer in SaveBook needs; At
  // keeps each vector sorted by column.
  std::map<int, std::vector<TCell>> rows;  // each row's cells by column
  // The selected cell counts from 1 and is written as the sheet's selection on save.
  int selectedRow = 1;
  int selectedColumn = 1;

  // Binary search in the sorted row; it answers nullptr when the row or the column has no cell,
  // and it never creates either.
  const TCell* Find(int row, int column) const {
    auto r = rows.find(row);
    if (r == rows.end()) return nullptr;
    auto c = std::lower_bound(r->second.begin(), r->second.end(), column,
                              [](const TCell& cell, int col) { return cell.column < col; });
    return c != r->second.end() && c->column == column ? &*c : nullptr;
  }
  // Creates the row and the cell when absent, inserting at the lower bound so the column order
  // holds; a new cell is blank with style 0. The reference is valid only until the next insertion
  // into the same row.
  TCell& At(int row, int column) {
    std::vector<TCell>& cells = rows[row];
    auto c = std::lower_bound(cells.begin(), cells.end(), column,
                              [](const TCell& cell, int col) { return cell.column < col; });
    if (c == cells.end() || c->column != column) {
      c = cells.insert(c, TCell{});
      c->column = column;
    }
    return *c;
  }
};

struct TAppState;

struct TBook {
  std::weak_ptr<TAppState> app;  // the application holds its books
  std::vector<std::shared_ptr<TSheet>> sheets;
  // An index into sheets; a new book starts at 0, its first sheet.
  size_t activeSheet = 0;
  // styles and styleIndex are kept in step by Intern, with index 0 always the empty style.
  std::vector<TStyle> styles{TStyle{}};
  std::map<TStyle, uint32_t> styleIndex{{TStyle{}, 0}};
  // Set only after a successful SaveAs; Visible opens only books where this is non-empty.
  std::string savedAs;

  // Answers the index of an equal style, appending the style when it is new. For example, the
  // first bold style gets 1, and every later bold cell reuses 1.
  uint32_t Intern(const TStyle& style) {
    auto [it, added] = styleIndex.emplace(style, static_cast<uint32_t>(styles.size()));
    if (added) styles.push_back(style);
    return it->second;
  }
};

struct TAppState {
  bool quit = false;
  bool visible = false;
  int sheetsInNewWorkbook = 1;
  std::vector<std::shared_ptr<TBook>> books;

  void Check() const {
    if (quit) throw EOleError("The object invoked has disconnected from its clients (the application has quit)");
  }
};

// The book's application, while it runs.
std::shared_ptr<TAppState> Running(const TBook& book) {
  // lock fails once no shared_ptr to the application state remains.
  std::shared_ptr<TAppState> app = book.app.lock();
  if (!app) throw EOleError("The object invoked has disconnected from its clients (the application is gone)");
  app->Check();
  return app;
}

// Runs a member; a value the member cannot take is an automation error.
template <class F>
Variant Guarded(const std::string& member, F&& body) {
  // EOleError passes through unchanged; variant and conversion errors, such as reading text as an
  // integer, become EOleError naming the member. Other exceptions pass through untouched.
  try {
    return body();
  } catch (const EOleError&) {
    throw;
  } catch (const EVariantError& e) {
    throw EOleError("Type mismatch in '" + member + "': " + e.Message());
  } catch (const EConvertError& e) {
    throw EOleError("Type mismatch in '" + member + "': " + e.Message());
  }
}

[[noreturn]] void Refuse(const std::string& what) { throw EOleError(what); }

int CellIndex(const Variant& value, int limit, const char* what) {
  // The range check runs before narrowing: 0 or 1048577 as a row is refused, while 1 to the limit
  // passes.
  const int64_t n = value.AsInt64();
  if (n < 1 || n > limit) Refuse(Format("The %s %lld lies outside the sheet (1 to %d)", what, (long long)n, limit));
  return static_cast<int>(n);
}

// Characters as the sheet counts them (UTF-16 units).
int Utf16Length(const std::string& text) {
  // Counts every byte that is not a continuation byte, plus one more for a four-byte lead byte. A
  // two-byte character counts 1; a four-byte character outside the basic plane counts 2.
  int n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;  // a character starts
    if (c >= 0xF0) ++n;           // outside the basic plane: two units
  }
  return n;
}

uint32_t BgrToRgb(int64_t bgr) {
  const auto c = static_cast<uint32_t>(bgr);
  // Swaps the low and high bytes: 0x0000FF becomes 0xFF0000. The swap is its own inverse, so Get
  // and Set both use it.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// ---- Cells and fonts: made for every call, so they answer by a switch ------

class TCellObject : public IAutomationObject {
 public:
  // The shared pointers keep the book and sheet alive while the object lives; the cell itself is
  // created only when something is written.
  TCellObject(std::shared_ptr<TBook> book, std::shared_ptr<TSheet> sheet, int row, int column)
      : book_(std::move(book)), sheet_(std::move(sheet)), row_(row), column_(column) {}

  std::string AutomationClassName() const override { return "Range"; }

  Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) override;

  // The cell's style, changed by f.
  template <class F>
  void ChangeStyle(F&& f) {
    // Copies the current style, lets f change the copy, and stores the interned index. This
    // creates the cell if absent, whereas Style never does.
    TCell& cell = sheet_->At(row_, column_);
    TStyle style = book_->styles[cell.style];
    f(style);
    cell.style = book_->Intern(style);
  }
  const TStyle& Style() const {
    const TCell* cell = sheet_->Find(row_, column_);
    // An absent cell reads as the default style 0.
    return book_->styles[cell ? cell->style : 0];
  }
  void Check() const { Running(*book_); }

 private:
  void SetValue(const Variant& value);
  Variant Value() const;

  std::shared_ptr<TBook> book_;
  std::shared_ptr<TSheet> sheet_;
  int row_;
  int column_;
};

class TFontObject : public IAutomationObject {
 public:
  explicit TFontObject(std::shared_ptr<TCellObject> cell) : cell_(std::move(cell)) {}
  std::string AutomationClassName() const override { return "Font"; }
  Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) override;

 private:
  Variant Get(const std::string& member) const;
  void Set(const std::string& member, const Variant& value);
  std::shared_ptr<TCellObject> cell_;
};

void TCellObject::SetValue(const Variant& value) {
  // The new content is built apart, so a refused value leaves the cell untouched. The cell's style
  // is kept; only kind, number and text change.
  TCell cell;
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null: cell.kind = TCell::ckBlank; break;
    case VarType::Boolean:
      cell.kind = TCell::ckBoolean;
      cell.number = value.AsBoolean() ? 1 : 0;
      break;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
      cell.kind = TCell::ckNumber;
      cell.number = value.AsDouble();
      break;
    case VarType::String:
      if (Utf16Length(value.AsString()) > kMaxCellText)
        Refuse(Format("The text is longer than a cell holds (%d characters)", kMaxCellText));
      cell.kind = TCell::ckText;
      cell.text = value.AsString();
      break;
    default: Refuse(std::string("Type mismatch: a cell cannot hold a value of type ") + VarTypeName(value.Type()));
  }
  // A date written into a cell without a number format gets a date-time format; a cell with its
  // own format keeps it.
  if (value.Type() == VarType::Date && Style().numberFormat.empty())
    ChangeStyle([](TStyle& s) { s.numberFormat = "yyyy/mm/dd hh:mm:ss"; });
  TCell& target = sheet_->At(row_, column_);
  target.kind = cell.kind;
  target.number = cell.number;
  target.text = std::move(cell.text);
}

Variant TCellObject::Value() const {
  // Numbers come back as double whatever type was written; blank and absent cells answer Empty.
  const TCell* cell = sheet_->Find(row_, column_);
  if (!cell) return Variant();
  switch (cell->kind) {
    case TCell::ckNumber: return Variant(cell->number);
    case TCell::ckText: return Variant(cell->text);
    case TCell::ckBoolean: return Variant(cell->number != 0);
    case TCell::ckBlank: break;
  }
  return Variant();
}

Variant TCellObject::Invoke(const std::string& member, DispatchKind kind, VarArgs& args) {
  // The application is checked before anything else; for a put, the new value is the last
  // argument.
  Check();
  return Guarded(member, [&]() -> Variant {
    const bool put = kind == DispatchKind::PropertyPut;
    if (SameText(member, "Value")) {
      if (put) SetValue(OleRequiredArg(args, args.size() - 1));
      return put ? Variant() : Value();
    }
    if (SameText(member, "NumberFormatLocal") || SameText(member, "NumberFormat")) {
      // "General" stands for the empty format in both directions: reading an unset format answers
      // "General", and writing "General" clears the format.
      if (!put) return Variant(Style().numberFormat.empty() ? std::string("General") : Style().numberFormat);
      std::string format = OleRequiredArg(args, args.size() - 1).AsString();
      if (format.size() > kMaxFormatText) Refuse("Unable to set the " + member + " property: the format is too long");
      if (SameText(format, "General")) format.clear();
      ChangeStyle([&](TStyle& s) { s.numberFormat = format; });
      return Variant();
    }
    if (!put && SameText(member, "Font")) {
      // The font gets its own cell object for the same book, sheet and position.
      auto self = std::make_shared<TCellObject>(book_, sheet_, row_, column_);
      return Variant(AutomationPtr(std::make_shared<TFontObject>(std::move(self))));
    }
    // Select only records the selection, which SaveBook writes out.
    if (!put && SameText(member, "Select")) {
      sheet_->selectedRow = row_;
      sheet_->selectedColumn = column_;
      return Variant(true);
    }
    // An unknown put is named as a property; an unknown get is named as a method or a property by
    // its kind.
    if (put) Refuse("Property '" + member + "' not supported by automation object");
    Refuse((kind == DispatchKind::Method ? "Method '" : "Property '") + member +
           "' not supported by automation object");
    return Variant();
  });
}

Variant TFontObject::Invoke(const std::string& member, DispatchKind kind, VarArgs& args) {
  // As for cells, the application is checked first, and the put value is the last argument.
  cell_->Check();
  return Guarded(member, [&]() -> Variant {
    if (kind == DispatchKind::PropertyPut) {
      Set(member, OleRequiredArg(args, args.size() - 1));
      return Variant();
    }
    return Get(member);
  });
}

Variant TFontObject::Get(const std::string& member) const {
  const TStyle& s = cell_->Style();
  // Unset members answer the writer's defaults: LXW_DEFAULT_FONT_NAME, size 11 and "Regular".
  if (SameText(member, "Name")) return Variant(s.fontName.empty() ? std::string(LXW_DEFAULT_FONT_NAME) : s.fontName);
  if (SameText(member, "Size")) return Variant(s.fontSize > 0 ? s.fontSize : 11.0);
  if (SameText(member, "FontStyle")) {
    const bool bold = s.bold == 1, italic = s.italic == 1;
    return Variant(bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular");
  }
  if (SameText(member, "Underline")) {
    // Writer underline styles map back to the automation constants; any other value, kUnset
    // included, answers none.
    switch (s.underline) {
      case LXW_UNDERLINE_SINGLE: return Variant(kUnderlineSingle);
      case LXW_UNDERLINE_DOUBLE: return Variant(kUnderlineDouble);
      case LXW_UNDERLINE_SINGLE_ACCOUNTING: return Variant(kUnderlineSingleAccounting);
      case LXW_UNDERLINE_DOUBLE_ACCOUNTING: return Variant(kUnderlineDoubleAccounting);
      default: return Variant(kUnderlineNone);
    }
  }
  if (SameText(member, "Strikethrough")) return Variant(s.strike == 1);
  // Color answers blue-green-red: a stored 0xFF0000 answers 0x0000FF, and an unset colour answers
  // 0.
  if (SameText(member, "Color")) return Variant(s.color == kUnset ? 0 : static_cast<int>(BgrToRgb(s.color)));
  if (SameText(member, "ColorIndex")) {
    if (s.color == kUnset) return Variant(kColorIndexAutomatic);
    // Answers the lowest palette index whose entry equals the stored colour; a colour not in the
    // palette answers automatic.
    for (int i = 0; i < 56; ++i)
      if (kPalette[i] == static_cast<uint32_t>(s.color)) return Variant(i + 1);
    return Variant(kColorIndexAutomatic);
  }
  Refuse("Property '" + member + "' not supported by automation object");
  return Variant();
}

void TFontObject::Set(const std::string& member, const Variant& value) {
  const auto refuse = [&member] { Refuse("Unable to set the " + member + " property of the Font class"); };
  if (SameText(member, "Name")) {
    const std::string name = value.AsString();
    // A blank name, or one longer than 127 bytes, is refused.
    if (Trim(name).empty() || name.size() > kMaxFormatText) refuse();
    cell_->ChangeStyle([&](TStyle& s) { s.fontName = name; });
  } else if (SameText(member, "Size")) {
    const double size = value.AsDouble();
    // The negated test also refuses NaN.
    if (!(size >= LXW_MIN_FONT_SIZE && size <= LXW_MAX_FONT_SIZE)) refuse();
    cell_->ChangeStyle([&](TStyle& s) { s.fontSize = size; });
  } else if (SameText(member, "FontStyle")) {
    const std::string text = Trim(value.AsString());
    int bold = 0, italic = 0;
    // Both flags are always written, so "Bold" also clears italic. The text is trimmed and
    // compared without case.
    if (SameText(text, "Bold")) bold = 1;
    else if (SameText(text, "Italic")) italic = 1;
    else if (SameText(text, "Bold Italic") || SameText(text, "Italic Bold")) bold = italic = 1;
    else if (!SameText(text, "Regular")) refuse();
    cell_->ChangeStyle([&](TStyle& s) {
      s.bold = bold;
      s.italic = italic;
    });
  } else if (SameText(member, "Underline")) {
    int style = LXW_UNDERLINE_NONE;
    // A boolean true means a single underline; a number must be one of the five automation
    // constants.
    if (value.Type() == VarType::Boolean) {
      style = value.AsBoolean() ? LXW_UNDERLINE_SINGLE : LXW_UNDERLINE_NONE;
    } else {
      switch (value.AsInteger()) {
        case kUnderlineNone: style = LXW_UNDERLINE_NONE; break;
        case kUnderlineSingle: style = LXW_UNDERLINE_SINGLE; break;
        case kUnderlineDouble: style = LXW_UNDERLINE_DOUBLE; break;
        case kUnderlineSingleAccounting: style = LXW_UNDERLINE_SINGLE_ACCOUNTING; break;
        case kUnderlineDoubleAccounting: style = LXW_UNDERLINE_DOUBLE_ACCOUNTING; break;
        default: refuse();
      }
    }
    cell_->ChangeStyle([&](TStyle& s) { s.underline = style; });
  } else if (SameText(member, "Strikethrough")) {
    const bool strike = value.AsBoolean();
    cell_->ChangeStyle([&](TStyle& s) { s.strike = strike ? 1 : 0; });
  } else if (SameText(member, "Color")) {
    const int64_t bgr = value.AsInt64();
    // Accepts 0 to 0xFFFFFF as blue-green-red and stores it as red-green-blue.
    if (bgr < 0 || bgr > 0xFFFFFF) refuse();
    cell_->ChangeStyle([&](TStyle& s) { s.color = BgrToRgb(bgr); });
  } else if (SameText(member, "ColorIndex")) {
    const int index = value.AsInteger();
    // Automatic and none both unset the colour; 1 to 56 stores that palette entry.
    if (index == kColorIndexAutomatic || index == kColorIndexNone) {
      cell_->ChangeStyle([](TStyle& s) { s.color = kUnset; });
    } else {
      if (index < 1 || index > 56) refuse();
      cell_->ChangeStyle([&](TStyle& s) { s.color = kPalette[index - 1]; });
    }
  } else {
    Refuse("Property '" + member + "' not supported by automation object");
  }
}

// ---- Writing a workbook -------------------------------------------------------

lxw_format* MakeFormat(lxw_workbook* workbook, const TStyle& style) {
  // Sets only the members the style has. Answers nullptr when the library cannot add a format, and
  // the cell is then written with no format.
  lxw_format* format = workbook_add_format(workbook);
  if (!format) return nullptr;
  if (!style.numberFormat.empty()) format_set_num_format(format, style.numberFormat.c_str());
  if (!style.fontName.empty()) format_set_font_name(format, style.fontName.c_str());
  if (style.fontSize > 0) format_set_font_size(format, style.fontSize);
  if (style.bold == 1) format_set_bold(format);
  if (style.italic == 1) format_set_italic(format);
  if (style.underline > 0) format_set_underline(format, static_cast<uint8_t>(style.underline));
  if (style.strike == 1) format_set_font_strikeout(format);
  // A stored 0 (black) is passed as LXW_COLOR_BLACK rather than as a plain 0.
  if (style.color != kUnset) format_set_font_color(format, style.color == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(style.color));
  return format;
}

void SaveBook(const TBook& book, const std::string& fileName) {
  const std::string failed = "Cannot save the workbook as \"" + fileName + "\": ";
  if (Trim(fileName).empty()) Refuse("Cannot save the workbook: no file name");
  // This decides the cleanup: a file created by this call is deleted on failure, while one that
  // existed before is left in place.
  const bool existed = FileExists(fileName);
  // The file is written only when the workbook is closed: opening it first
  // tells why it cannot be, before any work is done.
  if (FILE* probe = std::fopen(fileName.c_str(), "ab")) {
    std::fclose(probe);
  } else {
    Refuse(failed + std::strerror(errno));
  }
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;  // the rows go out in order
  lxw_workbook* workbook = workbook_new_opt(fileName.c_str(), &options);
  if (!workbook) Refuse(failed + "out of memory");
  // Formats are made lazily, one per style index in use; cells with style 0 get none.
  std::vector<lxw_format*> formats(book.styles.size(), nullptr);
  lxw_error error = LXW_NO_ERROR;
  for (size_t i = 0; i < book.sheets.size() && error == LXW_NO_ERROR; ++i) {
    const TSheet& sheet = *book.sheets[i];
    lxw_worksheet* ws = workbook_add_worksheet(workbook, sheet.name.c_str());
    if (!ws) {
      error = LXW_ERROR_MEMORY_MALLOC_FAILED;
      break;
    }
    if (i == book.activeSheet) worksheet_activate(ws);
    for (const auto& [row, cells] : sheet.rows) {
      for (const TCell& cell : cells) {
        lxw_format* format = nullptr;
        if (cell.style != 0) {
          if (!formats[cell.style]) formats[cell.style] = MakeFormat(workbook, book.styles[cell.style]);
          format = formats[cell.style];
        }
        // The model counts from 1; the writer counts from 0.
        const lxw_row_t r = static_cast<lxw_row_t>(row - 1);
        const lxw_col_t c = static_cast<lxw_col_t>(cell.column - 1);
        switch (cell.kind) {
          case TCell::ckNumber: error = worksheet_write_number(ws, r, c, cell.number, format); break;
          case TCell::ckText: error = worksheet_write_string(ws, r, c, cell.text.c_str(), format); break;
          case TCell::ckBoolean: error = worksheet_write_boolean(ws, r, c, cell.number != 0, format); break;
          case TCell::ckBlank: error = worksheet_write_blank(ws, r, c, format); break;
        }
        // The first write error stops both loops and then the sheet loop.
        if (error != LXW_NO_ERROR) break;
      }
      if (error != LXW_NO_ERROR) break;
    }
    worksheet_set_selection(ws, sheet.selectedRow - 1, static_cast<lxw_col_t>(sheet.selectedColumn - 1),
                            sheet.selectedRow - 1, static_cast<lxw_col_t>(sheet.selectedColumn - 1));
  }
  if (error != LXW_NO_ERROR) {
    // Freed without closing, so the library writes nothing into the file.
    lxw_workbook_free(workbook);
    if (!existed) DeleteFile(fileName);
    Refuse(failed + lxw_strerror(error));
  }
  // workbook_close writes the file and frees the workbook whether or not it succeeds.
  error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) {
    if (!existed) DeleteFile(fileName);
    Refuse(failed + lxw_strerror(error));
  }
}

// ---- Application, workbooks, workbook, worksheet --------------------------------

// An object whose members are registered by name; a value a member cannot
// take is an automation error.
class TServerObject : public TAutomationObject {
 public:
  Variant Invoke(const std::string& member, DispatchKind kind, VarArgs& args) override {
    // Registered members go through Guarded like cells and fonts do.
    return Guarded(member, [&] { return TAutomationObject::Invoke(member, kind, args); });
  }
};

// A sheet name: 1 to 31 characters, none of []:*?/\, not starting or ending
// with an apostrophe, not taken by another sheet of the workbook.
void CheckSheetName(const TBook& book, const TSheet& self, const std::string& name) {
  // Length is counted in UTF-16 units and checked first, so front and back are never read from an
  // empty name. Names are compared without case, so "Data" clashes with "DATA", while the sheet's
  // own name is skipped.
  const int length = Utf16Length(name);
  bool ok = length >= 1 && length <= 31 && name.find_first_of("[]:*?/\\") == std::string::npos &&
            name.front() != '\'' && name.back() != '\'';
  for (const auto& sheet : book.sheets)
    if (sheet.get() != &self && SameText(sheet->name, name)) ok = false;
  if (!ok) Refuse("Unable to set the Name property of the Worksheet class: \"" + name + "\"");
}

class TWorksheetObject : public TServerObject {
 public:
  TWorksheetObject(std::shared_ptr<TBook> book, std::shared_ptr<TSheet> sheet) {
    // Each lambda holds the book and sheet by shared pointer and checks the application before
    // acting.
    auto check = [book] { Running(*book); };
    RegisterProperty(
        "Name",
        [sheet, check](VarArgs&) {
          check();
          return Variant(sheet->name);
        },
        [book, sheet, check](VarArgs&, const Variant& value) {
          check();
          const std::string name = value.AsString();
          CheckSheetName(*book, *sheet, name);
          sheet->name = name;
        });
    // Both indices are checked against the sheet limits before a cell object is made.
    auto cell = [book, sheet, check](VarArgs& args) {
      check();
      const int row = CellIndex(OleRequiredArg(args, 0), kMaxRows, "row");
      const int column = CellIndex(OleRequiredArg(args, 1), kMaxColumns, "column");
      return std::make_shared<TCellObject>(book, sheet, row, column);
    };
    RegisterProperty(
        "Cells", [cell](VarArgs& args) { return Variant(AutomationPtr(cell(args))); },
        [cell](VarArgs& args, const Variant& value) {
          VarArgs put{VarArg(value)};
          cell(args)->Invoke("Value", DispatchKind::PropertyPut, put);
        });
  }
  std::string AutomationClassName() const override { return "Worksheet"; }
};

class TWorkbookObject : public TServerObject {
 public:
  explicit TWorkbookObject(std::shared_ptr<TBook> book) {
    auto check = [book] { Running(*book); };
    RegisterProperty("ActiveSheet", [book, check](VarArgs&) {
      check();
      // A new worksheet object is made on each read.
      return Variant(AutomationPtr(std::make_shared<TWorksheetObject>(book, book->sheets[book->activeSheet])));
    });
    RegisterMethod("SaveAs", [book, check](VarArgs& args) {
      check();
      const std::string fileName = OleRequiredArg(args, 0).AsString();
      SaveBook(*book, fileName);
      // savedAs is set only after SaveBook returns. While the application is visible, the saved
      // file is also opened on the desktop.
      book->savedAs = fileName;
      if (Running(*book)->visible && !ShellOpen(fileName)) Refuse("Cannot show \"" + fileName + "\" on the desktop");
      return Variant();
    });
    RegisterProperty("FullName", [book, check](VarArgs&) {
      check();
      return Variant(book->savedAs);
    });
  }
  std::string AutomationClassName() const override { return "Workbook"; }
};

class TWorkbooksObject : public TServerObject {
 public:
  explicit TWorkbooksObject(std::shared_ptr<TAppState> app) {
    RegisterMethod("Add", [app](VarArgs&) {
      app->Check();
      // The new book gets sheetsInNewWorkbook sheets named "Sheet1", "Sheet2" and so on, and is
      // kept in app->books for Count and Visible.
      auto book = std::make_shared<TBook>();
      book->app = app;
      for (int i = 1; i <= app->sheetsInNewWorkbook; ++i) {
        auto sheet = std::make_shared<TSheet>();
        sheet->name = "Sheet" + std::to_string(i);
        book->sheets.push_back(sheet);
      }
      app->books.push_back(book);
      return Variant(AutomationPtr(std::make_shared<TWorkbookObject>(book)));
    });
    RegisterProperty("Count", [app](VarArgs&) {
      app->Check();
      return Variant(static_cast<int>(app->books.size()));
    });
  }
  std::string AutomationClassName() const override { return "Workbooks"; }
};

class TApplicationObject : public TServerObject {
 public:
  TApplicationObject() {
    // app_ is initialised before the body runs, so all the lambdas share one state. After Quit
    // every call raises, a second Quit included.
    auto app = app_;
    RegisterMethod("Quit", [app](VarArgs&) {
      app->Check();
      app->quit = true;
      app->books.clear();
      return Variant();
    });
    RegisterProperty(
        "Visible",
        [app](VarArgs&) {
          app->Check();
          return Variant(app->visible);
        },
        [app](VarArgs&, const Variant& value) {
          app->Check();
          const bool show = value.AsBoolean();
          const bool shown = app->visible;
          app->visible = show;
          // Books are opened only when Visible changes from false to true; setting true again, or
          // hiding, opens nothing.
          if (!show || shown) return;
          for (const auto& book : app->books)
            if (!book->savedAs.empty() && !ShellOpen(book->savedAs))
              Refuse("Cannot show \"" + book->savedAs + "\" on the desktop");
        });
    RegisterProperty(
        "SheetsInNewWorkbook",
        [app](VarArgs&) {
          app->Check();
          return Variant(app->sheetsInNewWorkbook);
        },
        [app](VarArgs&, const Variant& value) {
          app->Check();
          const int count = value.AsInteger();
          if (count < 1 || count > 255) Refuse("Unable to set the SheetsInNewWorkbook property: 1 to 255 sheets");
          app->sheetsInNewWorkbook = count;
        });
    RegisterProperty("WorkBooks", [app](VarArgs&) {
      app->Check();
      return Variant(AutomationPtr(std::make_shared<TWorkbooksObject>(app)));
    });
  }
  std::string AutomationClassName() const override { return "Application"; }

 private:
  std::shared_ptr<TAppState> app_ = std::make_shared<TAppState>();
};

}  // namespace

void RegisterWorkbookServer() {
  // Each creation yields a TApplicationObject with its own state, so separate connections share no
  // books.
  RegisterOleClass(kExcelProgId, [] { return std::make_shared<TApplicationObject>(); });
}
