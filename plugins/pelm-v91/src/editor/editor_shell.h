// What the editor frame asks of the window around it: keyboard capture for text entry and a
// new window size (recorded; the adapter asks the host and applies it only when accepted).
#pragma once

#include <cstdint>

namespace plugin {

class EditorShell {
 public:
  virtual ~EditorShell() = default;
  virtual void set_keyboard_capture(bool on) = 0;
  virtual void request_size(std::uint32_t logical_width, std::uint32_t logical_height) = 0;
};

}  // namespace plugin
