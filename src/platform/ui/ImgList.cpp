/*
 * Keeps images of one size as owned bitmaps in a vector, addressed by position. Added strips are
 * cut into pieces of the list's width. Each call that changes the contents ends in Changed, which
 * runs OnChange. Setting Width or Height to a new positive value discards every image through
 * Clear, so sizes must be set before images are added. Image lends a pointer to a stored bitmap,
 * while GetBitmap copies it out.
 */
#include "platform/ui/ImgList.h"

#include <algorithm>

#include "platform/core/Published.h"

PMV21_PUBLISHED(TCustomImageList) {
  b.Property("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth);
  b.Property("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight);
  b.Event("OnChange", &TCustomImageList::OnChange);
}

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}
TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomImageList::SetWidth(int value) {
  // Zero or negative sizes are ignored, and an unchanged size keeps the images.
  if (value == width_ || value <= 0) return;
  width_ = value;
  Clear();
}

void TCustomImageList::SetHeight(int value) {
  if (value == height_ || value <= 0) return;
  height_ = value;
  Clear();
}

int TCustomImageList::Add(const TBitmap& bitmap) {
  return AddMasked(bitmap, bitmap.TransparentColor());
}

int TCustomImageList::AddMasked(const TBitmap& bitmap, TColor transparentColor) {
  int first = Count();
  // The strip is cut left to right at multiples of width_; a 48-pixel strip with width 16 gives 3
  // images at x 0, 16 and 32, and a bitmap narrower than width_ still gives one. Pixels past the
  // last whole multiple are not used.
  int n = std::max(1, bitmap.Width() / width_);
  for (int i = 0; i < n; ++i) {
    auto image = std::make_unique<TBitmap>();
    image->CopyPart(bitmap, i * width_, 0, width_, height_);
    image->SetTransparentColor(transparentColor);
    images_.push_back(std::move(image));
  }
  Changed();
  // The count before adding is the index of the first new image.
  return first;
}

void TCustomImageList::AddImages(const TCustomImageList& other) {
  for (const auto& image : other.images_) {
    auto copy = std::make_unique<TBitmap>();
    // Each image is copied at this list's size, not the other list's. Changed runs even when the
    // other list is empty.
    copy->CopyPart(*image, 0, 0, width_, height_);
    images_.push_back(std::move(copy));
  }
  Changed();
}

void TCustomImageList::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError("Image index out of bounds");
  images_.erase(images_.begin() + index);
  Changed();
}

void TCustomImageList::Clear() {
  // Clearing an empty list runs no OnChange.
  if (images_.empty()) return;
  images_.clear();
  Changed();
}

const TBitmap* TCustomImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // The bitmap stays owned by the list; the pointer lasts until that image is deleted or the list
  // is cleared.
  return images_[size_t(index)].get();
}

bool TCustomImageList::GetBitmap(int index, TBitmap& out) const {
  const TBitmap* image = Image(index);
  if (!image) return false;
  out.CopyFrom(*image);
  return true;
}

PMV21_PUBLISHED(TImageList) {}
TImageList::TImageList(TComponent* owner) : TCustomImageList(owner) {}
