// GCC 12 at -O3 reports the inactive alternatives of a moved AudioMessage as uninitialised
// when the channel's pop is inlined here; they are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "plugins/pelm-v91/src/lib/eq_plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/src/log.h"
#include "plugins/pelm-v91/src/editor/window_editor.h"

namespace plugin {
namespace {

constexpr std::size_t kMaxChannels = 8;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::uint32_t engine_fade_len(double host_rate) {
  if (host_rate < 75000.0) return 1024;
  if (host_rate < 150000.0) return 2048;
  return 4096;
}

std::unique_ptr<EqPlugin> EqPlugin::create(std::size_t queue_capacity) {
  return std::unique_ptr<EqPlugin>(new EqPlugin(queue_capacity));
}

EqPlugin::EqPlugin(std::size_t queue_capacity)
    : messages_(std::make_shared<MessageChannel>(kMessageCapacity)),
      params_(std::make_shared<EqParams>()),
      controls_(*params_),
      clips_(std::make_shared<ClipIndicators>()) {
  auto executor = std::make_shared<TaskExecutor>(messages_, params_);
  worker_ = std::make_unique<fw::Worker<EngineTask>>(
      [executor](EngineTask&& t) { executor->run_engine_task(std::move(t)); }, queue_capacity);
}

EqPlugin::~EqPlugin() = default;

bool EqPlugin::post(EngineTask&& task) { return worker_->post(std::move(task)); }

void EqPlugin::retire(std::unique_ptr<pelm::StereoEngine> e) {
  if (!e) return;
  EngineTask t = RetireEngine{std::move(e)};
  (void)post(std::move(t));  // refused: freed here as `t` ends
}
std::unique_ptr<fw::Editor> EqPlugin::editor() {
  return make_editor(EditorShared{params_, params_->editor_state, clips_});
}

bool EqPlugin::initialize(const fw::BufferConfig& config, fw::InitContext& ctx) {
  if (!(config.sample_rate > 0.0f) || !std::isfinite(config.sample_rate)) return false;
  sample_rate_ = static_cast<double>(config.sample_rate);
  offline_ = config.mode == fw::ProcessMode::Offline;
  const std::uint8_t choice = oversampling_factor(*params_);

  if (engine_ && engine_->host_rate == sample_rate_ && engine_->factor == choice) {
    // Answers to earlier requests are discarded below.
    for (pelm::BoardEngine& b : engine_->boards) {
      b.models.offline = offline_;
      b.models.pending_settings.reset();
    }
  } else {
    std::unique_ptr<pelm::StereoEngine> e = pelm::make_engine(sample_rate_, choice, controls_, offline_);
    if (!e) {
      base::log(base::Level::Info, kBuildFailedText);
      return false;
    }
    engine_ = std::move(e);
  }
  ctx.set_latency(engine_->latency());
  while (messages_->pop()) {
  }
  rebuild_pending_ = false;
  fading_.reset();
  fade_pos_ = 0;
  fade_len_ = 0;
  const std::size_t scratch = std::clamp<std::size_t>(config.max_frames, 1, kCrossfadeChunk);
  scratch_left_.assign(scratch, 0.0f);
  scratch_right_.assign(scratch, 0.0f);
  return true;
}

void EqPlugin::reset() {
  if (engine_) engine_->reset();
  if (fading_) fade_pos_ = fade_len_;
}

void EqPlugin::adopt(std::unique_ptr<pelm::StereoEngine> e) {
  retire(std::move(fading_));
  fading_ = std::move(engine_);
  if (fading_) {
    fade_pos_ = 0;
    fade_len_ = engine_fade_len(sample_rate_);
  }
  engine_ = std::move(e);
}

void EqPlugin::take_messages(std::uint8_t choice) {
  while (std::optional<AudioMessage> m = messages_->pop()) {
    std::visit(Overloaded{
                   [&](EngineBuilt& b) {
                     rebuild_pending_ = false;
                     if (!b.engine) return;
                     if (b.sample_rate == sample_rate_ && b.factor == choice && (!engine_ || engine_->factor != choice))
                       adopt(std::move(b.engine));
                     else retire(std::move(b.engine));
                   },
                   [&](ModelFailed& f) {
                     if (engine_) engine_->model_failed(f.request);
                   },
                   [&](ModelReady& r) {
                     const auto give_back = [&](solver::ModalFilter old) { (void)post(RetireModel{std::move(old)}); };
                     if (engine_) engine_->model_ready(r.request, std::move(r.model), give_back);
                     else give_back(std::move(r.model));
                   },
               },
               *m);
  }
}

void EqPlugin::request_engine(std::uint8_t choice) {
  if (offline_) {
    // Built here; on failure the next block tries again.
    if (std::unique_ptr<pelm::StereoEngine> e = pelm::make_engine(sample_rate_, choice, controls_, true))
      adopt(std::move(e));
    return;
  }
  if (rebuild_pending_ && requested_factor_ == choice) return;
  // Marked pending only once the task is queued: a refused task would otherwise never be
  // answered and the engine never replaced.
  if (post(BuildEngine{sample_rate_, choice})) {
    rebuild_pending_ = true;
    requested_factor_ = choice;
  }
}

void EqPlugin::process(fw::AudioBlock& block, fw::ProcessContext& ctx) {
  const std::uint8_t choice = oversampling_factor(*params_);
  take_messages(choice);
  if (engine_ && engine_->factor != choice) request_engine(choice);
  if (fading_ && fade_pos_ >= fade_len_) retire(std::move(fading_));
  ctx.set_latency(engine_ ? engine_->latency() : 0);
  if (!engine_) return;

  const std::size_t n = std::min<std::size_t>(block.num_channels, kMaxChannels);
  std::array<std::span<float>, kMaxChannels> spans{};
  bool silent = true;
  for (std::size_t c = 0; c < n; ++c) {
    spans[c] = std::span<float>(block.channels[c], block.frames);
    for (float& x : spans[c]) {
      if (!std::isfinite(x)) x = 0.0f;
      if (x != 0.0f) silent = false;
    }
  }
  const std::span<const std::span<float>> channels(spans.data(), n);

  engine_->update_bands(controls_, n, [&](const pelm::ModelRequest& r) { return post(UpdateModel{r}); });
  engine_->retire_models([&](solver::ModalFilter m) { (void)post(RetireModel{std::move(m)}); });
  if (n > 0) {
    if (fading_) run_crossfaded(channels);
    else engine_->process(controls_, channels, *clips_, true);
  }
  gate_.process(channels, silent, sample_rate_);
}

void EqPlugin::run_crossfaded(std::span<const std::span<float>> channels) {
  const std::size_t n = channels.size();
  std::size_t len = channels[0].size();
  for (const std::span<float>& c : channels) len = std::min(len, c.size());
  const std::size_t mixed = std::min<std::size_t>(n, 2);
  const std::size_t chunk = scratch_left_.size();
  std::array<std::span<float>, kMaxChannels> part{};
  for (std::size_t at = 0; at < len; at += chunk) {
    const std::size_t l = std::min(chunk, len - at);
    std::copy_n(channels[0].begin() + static_cast<std::ptrdiff_t>(at), l, scratch_left_.begin());
    if (n >= 2) std::copy_n(channels[1].begin() + static_cast<std::ptrdiff_t>(at), l, scratch_right_.begin());
    const std::array<std::span<float>, 2> old = {std::span<float>(scratch_left_.data(), l),
                                                 std::span<float>(scratch_right_.data(), l)};
    fading_->process(controls_, std::span<const std::span<float>>(old.data(), mixed), *clips_, false);
    for (std::size_t c = 0; c < n; ++c) part[c] = channels[c].subspan(at, l);
    engine_->process(controls_, std::span<const std::span<float>>(part.data(), n), *clips_, true);
    for (std::size_t j = 0; j < l; ++j) {
      const float t = std::min(
          static_cast<float>(fade_pos_) / static_cast<float>(std::max<std::uint32_t>(fade_len_, 1)), 1.0f);
      const float s = t * t * (3.0f - 2.0f * t);
      for (std::size_t k = 0; k < mixed; ++k) {
        float& out = part[k][j];
        const float o = old[k][j];
        out = o + (out - o) * s;
      }
      if (fade_pos_ < std::numeric_limits<std::uint32_t>::max()) ++fade_pos_;
    }
  }
}

}  // namespace plugin
