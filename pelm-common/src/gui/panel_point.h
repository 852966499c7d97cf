// A point or a size in panel units: a panel drawn from a photograph, origin at its top-left
// corner, y downwards.
#pragma once

namespace common {

struct Vec2 {
  float x;
  float y;
};

}  // namespace common
