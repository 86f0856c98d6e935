// The bitmap library: picture strips by number (and the few named pictures
// the framework asks for by name). A picture is a strip of square images side
// by side; the module links the library and never draws pictures itself.
#pragma once

#include <string>

class TBitmap;

// The highest valid picture number (numbers start at 1).
int GetMaxBmpID();

// Loads picture `id` into `bitmap`; false (bitmap untouched) when there is none.
bool LoadBmp(TBitmap* bitmap, int id);

// Named pictures: "CHECKED", "UNCHECKED", "GRAYED" and the record window's
// toolbar images "ADD", "QUERY", "EDIT", "DELETE", "PRINT", "FIRST", "PRIOR",
// "NEXT", "LAST", "REFRESH", "SAVE", "CANCEL", "COLORQUERY", "CALCULATOR"
// (each a strip of two images: normal, then disabled). False when unknown.
bool LoadBmpByName(TBitmap* bitmap, const std::string& name);
