/*
 * Fills in the descriptor by which a host lists the plug-in and creates its instances, taking the
 * id, links and contact address from the header's constants.
 */
#include "plugins/pelm-v91/src/lib/identity.h"

namespace plugin {

fw::PluginInfo plugin_info(std::unique_ptr<fw::Plugin> (*create)()) {
  fw::PluginInfo i;
  i.id = kPluginId;
  i.name = "DROVEN PELM-V91";
  i.vendor = "DROVEN Plugin";
  i.url = kMakerUrl;
  i.manual_url = kMakerUrl;
  i.version = "1.6.1";
  i.description =
      "Third-octave graphic equalizer, 29 bands \xE2\x80\x94 real-time component-level model of the whole board";
  i.features = {"audio-effect", "stereo", "mono", "equalizer", "mastering"};
  i.port_configs = {{"Stereo", 2, 2}, {"Mono", 1, 1}};
  i.vst3_subcategories = "Fx|EQ";
  constexpr char kClassId[] = "QelmDrvnV91GrEqX";
  // The literal has 16 letters, which fill the id exactly; the loop leaves out its terminating
  // zero.
  for (std::size_t k = 0; k < 16; ++k) i.vst3_class_id[k] = static_cast<std::uint8_t>(kClassId[k]);
  i.contact_email = kContactEmail;
  i.create = create;
  return i;
}

}  // namespace plugin
