// The bitmap library: picture strips by number (and the few named pictures
// the framework asks for by name). A picture is a strip of square images side
// by side; the module links the library and never draws pictures itself.
#pragma once

#include <string>

class TBitmap;

// The highest valid picture number (numbers start at 1).
int GetMaxBmpID();

// Loads picture `id` into `bitmap`; false (bitmap untouched) when there is none.
// Numbered pictures are strips of two 18x18 images, normal then disabled:
// 8 the lookup picture, 68 the item picture, 11 to 24 the toolbar images in
// the order of the names below; the numbers between have no picture.
bool LoadBmp(TBitmap* bitmap, int id);

// Named pictures: "CHECKED", "UNCHECKED", "GRAYED" (one 14x14 image each) and
// the record window's toolbar images "ADD", "QUERY", "EDIT", "DELETE",
// "PRINT", "FIRST", "PRIOR", "NEXT", "LAST", "REFRESH", "SAVE", "CANCEL",
// "COLORQUERY", "CALCULATOR", and "LOOKUP", "ITEM" (each a strip of two 18x18
// images: normal, then disabled). False when unknown.
bool LoadBmpByName(TBitmap* bitmap, const std::string& name);
