/*
 * Packs a key code and shift state into a 16-bit shortcut and unpacks it again, and converts
 * shortcuts to and from text such as "Ctrl+F". Key names come from the digit and letter ranges, F1
 * to F24, the numpad digits and a small table. TextToShortCut parses modifier prefixes and then
 * tries every code from 8 to 255 through KeyName. It therefore reverses ShortCutToText for every
 * key KeyName names.
 */
#include "platform/ui/Keys.h"

#include "platform/sys/SysUtils.h"

namespace {

struct KeyText {
  uint16_t key;
  const char* name;
};

constexpr KeyText kKeyNames[] = {
    {VK_BACK, "BkSp"},    {VK_TAB, "Tab"},     {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
    {VK_SPACE, "Space"},  {VK_PRIOR, "PgUp"},  {VK_NEXT, "PgDn"},    {VK_END, "End"},
    {VK_HOME, "Home"},    {VK_LEFT, "Left"},   {VK_UP, "Up"},        {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"},    {VK_INSERT, "Ins"},  {VK_DELETE, "Del"},   {VK_MULTIPLY, "Num *"},
    {VK_ADD, "Num +"},    {VK_SUBTRACT, "Num -"}, {VK_DIVIDE, "Num /"},
};

}  // namespace

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // Codes above 255 do not fit the low byte and give 0. ShortCut('F', {ssCtrl}) is 0x46 | 0x4000 =
  // 0x4046.
  if (key & 0xFF00) return 0;
  TShortCut sc = key;
  if (shift.Contains(ssShift)) sc |= scShift;
  if (shift.Contains(ssCtrl)) sc |= scCtrl;
  if (shift.Contains(ssAlt)) sc |= scAlt;
  return sc;
}

void ShortCutToKey(TShortCut shortCut, uint16_t& key, TShiftState& shift) {
  // Only the low byte and the three modifier bits are read; other bits are dropped.
  key = shortCut & 0xFF;
  shift = TShiftState();
  if (shortCut & scShift) shift.Include(ssShift);
  if (shortCut & scCtrl) shift.Include(ssCtrl);
  if (shortCut & scAlt) shift.Include(ssAlt);
}

std::string KeyName(uint16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
  // VK_F1 is 112, so codes 112 to 135 are F1 to F24, and 116 gives "F5".
  if (key >= VK_F1 && key <= VK_F1 + 23) return "F" + IntToStr(key - VK_F1 + 1);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return "Num " + IntToStr(key - VK_NUMPAD0);
  for (const auto& k : kKeyNames)
    if (k.key == key) return k.name;
  return {};
}

std::string ShortCutToText(TShortCut shortCut) {
  // A key with no name makes the whole text empty, even with modifiers.
  std::string name = KeyName(shortCut & 0xFF);
  if (name.empty()) return {};
  std::string text;
  // Modifiers are written as Shift, Ctrl, Alt; parsing takes them in any order.
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}

TShortCut TextToShortCut(std::string_view text) {
  TShortCut shift = 0;
  std::string rest(text);
  for (;;) {
    if (StartsText("Shift+", rest)) {
      shift |= scShift;
      rest.erase(0, 6);
    } else if (StartsText("Ctrl+", rest)) {
      shift |= scCtrl;
      rest.erase(0, 5);
    } else if (StartsText("Alt+", rest)) {
      shift |= scAlt;
      rest.erase(0, 4);
    } else {
      break;
    }
  }
  // Text holding only modifiers, such as "Ctrl+", is no shortcut.
  if (rest.empty()) return 0;
  // 8 is VK_BACK, the smallest named code, and the first code whose name matches is taken.
  for (int key = 8; key < 256; ++key) {
    std::string name = KeyName(uint16_t(key));
    if (!name.empty() && SameText(name, rest)) return TShortCut(key | shift);
  }
  return 0;
}
