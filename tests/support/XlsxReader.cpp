/*
 * Reads an xlsx workbook into an XlsxBook for tests to check. Read opens the zip package and loads
 * the workbook, its relationships, its styles and its shared strings. It then follows each sheet
 * entry, by its relationship id, to the sheet part, and fills that sheet's cells keyed by (row,
 * column): each gets its text or number, its number format and its font, looked up through the
 * cell's style index. A missing workbook, relationships or sheet part, or any unparsable XML,
 * raises runtime_error; the styles and shared strings parts may be absent.
 */
#include "support/XlsxReader.h"

#include <unzip.h>

#include <cstdlib>
#include <memory>
#include <pugixml.hpp>

namespace {

// One part of the package; found false when the package has no such part.
std::string ReadPart(unzFile zip, const std::string& name, bool& found) {
  // The 1 asks minizip for a case-sensitive match of the part name.
  found = unzLocateFile(zip, name.c_str(), 1) == UNZ_OK;
  if (!found) return {};
  if (unzOpenCurrentFile(zip) != UNZ_OK) throw std::runtime_error("cannot open the part " + name);
  std::string data;
  char buffer[65536];
  int n = 0;
  while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
  // The part is closed before the check so it is closed on errors too; minizip also reports a
  // checksum mismatch here.
  const int closed = unzCloseCurrentFile(zip);
  if (n < 0 || closed != UNZ_OK) throw std::runtime_error("the part " + name + " is damaged");
  return data;
}

pugi::xml_document Parse(const std::string& text, const std::string& name) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) throw std::runtime_error("the part " + name + " is no XML");
  return doc;
}

// The text of a string item: its own <t>, or its runs' <t> one after another.
std::string ItemText(pugi::xml_node item) {
  // A rich-text item such as <si><r><t>Ab</t></r><r><t>c</t></r></si> gives "Abc".
  if (pugi::xml_node t = item.child("t")) return t.text().get();
  std::string text;
  for (pugi::xml_node r : item.children("r")) text += r.child("t").text().get();
  return text;
}

// The number formats every workbook knows without naming them.
std::string BuiltInFormat(int id) {
  static const std::map<int, std::string> formats = {
      {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"},
      {11, "0.00E+00"}, {14, "mm-dd-yy"}, {22, "m/d/yy h:mm"}, {37, "#,##0_);(#,##0)"},
      {38, "#,##0_);[Red](#,##0)"}, {39, "#,##0.00_);(#,##0.00)"}, {40, "#,##0.00_);[Red](#,##0.00)"},
      {49, "@"}};
  auto it = formats.find(id);
  // Unknown ids come back as, e.g., "builtin:20", so a test can still tell which id a cell used.
  return it == formats.end() ? "builtin:" + std::to_string(id) : it->second;
}

struct Styles {
  std::vector<XlsxFont> fonts;
  struct Xf {
    std::string format = "General";
    int font = 0;
  };
  std::vector<Xf> xfs;
};

Styles ReadStyles(const std::string& text) {
  Styles styles;
  // An absent styles part leaves both lists empty, so Read takes no format or font from it.
  if (text.empty()) return styles;
  pugi::xml_document doc = Parse(text, "styles");
  pugi::xml_node sheet = doc.child("styleSheet");
  std::map<int, std::string> custom;
  for (pugi::xml_node f : sheet.child("numFmts").children("numFmt"))
    custom[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  for (pugi::xml_node f : sheet.child("fonts").children("font")) {
    XlsxFont font;
    font.Name = f.child("name").attribute("val").value();
    font.Size = f.child("sz").attribute("val").as_double();
    // A <b/> without val counts as bold; val="0" or "false" turns it off. Italic and strike follow
    // the same rule.
    font.Bold = f.child("b") && f.child("b").attribute("val").as_bool(true);
    font.Italic = f.child("i") && f.child("i").attribute("val").as_bool(true);
    // A <u/> without val means "single"; "none" is stored as an empty text, the same as no
    // underline.
    if (pugi::xml_node u = f.child("u")) font.Underline = u.attribute("val") ? u.attribute("val").value() : "single";
    if (font.Underline == "none") font.Underline.clear();
    font.Strike = f.child("strike") && f.child("strike").attribute("val").as_bool(true);
    font.Color = f.child("color").attribute("rgb").value();
    styles.fonts.push_back(font);
  }
  for (pugi::xml_node x : sheet.child("cellXfs").children("xf")) {
    Styles::Xf xf;
    const int id = x.attribute("numFmtId").as_int();
    // A format the workbook defines for an id wins over the built-in one of that id.
    xf.format = custom.count(id) ? custom[id] : BuiltInFormat(id);
    xf.font = x.attribute("fontId").as_int();
    styles.xfs.push_back(xf);
  }
  return styles;
}

}  // namespace

std::pair<int, int> XlsxCellRef(const std::string& ref) {
  int column = 0;
  size_t i = 0;
  // Column letters count in base 26 without a zero: "AB12" gives column 1*26+2 = 28 and row 12;
  // lowercase letters end the column part.
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) column = column * 26 + (ref[i] - 'A' + 1);
  // A reference without letters, or without anything after them, gives {0, 0}, which Read rejects
  // as a cell without its place.
  if (i == 0 || i == ref.size()) return {0, 0};
  const int row = std::atoi(ref.c_str() + i);
  return row > 0 ? std::pair<int, int>{row, column} : std::pair<int, int>{0, 0};
}

const XlsxCell* XlsxSheet::Cell(int row, int column) const {
  auto it = Cells.find({row, column});
  return it == Cells.end() ? nullptr : &it->second;
}

// Cells is ordered by (row, column), so its last key holds the highest row that has a cell; rows
// without cells above it still count.
int XlsxSheet::RowCount() const { return Cells.empty() ? 0 : Cells.rbegin()->first.first; }

const XlsxSheet& XlsxBook::Sheet(const std::string& name) const {
  for (const XlsxSheet& sheet : sheets_)
    if (sheet.Name == name) return sheet;
  throw std::runtime_error("the workbook has no sheet " + name);
}

// Uses the first sheet in workbook order.
const XlsxCell* XlsxBook::Cell(int row, int column) const {
  if (sheets_.empty()) throw std::runtime_error("the workbook has no sheet");
  return sheets_.front().Cell(row, column);
}

XlsxBook XlsxBook::Read(const std::string& fileName) {
  // Owning the handle with unzClose closes the package on every throw below.
  std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(fileName.c_str()), unzClose);
  if (!zip) throw std::runtime_error(fileName + " is no zip package");
  bool found = false;
  const std::string workbookText = ReadPart(zip.get(), "xl/workbook.xml", found);
  if (!found) throw std::runtime_error(fileName + " has no workbook part");
  // The relationships are required even though found is not checked: empty text fails to parse
  // below and throws.
  const std::string relsText = ReadPart(zip.get(), "xl/_rels/workbook.xml.rels", found);
  const Styles styles = ReadStyles(ReadPart(zip.get(), "xl/styles.xml", found));
  std::vector<std::string> shared;
  const std::string sharedText = ReadPart(zip.get(), "xl/sharedStrings.xml", found);
  if (found) {
    pugi::xml_document doc = Parse(sharedText, "sharedStrings");
    for (pugi::xml_node si : doc.child("sst").children("si")) shared.push_back(ItemText(si));
  }
  std::map<std::string, std::string> targets;
  pugi::xml_document rels = Parse(relsText, "workbook relations");
  for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
    targets[r.attribute("Id").value()] = r.attribute("Target").value();

  XlsxBook book;
  pugi::xml_document workbook = Parse(workbookText, "workbook");
  for (pugi::xml_node s : workbook.child("workbook").child("sheets").children("sheet")) {
    XlsxSheet sheet;
    sheet.Name = s.attribute("name").value();
    // An unknown r:id yields an empty target, which becomes "xl/"; no part has that name, so the
    // lookup below throws.
    std::string target = targets[s.attribute("r:id").value()];
    // An absolute target is taken from the package root ("/xl/worksheets/sheet1.xml"); a relative
    // one is taken from xl/ ("worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml").
    if (!target.empty() && target[0] == '/') target = target.substr(1);
    else target = "xl/" + target;
    const std::string text = ReadPart(zip.get(), target, found);
    if (!found) throw std::runtime_error(fileName + " lacks the sheet part " + target);
    pugi::xml_document doc = Parse(text, target);
    pugi::xml_node root = doc.child("worksheet");
    // Only the selection of the first sheetView is read.
    if (pugi::xml_node selection = root.child("sheetViews").child("sheetView").child("selection"))
      sheet.ActiveCell = selection.attribute("activeCell").value();
    for (pugi::xml_node row : root.child("sheetData").children("row")) {
      for (pugi::xml_node c : row.children("c")) {
        const auto [r, col] = XlsxCellRef(c.attribute("r").value());
        if (r == 0) throw std::runtime_error(fileName + ": a cell without its place");
        XlsxCell cell;
        const std::string type = c.attribute("t").value();
        if (type == "s") {
          const size_t index = c.child("v").text().as_uint();
          if (index >= shared.size()) throw std::runtime_error(fileName + ": a shared string out of range");
          cell.Type = "s";
          cell.Text = shared[index];
        } else if (type == "inlineStr") {
          cell.Type = "s";
          cell.Text = ItemText(c.child("is"));
        } else {
          // A cell without t is a number; other types keep their raw <v> text, and Number is
          // whatever as_double makes of that text.
          cell.Type = type.empty() ? "n" : type;
          cell.Text = c.child("v").text().get();
          cell.Number = c.child("v").text().as_double();
        }
        // A cell without s gets 0, that is, the first entry of cellXfs.
        const size_t style = c.attribute("s").as_uint();
        if (style < styles.xfs.size()) {
          cell.NumberFormat = styles.xfs[style].format;
          const size_t font = static_cast<size_t>(styles.xfs[style].font);
          if (font < styles.fonts.size()) cell.Font = styles.fonts[font];
        } else if (!styles.fonts.empty()) {
          cell.Font = styles.fonts.front();
        }
        // A reference that appears twice keeps the later cell.
        sheet.Cells[{r, col}] = cell;
      }
    }
    book.sheets_.push_back(std::move(sheet));
  }
  return book;
}
