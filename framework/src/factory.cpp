/*
 * Answers the host's factory lookups for a library with one plug-in. entry_get_factory keeps the
 * info function in an atomic, because the C callbacks get no pointer to it; they load it, build
 * the shared descriptor on first use and create an Instance from it. A lookup must therefore come
 * before the first callback that needs the info. Exceptions end as a null result at the C
 * boundary.
 */
#include "framework/src/factory.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/fatal.h"
#include "framework/src/instance.h"
#include "framework/src/logger.h"

namespace fw {
namespace {

// constinit rules out a dynamic initializer, so the pointer is reliably null until
// entry_get_factory stores one.
constinit std::atomic<InfoFn> g_info{nullptr};

// A C reader would silently stop at an inner NUL, hence the fatal check. The result points into s,
// so the PluginInfo must outlive the records built from it.
const char* c_text(const std::string& s, const char* what) {
  if (s.find('\0') != std::string::npos) base::fatal(std::string("descriptor text with a NUL byte: ") + what);
  return s.c_str();
}

struct Descriptor {
  explicit Descriptor(const PluginInfo& info) {
    for (const auto& f : info.features) features.push_back(c_text(f, "feature"));
    // The host finds the end of the list by this null. It has to go in before features.data() is
    // taken below, since push_back may move the array.
    features.push_back(nullptr);
    desc.clap_version = CLAP_VERSION;
    desc.id = c_text(info.id, "id");
    desc.name = c_text(info.name, "name");
    desc.vendor = c_text(info.vendor, "vendor");
    desc.url = c_text(info.url, "url");
    desc.manual_url = c_text(info.manual_url, "manual url");
    desc.support_url = nullptr;
    desc.version = c_text(info.version, "version");
    desc.description = c_text(info.description, "description");
    desc.features = features.data();
    vst3.vendor = c_text(info.vendor, "vendor");
    vst3.componentId = info.vst3_class_id.data();
    vst3.features = c_text(info.vst3_subcategories, "subcategories");
  }
  std::vector<const char*> features;
  clap_plugin_descriptor_t desc{};
  clap_plugin_info_as_vst3_t vst3{};
};

// Only the first call's info is used; a later call with another function still gets the first
// record. Initialization of the local static is thread-safe and is tried again if the constructor
// throws.
Descriptor& descriptor(InfoFn info) {
  static Descriptor d(info());
  return d;
}

InfoFn current_info() {
  InfoFn f = g_info.load(std::memory_order_acquire);
  if (f == nullptr) base::fatal("factory used before get_factory");
  return f;
}

std::uint32_t FW_CLAP_ABI factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* FW_CLAP_ABI factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
  try {
    return index == 0 ? plugin_descriptor(current_info()) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

const clap_plugin_t* FW_CLAP_ABI factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                                const char* plugin_id) {
  try {
    if (host == nullptr || plugin_id == nullptr) return nullptr;
    if (host->clap_version.major < 1) return nullptr;
    const InfoFn info = current_info();
    const clap_plugin_descriptor_t* d = plugin_descriptor(info);
    if (std::strcmp(plugin_id, d->id) != 0) return nullptr;
    auto plugin = info().create();
    if (!plugin) return nullptr;
    // The Instance takes over the plug-in object. No pointer to the Instance is kept here; under
    // CLAP the host ends it through the plug-in's destroy.
    auto* inst = new Instance(info(), d, host, std::move(plugin));
    return inst->clap();
  } catch (...) {
    return nullptr;
  }
}

const clap_plugin_info_as_vst3_t* FW_CLAP_ABI factory_vst3_info(const clap_plugin_factory_as_vst3_t*,
                                                                std::uint32_t index) {
  try {
    return index == 0 ? vst3_info(current_info()) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

struct Vst3Factory {
  explicit Vst3Factory(const PluginInfo& info) {
    f.vendor = c_text(info.vendor, "vendor");
    f.vendor_url = c_text(info.url, "url");
    f.email_contact = c_text(info.contact_email, "contact e-mail");
    f.get_vst3_info = &factory_vst3_info;
  }
  clap_plugin_factory_as_vst3_t f{};
};

constexpr clap_plugin_factory_t kFactory = {&factory_count, &factory_descriptor, &factory_create};

}  // namespace

const clap_plugin_descriptor_t* plugin_descriptor(InfoFn info) { return &descriptor(info).desc; }
const clap_plugin_info_as_vst3_t* vst3_info(InfoFn info) { return &descriptor(info).vst3; }

bool entry_init(const char*) noexcept {
  install_logger();
  return true;
}

void entry_deinit() noexcept {}

const void* entry_get_factory(InfoFn info, const char* factory_id) noexcept {
  try {
    if (factory_id == nullptr || info == nullptr) return nullptr;
    // The release store pairs with the acquire load in current_info. It happens before the id is
    // compared, so a lookup with an unknown id also sets the function.
    g_info.store(info, std::memory_order_release);
    const std::string_view id(factory_id);
    if (id == CLAP_PLUGIN_FACTORY_ID) return &kFactory;
    if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) {
      static Vst3Factory vf(info());
      return &vf.f;
    }
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace fw
