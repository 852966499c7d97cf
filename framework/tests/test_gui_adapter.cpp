// The "clap.gui" adapter over a fake editor, driven through the C records as a host would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/src/clap/ext.h"
#include "framework/src/instance.h"

namespace {

// param_map hands out a pointer into this object, so its entries hold only while the set lives;
// EditorPlugin keeps it through a shared_ptr.
class NoParams final : public fw::ParamSet {
 public:
  fw::Param gain{fw::float_param("gain", "Gain", 0.0, 1.0, 0.5)};
  std::vector<fw::ParamEntry> param_map() override { return {{"gain", &gain, ""}}; }
  std::map<std::string, std::string> serialize_fields() const override { return {}; }
  void deserialize_fields(const std::map<std::string, std::string>&) override {}
};

// What the fake editor and its windows saw.
struct EditorLog {
  int opened = 0;
  int closed = 0;
  void* parent = nullptr;
  std::optional<double> scale;
  std::vector<fw::LogicalSize> resizes;
  fw::EditorHost* host = nullptr;
};
// Global because the adapter creates the editor and its window itself, with no path back to the
// fixture. It must be set before the plug-in is created, and its target must outlast destroy,
// since ~FakeWindow still writes through it.
EditorLog* g_log = nullptr;
// Read each time editor() is called, so a test changes it before it creates the plug-in; TearDown
// puts it back because the value outlives the test.
bool g_with_editor = true;

class FakeWindow final : public fw::EditorWindow {
 public:
  // Counting in the destructor ties `closed` to the moment the adapter gives up its unique_ptr,
  // which is how a test can tell whether destroy closed the window in time.
  ~FakeWindow() override { ++g_log->closed; }
  void resize(std::uint32_t w, std::uint32_t h) override { g_log->resizes.push_back({w, h}); }
};

class FakeEditor final : public fw::Editor {
 public:
  std::shared_ptr<fw::WindowState> window_state() override { return state; }
  // Keeps the address of the host reference, which the size test goes on using after open has
  // returned.
  std::unique_ptr<fw::EditorWindow> open(void* parent, std::optional<double> scale, fw::EditorHost& host) override {
    ++g_log->opened;
    g_log->parent = parent;
    g_log->scale = scale;
    g_log->host = &host;
    return std::make_unique<FakeWindow>();
  }
  // The size in logical points from which the tests' physical sizes follow: at scale 2.0 it reads
  // 2630 x 500. Each new editor starts from it again.
  std::shared_ptr<fw::WindowState> state = std::make_shared<fw::WindowState>(1315, 250);
};

class EditorPlugin final : public fw::Plugin {
 public:
  std::shared_ptr<fw::ParamSet> params() override { return params_; }
  bool initialize(const fw::BufferConfig&, fw::InitContext&) override { return true; }
  void reset() override {}
  void process(fw::AudioBlock&, fw::ProcessContext&) override {}
  std::unique_ptr<fw::Editor> editor() override {
    if (!g_with_editor) return nullptr;
    return std::make_unique<FakeEditor>();
  }

 private:
  std::shared_ptr<NoParams> params_ = std::make_shared<NoParams>();
};

const fw::PluginInfo& info() {
  static const fw::PluginInfo i = [] {
    fw::PluginInfo p;
    p.id = "test.gui";
    p.name = "Gui";
    p.vendor = "Tests";
    p.version = "0.1";
    p.features = {"audio-effect"};
    p.port_configs = {{"Stereo", 2, 2}};
    p.create = [] { return std::unique_ptr<fw::Plugin>(new EditorPlugin()); };
    return p;
  }();
  return i;
}

// host_data points back at this object, so the captureless callbacks can find it through of(). The
// object must therefore stay where it was constructed.
struct Host {
  clap_host_t host{};
  bool accept_resize = true;
  std::vector<fw::LogicalSize> resize_requests;
  static Host* of(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }
  Host() {
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "test";
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
      static const clap_host_gui_t gui = {[](const clap_host_t*) {},
                                          [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
                                            // Recorded before the answer is given, so refused
                                            // requests are counted too.
                                            of(h)->resize_requests.push_back({w, hh});
                                            return of(h)->accept_resize;
                                          },
                                          [](const clap_host_t*) { return true; },
                                          [](const clap_host_t*) { return true; }, [](const clap_host_t*, bool) {}};
      return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &gui : nullptr;
    };
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t*) {};
  }
};

class GuiAdapterTest : public ::testing::Test {
 protected:
  // The log comes first because creating the plug-in may already reach the fakes, and init comes
  // before the extension is fetched.
  void SetUp() override {
    g_log = &log;
    plugin = create();
    ASSERT_TRUE(plugin->init(plugin));
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so the pointer may still be
    // null here.
    if (plugin != nullptr) plugin->destroy(plugin);
    g_with_editor = true;
  }
  // Built without the factory, whose descriptor is the process's first plug-in's.
  const clap_plugin_t* create() {
    // The descriptor is a fixture member because the instance receives its address. Nothing here
    // deletes the instance; it ends through plugin->destroy.
    desc.clap_version = CLAP_VERSION;
    desc.id = "test.gui";
    return (new fw::Instance(info(), &desc, &host.host, info().create()))->clap();
  }
  bool open(void* hwnd) {
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = hwnd;
    return gui->set_parent(plugin, &w);
  }

  EditorLog log;
  Host host;
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  clap_plugin_descriptor_t desc{};
  // Only its address matters, as a non-null window handle; the fake editor stores the pointer
  // without reading through it.
  int parent_dummy = 0;
};

TEST_F(GuiAdapterTest, OnlyEmbeddedWin32) {
  ASSERT_NE(gui, nullptr);
  struct Case {
    const char* api;
    bool floating;
    bool supported;
  };
  // The name must match exactly, so upper-case "WIN32" is refused, and so is a null name. A
  // floating window is refused even for the right API.
  const Case cases[] = {{"win32", false, true},  {"win32", true, false},  {"x11", false, false},
                        {"cocoa", false, false}, {"WIN32", false, false}, {nullptr, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api != nullptr ? c.api : "null");
    EXPECT_EQ(gui->is_api_supported(plugin, c.api, c.floating), c.supported);
    EXPECT_EQ(gui->create(plugin, c.api, c.floating), c.supported);
    if (c.supported) gui->destroy(plugin);
  }
  const char* api = nullptr;
  // Both outputs start at the wrong answer, so the checks fail if the call leaves them unwritten.
  bool floating = true;
  EXPECT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
  EXPECT_STREQ(api, "win32");
  EXPECT_FALSE(floating);
  EXPECT_FALSE(gui->can_resize(plugin));
}

TEST_F(GuiAdapterTest, NoEditorNoExtension) {
  // The fixture's plug-in was created with an editor, so it is replaced; TearDown then destroys
  // the second one.
  plugin->destroy(plugin);
  g_with_editor = false;
  plugin = create();
  EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_GUI), nullptr);
}

TEST_F(GuiAdapterTest, SizeInPhysicalPixelsAndParentOpensTheWindow) {
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(gui->get_size(plugin, &w, &h)) << "before create";
  EXPECT_FALSE(open(&parent_dummy)) << "set_parent before create";
  ASSERT_TRUE(gui->create(plugin, "win32", false));
  EXPECT_FALSE(gui->set_scale(plugin, 0.0));
  EXPECT_FALSE(gui->set_scale(plugin, -1.0));
  ASSERT_TRUE(gui->set_scale(plugin, 1.5));
  ASSERT_TRUE(gui->get_size(plugin, &w, &h));
  EXPECT_EQ(w, 1973u);  // 1315 x 1.5 = 1972.5, rounded half away
  EXPECT_EQ(h, 375u);
  // The handle is non-zero, so the refusal must come from the API name; the null handle below has
  // the right name and is refused too.
  clap_window_t x11{};
  x11.api = "x11";
  x11.x11 = 5;
  EXPECT_FALSE(gui->set_parent(plugin, &x11));
  EXPECT_FALSE(open(nullptr));
  ASSERT_TRUE(open(&parent_dummy));
  EXPECT_EQ(log.opened, 1);
  EXPECT_EQ(log.parent, &parent_dummy);
  EXPECT_EQ(log.scale, 1.5);
  EXPECT_FALSE(open(&parent_dummy)) << "one window at a time";
  gui->destroy(plugin);
  EXPECT_EQ(log.closed, 1) << "destroy closes the window before it returns";
  ASSERT_TRUE(gui->create(plugin, "win32", false));
  ASSERT_TRUE(open(&parent_dummy));
  EXPECT_EQ(log.opened, 2);
}

TEST_F(GuiAdapterTest, SizeRequestsAreAppliedOnlyWhenTheHostAccepts) {
  ASSERT_TRUE(gui->create(plugin, "win32", false));
  ASSERT_TRUE(gui->set_scale(plugin, 2.0));
  ASSERT_TRUE(open(&parent_dummy));
  // Filled in by FakeEditor::open, so it can be read only after set_parent has succeeded.
  fw::EditorHost& eh = *log.host;
  EXPECT_EQ(eh.take_accepted_size(), std::nullopt) << "nothing requested";

  host.accept_resize = false;
  eh.request_size(1052, 206);
  EXPECT_EQ(eh.take_accepted_size(), std::nullopt);
  ASSERT_EQ(host.resize_requests.size(), 1u);
  // 1052 x 2 = 2104 and 206 x 2 = 412.
  EXPECT_EQ(host.resize_requests[0], (fw::LogicalSize{2104, 412})) << "asked in physical pixels";
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(plugin, &w, &h));
  EXPECT_EQ(w, 2630u) << "a refused size is dropped";
  EXPECT_EQ(eh.take_accepted_size(), std::nullopt) << "and not asked again";
  EXPECT_EQ(host.resize_requests.size(), 1u);

  host.accept_resize = true;
  // The same size that was just refused: an earlier refusal does not stop a new request from being
  // put to the host.
  eh.request_size(1052, 206);
  EXPECT_EQ(eh.take_accepted_size(), (fw::LogicalSize{1052, 206}));
  ASSERT_TRUE(gui->get_size(plugin, &w, &h));
  EXPECT_EQ(w, 2104u);
  EXPECT_EQ(h, 412u);

  // The host setting a size: persisted in logical points and passed to the window.
  EXPECT_TRUE(gui->set_size(plugin, 2630, 500));
  // 2630 x 500 at scale 2.0 is 1315 x 250 in logical points. It is the only entry, so the accepted
  // request above did not go through the window's resize.
  EXPECT_EQ(log.resizes, (std::vector<fw::LogicalSize>{{1315, 250}}));
}

}  // namespace
