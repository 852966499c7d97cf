// What the panel needs of the plug-in's parameters beyond reading and changing them: which
// parameter each control drives and the MODE switch. The editor adapts the parameter block to
// this; tests use a table.
#pragma once

#include <string_view>

#include "pelm-common/src/gui/param_gestures.h"

namespace pelm {

using common::ParamGestures;
using common::ParamId;

class PanelParams : public common::ParamValues {
 public:
  // The parameter a fader slot id drives on a board (0 left, 1 right): band n for "band_n",
  // the level for any other id.
  virtual ParamId fader_param(int board, std::string_view slot_id) const = 0;
  virtual ParamId eq_on_param(int board) const = 0;
  virtual ParamId power_param() const = 0;
  // MODE: true in STEREO, false in LINK.
  virtual bool stereo() const = 0;
};

}  // namespace pelm
