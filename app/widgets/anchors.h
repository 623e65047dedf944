#pragma once

// Keeps controls placed as the window grows: each edge of a control follows
// a share of the window's growth beyond its start size (0 stays, 1 moves
// with the window's right or bottom edge). At the start size, and below it,
// every control is exactly where it was placed.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace mrimbot {

struct TStretch {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
};

// Common stretches: fill the growth, or move down with the bottom edge.
inline constexpr TStretch kGrowBoth{0, 0, 1, 1};
inline constexpr TStretch kMoveDown{0, 1, 0, 1};

class TAnchors {
 public:
  // Remembers Control's current geometry as its place at the start size.
  void Add(QWidget* Control, TStretch Stretch);
  // Places every control for a window Growth larger than its start size;
  // a negative growth counts as none, so nothing overlaps when shrunk.
  void Grow(QSize Growth);

 private:
  struct TItem {
    QPointer<QWidget> Control;
    QRect Start;
    TStretch Stretch;
  };
  std::vector<TItem> FItems;
};

}  // namespace mrimbot
