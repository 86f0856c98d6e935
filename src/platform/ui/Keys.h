#pragma once
// Keys as the class library numbers them, shift states and menu shortcuts.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/TypInfo.h"

// Virtual key codes.
constexpr uint16_t VK_LBUTTON = 0x01;
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
constexpr uint16_t VK_MENU = 0x12;  // Alt
constexpr uint16_t VK_PAUSE = 0x13;
constexpr uint16_t VK_CAPITAL = 0x14;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;  // Page Up
constexpr uint16_t VK_NEXT = 0x22;   // Page Down
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr uint16_t VK_NUMPAD0 = 0x60;
constexpr uint16_t VK_MULTIPLY = 0x6A;
constexpr uint16_t VK_ADD = 0x6B;
constexpr uint16_t VK_SUBTRACT = 0x6D;
constexpr uint16_t VK_DECIMAL = 0x6E;
constexpr uint16_t VK_DIVIDE = 0x6F;
constexpr uint16_t VK_F1 = 112;
constexpr uint16_t VK_F2 = 113;
constexpr uint16_t VK_F3 = 114;
constexpr uint16_t VK_F4 = 115;
constexpr uint16_t VK_F5 = 116;
constexpr uint16_t VK_F6 = 117;
constexpr uint16_t VK_F7 = 118;
constexpr uint16_t VK_F8 = 119;
constexpr uint16_t VK_F9 = 120;
constexpr uint16_t VK_F10 = 121;
constexpr uint16_t VK_F11 = 122;
constexpr uint16_t VK_F12 = 123;

PMV21_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble);
PMV21_SET(TShiftState, TShiftStateItem);

// Key events: the key may be changed or set to 0 (swallowed) by a handler.
PMV21_EVENT(TKeyEvent, void(TObject* Sender, uint16_t& Key, TShiftState Shift));
// Character events: one Unicode character; Enter is 13, Escape 27, Backspace 8.
PMV21_EVENT(TKeyPressEvent, void(TObject* Sender, char32_t& Key));

// A menu shortcut: the key in the low byte, scShift/scCtrl/scAlt above it.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

TShortCut ShortCut(uint16_t key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, uint16_t& key, TShiftState& shift);
// "Ctrl+F", "F5", "Shift+Ctrl+Tab", "Alt+Enter"; empty for none.
std::string ShortCutToText(TShortCut shortCut);
// The reverse (case-insensitive); 0 when the text is not a shortcut.
TShortCut TextToShortCut(std::string_view text);
// The name of a key in shortcut texts ("Enter", "F5", "A", "PgDn").
std::string KeyName(uint16_t key);
