#include "bitmaps/BmpLib.h"

#include "platform/ui/Graphics.h"

// The pictures themselves come with the picture set; until then the library
// holds none and every load answers false.
int GetMaxBmpID() { return 0; }

bool LoadBmp(TBitmap*, int) { return false; }

bool LoadBmpByName(TBitmap*, const std::string&) { return false; }
