/*
 * Runs the equaliser engine on the host's audio and replaces it with a newly built one while sound
 * continues. A process call first drains the worker's answers, then requests an engine if the
 * oversampling choice has moved away from the running factor, runs the engine alone or blended
 * with its predecessor, and ends with the silence gate. Work leaves through post and returns
 * through messages_. With no engine, process requests none and leaves the audio as it came, so an
 * initialize must have succeeded first. State loads split that step: prepare_initialize builds,
 * initialize_prepared installs.
 */
#include "plugins/pelm-v91/src/lib/eq_plugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/src/log.h"

namespace plugin {
namespace {

// Bounds the span arrays so that they live on the stack. Channels past the eighth are neither
// cleaned, processed nor gated.
constexpr std::size_t kMaxChannels = 8;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

bool fits(const pelm::StereoEngine* e, double rate, std::uint8_t factor) {
  return e != nullptr && e->host_rate == rate && e->factor == factor;
}

}  // namespace

// Doubling the length with the rate keeps the fade at roughly 21 to 23 ms at common rates: 1024
// samples at 48 kHz, 2048 at 96 kHz and 4096 at 192 kHz each last 21.3 ms.
std::uint32_t engine_fade_len(double host_rate) {
  if (host_rate < 75000.0) return 1024;
  if (host_rate < 150000.0) return 2048;
  return 4096;
}

std::unique_ptr<EqPlugin> EqPlugin::create(std::size_t queue_capacity, EditorMaker make_editor) {
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<EqPlugin>(new EqPlugin(queue_capacity, make_editor));
}

EqPlugin::EqPlugin(std::size_t queue_capacity, EditorMaker make_editor)
    : messages_(std::make_shared<MessageChannel>(kMessageCapacity)),
      params_(std::make_shared<EqParams>()),
      controls_(*params_),
      clips_(std::make_shared<ClipIndicators>()),
      make_editor_(make_editor) {
  // The worker's callback holds its own copy of this pointer, so the executor lives as long as the
  // callback does.
  auto executor = std::make_shared<TaskExecutor>(messages_, params_);
  worker_ = std::make_unique<fw::Worker<EngineTask>>(
      [executor](EngineTask&& t) { executor->run_engine_task(std::move(t)); }, queue_capacity);
}

EqPlugin::~EqPlugin() = default;

bool EqPlugin::post(EngineTask&& task) { return worker_->post(std::move(task)); }

// Accepts null, so callers can pass fading_ without testing it. Moving from a unique_ptr leaves it
// null, which is what marks the fade as over.
void EqPlugin::retire(std::unique_ptr<pelm::StereoEngine> e) {
  if (!e) return;
  EngineTask t = RetireEngine{std::move(e)};
  (void)post(std::move(t));  // refused: freed here as `t` ends
}
std::unique_ptr<fw::Editor> EqPlugin::editor() {
  if (make_editor_ == nullptr) return nullptr;
  return make_editor_(EditorShared{params_, params_->editor_state, clips_});
}

// A state load's engine, built before the instance lock is taken, and what installing it
// displaced: engines and drained messages, freed once the lock is released.
struct EqPlugin::EngineBuild final : fw::Preparation {
  // Stays 0 when the sample rate is unusable; initialize_with rejects such a config before it
  // looks at the preparation.
  double rate = 0.0;
  std::uint8_t factor = 0;
  bool tried = false;  // the running engine did not fit: a build was made (`engine`, null on failure)
  std::unique_ptr<pelm::StereoEngine> engine;
  std::vector<std::unique_ptr<pelm::StereoEngine>> displaced;
  std::vector<AudioMessage> drained;
};

// Keeps the published rate and factor in step with engine_. Relaxed order is enough because
// prepare_initialize uses them only to decide whether to build; initialize_with checks the engine
// itself again and answers Stale if that guess no longer holds.
void EqPlugin::set_engine(std::unique_ptr<pelm::StereoEngine> e) {
  engine_ = std::move(e);
  running_rate_.store(engine_ ? engine_->host_rate : 0.0, std::memory_order_relaxed);
  running_factor_.store(engine_ ? engine_->factor : 0, std::memory_order_relaxed);
}

bool EqPlugin::initialize(const fw::BufferConfig& config, fw::InitContext& ctx) {
  return initialize_with(config, ctx, nullptr) == fw::PreparedInit::Done;
}

std::unique_ptr<fw::Preparation> EqPlugin::prepare_initialize(const fw::BufferConfig& config) {
  auto b = std::make_unique<EngineBuild>();
  // Room for the running and the outgoing engine, and below for a full message channel, so that
  // filling these lists during installation need not allocate.
  b->displaced.reserve(2);
  b->drained.reserve(kMessageCapacity);
  if (!(config.sample_rate > 0.0f) || !std::isfinite(config.sample_rate)) return b;
  b->rate = static_cast<double>(config.sample_rate);
  b->factor = oversampling_factor(*params_);
  if (running_rate_.load(std::memory_order_relaxed) == b->rate &&
      running_factor_.load(std::memory_order_relaxed) == b->factor)
    return b;
  b->tried = true;
  // Controls of its own: the engine reads only current values, as a worker build does.
  const ParamControls controls(*params_);
  b->engine = pelm::make_engine(b->rate, b->factor, controls, config.mode == fw::ProcessMode::Offline);
  return b;
}

fw::PreparedInit EqPlugin::initialize_prepared(const fw::BufferConfig& config, fw::InitContext& ctx,
                                               fw::Preparation* prepared) {
  return initialize_with(config, ctx, static_cast<EngineBuild*>(prepared));
}

fw::PreparedInit EqPlugin::initialize_with(const fw::BufferConfig& config, fw::InitContext& ctx,
                                           EngineBuild* prepared) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(config.sample_rate > 0.0f) || !std::isfinite(config.sample_rate)) return fw::PreparedInit::Failed;
  const double rate = static_cast<double>(config.sample_rate);
  const std::uint8_t choice = oversampling_factor(*params_);
  const bool keep = fits(engine_.get(), rate, choice);
  // A preparation made for another rate or choice (or none made, the running engine then
  // fitting) is made again.
  if (prepared != nullptr && !keep && !(prepared->tried && prepared->rate == rate && prepared->factor == choice))
    return fw::PreparedInit::Stale;
  // State changes begin here, after the Stale return, so a stale preparation leaves the instance
  // exactly as it was.
  sample_rate_ = rate;
  offline_ = config.mode == fw::ProcessMode::Offline;

  if (keep) {
    // Answers to earlier requests are discarded below.
    engine_->set_offline(offline_);
    engine_->forget_pending_models();
  } else {
    std::unique_ptr<pelm::StereoEngine> e = prepared != nullptr
                                                ? std::move(prepared->engine)
                                                : pelm::make_engine(sample_rate_, choice, controls_, offline_);
    if (!e) {
      base::log(base::Level::Info, kBuildFailedText);
      return fw::PreparedInit::Failed;
    }
    if (prepared != nullptr && engine_) prepared->displaced.push_back(std::move(engine_));
    set_engine(std::move(e));
  }
  ctx.set_latency(engine_->latency());
  while (std::optional<AudioMessage> m = messages_->pop()) {
    if (prepared != nullptr) prepared->drained.push_back(std::move(*m));
  }
  // A build's answer may just have been drained. Left set, the flag could hold back the next
  // request for the same factor.
  rebuild_pending_ = false;
  if (prepared != nullptr && fading_) prepared->displaced.push_back(std::move(fading_));
  fading_.reset();
  fade_pos_ = 0;
  fade_len_ = 0;
  // At least 1, because run_crossfaded advances by this size and a zero step would never end. A
  // max_frames of 0 gives 1, 512 gives 512 and 20000 gives 8192.
  const std::size_t scratch = std::clamp<std::size_t>(config.max_frames, 1, kCrossfadeChunk);
  scratch_left_.assign(scratch, 0.0f);
  scratch_right_.assign(scratch, 0.0f);
  return fw::PreparedInit::Done;
}

void EqPlugin::reset() {
  if (engine_) engine_->reset();
  // Only marks the fade as finished; the next process call hands the outgoing engine to the
  // worker.
  if (fading_) fade_pos_ = fade_len_;
}

// If a fade is still running, its outgoing engine is dropped at once and the engine heard so far
// becomes the new outgoing one, so at most two engines exist here. With no running engine there is
// nothing to fade from and the new one starts directly.
void EqPlugin::adopt(std::unique_ptr<pelm::StereoEngine> e) {
  retire(std::move(fading_));
  fading_ = std::move(engine_);
  if (fading_) {
    fade_pos_ = 0;
    fade_len_ = engine_fade_len(sample_rate_);
  }
  set_engine(std::move(e));
}

void EqPlugin::take_messages(std::uint8_t choice) {
  while (std::optional<AudioMessage> m = messages_->pop()) {
    std::visit(Overloaded{
                   [&](EngineBuilt& b) {
                     // Cleared even for a failed build, so process can post a fresh request in the
                     // same block.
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
                     // Replaced models go back to the worker, as does a model that arrives when
                     // there is no engine to take it.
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
  // A different choice is not held back by a pending build; take_messages later retires an engine
  // whose factor is no longer the chosen one.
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
  // Tested before rendering, so a fade that ends inside a block keeps its old engine until the
  // next call.
  if (fading_ && fade_pos_ >= fade_len_) retire(std::move(fading_));
  ctx.set_latency(engine_ ? engine_->latency() : 0);
  if (!engine_) return;

  const std::size_t n = std::min<std::size_t>(block.num_channels, kMaxChannels);
  std::array<std::span<float>, kMaxChannels> spans{};
  bool silent = true;
  for (std::size_t c = 0; c < n; ++c) {
    spans[c] = std::span<float>(block.channels[c], block.frames);
    for (float& x : spans[c]) {
      // A single NaN or infinity could stay in recursive filter state and spoil all later output,
      // so it is zeroed before an engine sees it. Silence is judged on this cleaned input, not on
      // the processed result the gate receives.
      if (!std::isfinite(x)) x = 0.0f;
      if (x != 0.0f) silent = false;
    }
  }
  const std::span<const std::span<float>> channels(spans.data(), n);

  // The result of post tells the engine whether its request was queued.
  engine_->update_bands(controls_, n, [&](const pelm::ModelRequest& r) { return post(UpdateModel{r}); });
  engine_->retire_models([&](solver::ModalFilter m) { (void)post(RetireModel{std::move(m)}); });
  if (n > 0) {
    if (fading_) run_crossfaded(channels);
    else engine_->process(controls_, channels, *clips_, true);
  }
  gate_.process(channels, silent, sample_rate_);
}

// Needs at least one channel, which process ensures. The old engine must work on copies because
// the new one overwrites the host's buffers, and both need the same input.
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
      // Smoothstep weight of the new engine: at position 256 of 1024, t is 0.25 and s is 0.0625 ·
      // 2.5 = 0.156, so the old output still makes up about 84 %. Past the end t stays at 1.
      const float t = std::min(
          static_cast<float>(fade_pos_) / static_cast<float>(std::max<std::uint32_t>(fade_len_, 1)), 1.0f);
      const float s = t * t * (3.0f - 2.0f * t);
      // Just the first two channels are blended; further ones carry the new engine's output from
      // the first sample.
      for (std::size_t k = 0; k < mixed; ++k) {
        float& out = part[k][j];
        const float o = old[k][j];
        out = o + (out - o) * s;
      }
      // Stops at the maximum instead of wrapping to 0, which would start the fade over.
      if (fade_pos_ < std::numeric_limits<std::uint32_t>::max()) ++fade_pos_;
    }
  }
}

}  // namespace plugin
