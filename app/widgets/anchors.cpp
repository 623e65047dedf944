#include "app/widgets/anchors.h"

#include <algorithm>
#include <cmath>

namespace mrimbot {

void TAnchors::Add(QWidget* Control, TStretch Stretch) {
  FItems.push_back({Control, Control->geometry(), Stretch});
}

void TAnchors::Grow(QSize Growth) {
  const double Dx = std::max(0, Growth.width());
  const double Dy = std::max(0, Growth.height());
  auto Shift = [](double Share, double By) { return static_cast<int>(std::lround(Share * By)); };
  for (const TItem& Item : FItems) {
    if (!Item.Control) continue;
    const int Left = Item.Start.left() + Shift(Item.Stretch.Left, Dx);
    const int Top = Item.Start.top() + Shift(Item.Stretch.Top, Dy);
    const int Right = Item.Start.right() + Shift(Item.Stretch.Right, Dx);
    const int Bottom = Item.Start.bottom() + Shift(Item.Stretch.Bottom, Dy);
    const QRect Place(QPoint(Left, Top), QPoint(Right, Bottom));
    // A control that only moves keeps the width it has now: a label may
    // have grown to show its text.
    const TStretch& S = Item.Stretch;
    if (S.Left == S.Right && S.Top == S.Bottom)
      Item.Control->move(Place.topLeft());
    else
      Item.Control->setGeometry(Place);
  }
}

}  // namespace mrimbot
