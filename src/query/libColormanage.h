#pragma once
// Colour conditions of a program: which controls of its window are coloured
// and by which SQL conditions (the definition document), and how a grid
// cell or a control takes the colours the server worked out for a record
// (the colour dataset: one row per record with the key fields and, per
// coloured control or detail column, an info text "bkcolor=N;colorx=N;
// bold=Y;italic=Y").

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Classes.h"
#include "platform/ui/Graphics.h"
#include "platform/variant/Variant.h"

class TControl;
class TCustomDBGrid;
class TDataSet;
class TField;

// One colour rule: its SQL condition, font and background colours as
// decimal texts, its caption, and whether the colour filter uses it.
struct TColorCondition {
  std::string Value;
  std::string FontColor;
  std::string BackColor;
  std::string Caption;
  bool Selected = false;
};

// A coloured control of the window (for a detail column, the detail grid
// and the column's field name) with its rules and its own colours before
// colouring.
class TColorComponent {
 public:
  TControl* Component = nullptr;
  std::string Name;
  std::string Column;
  std::vector<TColorCondition> Conditions;
  TFont SavedFont;
  TColor SavedColor = clWhite;
};

// The value of an item NAME=VALUE of an info text (items separated by
// ";"); "" when missing or a lone apostrophe.
std::string ColorInfoValue(const std::string& info, const std::string& name);

class TColorComponents {
 public:
  // The window whose controls are coloured (found by name).
  explicit TColorComponents(TComponent* window);
  ~TColorComponents();

  // Reads the components of a section ("head" or "body") of a definition
  // document; only enabled components. A document that cannot be read
  // raises Exception("颜色管理xml格式错误") and leaves the collection empty.
  void LoadColorComponents(const std::string& section, const std::string& xml);
  int Count() const { return int(items_.size()); }
  TColorComponent& Items(int index) const { return *items_.at(size_t(index)); }
  // The first item of that control name and column ("" for whole controls).
  TColorComponent* FindColorComponent(const std::string& name, const std::string& column = {}) const;
  TColorComponent* FindColorColumn(const std::string& column) const;

  // Colours a cell of a grid from the colour record of the keys (the field
  // names separated by "," and their values, one value or an array). False
  // when some item failed (a colour that is no number); the others apply.
  bool ApplyCellColors(TCustomDBGrid* grid, TField* field, TColor& brush, TFont* font, TDataSet* colors,
                       const Variant& keyValues, const std::string& keyFields);
  // Colours every control from the colour record the dataset stands on.
  void ApplyControlColors(TDataSet* colors);
  // Remembers, or puts back, the colours of every coloured control but grids.
  void SaveControlColors();
  void RestoreControlColors();

 private:
  TComponent* window_;
  std::vector<std::unique_ptr<TColorComponent>> items_;
};
