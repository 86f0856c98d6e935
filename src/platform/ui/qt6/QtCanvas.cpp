// The canvas on a QPainter.
#include <QPainter>

#include "platform/ui/qt6/QtPeer.h"

namespace pmv21_qt {

// TRect holds edges while QRect holds origin and size, so QR converts through Width/Height and TR
// converts back through Bounds.
QRect QR(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
TRect TR(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

void TQtCanvas::Paint(const TCanvasOp& op) {
  switch (op.Kind) {
    case coFill:
      painter_.fillRect(QR(op.Rect), QC(op.Color));
      break;
    case coLine:
      // The pen change is scoped by save/restore so it does not carry into later operations.
      painter_.save();
      painter_.setPen(QPen(QC(op.Color), op.Width));
      painter_.drawLine(op.Rect.Left, op.Rect.Top, op.Rect.Right, op.Rect.Bottom);
      painter_.restore();
      break;
    case coText:
      painter_.save();
      // The clip is intersected with any clip already in force; TextDontClip leaves the clipping
      // to that rectangle alone.
      painter_.setClipRect(QR(op.Clip), Qt::IntersectClip);
      if (op.Font) painter_.setFont(QF(*op.Font));
      painter_.setPen(QC(op.Color));
      painter_.drawText(QR(op.Rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                        Q(op.Text));
      painter_.restore();
      break;
    case coBitmap: {
      if (!op.Bitmap) break;
      QImage image = QI(*op.Bitmap);
      // Converting to RGB32 drops alpha, so a bitmap that is not Transparent is drawn opaque.
      if (!op.Transparent) image = image.convertToFormat(QImage::Format_RGB32);
      // Only the Source part of the bitmap is drawn, with its top-left corner at Rect's top-left.
      painter_.drawImage(QPoint(op.Rect.Left, op.Rect.Top), image, QR(op.Source));
      break;
    }
  }
}

}  // namespace pmv21_qt
