// Screen rectangles: points, origin at the top left, y growing downward.
#pragma once

namespace ax {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midY() const { return y + height / 2; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Whether two rectangles share a region of positive area. Rectangles that only
// touch along an edge or at a corner do not intersect: they have no point of
// either's interior in common. Frames read from elements always have a
// positive width and height, so a zero-size rectangle never reaches this test.
inline bool intersects(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace ax
