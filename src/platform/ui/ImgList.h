#pragma once
// Image lists: images of one size, addressed by index (tool buttons, menus,
// list views, tabs).

#include <memory>
#include <vector>

#include "platform/ui/Graphics.h"

class TCustomImageList : public TComponent {
  PMV21_CLASS(TCustomImageList, TComponent)
 public:
  explicit TCustomImageList(TComponent* owner);
  ~TCustomImageList() override;

  int Width() const { return width_; }
  void SetWidth(int value);
  int Height() const { return height_; }
  void SetHeight(int value);
  int Count() const { return int(images_.size()); }

  // Adds the images of a strip (the bitmap's width divided into images of
  // the list's width, at least one); answers the index of the first.
  int Add(const TBitmap& bitmap);
  // The same with the given transparent colour.
  int AddMasked(const TBitmap& bitmap, TColor transparentColor);
  // Appends every image of another list.
  void AddImages(const TCustomImageList& other);
  void Delete(int index);
  void Clear();
  // Copies image `index` into `out`; false when there is no such image.
  bool GetBitmap(int index, TBitmap& out) const;
  const TBitmap* Image(int index) const;  // nullptr when there is none

  TNotifyEvent OnChange;

 private:
  void Changed();
  int width_ = 16;
  int height_ = 16;
  std::vector<std::unique_ptr<TBitmap>> images_;
};

class TImageList : public TCustomImageList {
  PMV21_CLASS(TImageList, TCustomImageList)
 public:
  explicit TImageList(TComponent* owner);
};
