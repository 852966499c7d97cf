// A fresh GUID from the system's generator, as the numbers the class-name texts are made of:
// the temporary class of the OpenGL context's set-up and the editor window's own class.
#pragma once

#include <objbase.h>

#include <cstddef>
#include <cstdint>

#include "orrim/src/event/convert.h"

namespace orrim {

inline GuidParts system_guid() {
  GUID g{};
  CoCreateGuid(&g);
  GuidParts p;
  p.data1 = static_cast<std::uint32_t>(g.Data1);
  p.data2 = g.Data2;
  p.data3 = g.Data3;
  for (std::size_t i = 0; i < 8; ++i) p.data4[i] = g.Data4[i];
  return p;
}

}  // namespace orrim
