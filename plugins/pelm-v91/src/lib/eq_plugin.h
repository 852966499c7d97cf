// The plug-in instance: owns the running StereoEngine (and, during an engine crossfade, the
// outgoing one), the silence gate, the clip flags shared with the editor, and the background
// worker that builds engines and corrector models and frees what the audio thread replaced.
//
// Threads: initialize on the main thread; reset and process on the audio thread; the framework
// holds the instance lock around each. In real-time rendering process never builds, frees or
// waits: it posts EngineTasks and drains AudioMessages. Offline rendering builds on the spot.
//
// Engine changes: when the oversampling choice differs from the running engine's factor,
// BuildEngine is posted (at most one per choice in flight); an EngineBuilt is adopted only for
// the current rate and choice, then faded in by smoothstep over 1024 / 2048 / 4096 host
// samples (host rate below 75 kHz / below 150 kHz / above). The outgoing engine runs on copies
// of the input held in scratch buffers of at most kCrossfadeChunk frames; longer host blocks
// are crossfaded chunk by chunk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/src/plugin.h"
#include "framework/src/worker.h"
#include "pelm-common/src/ticho/silence_gate.h"
#include "pelm-v91/src/lib/clip_indicators.h"
#include "pelm-v91/src/lib/stereo_engine.h"
#include "plugins/pelm-v91/src/lib/editor_shared.h"
#include "plugins/pelm-v91/src/lib/engine_task.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"
#include "plugins/pelm-v91/src/lib/param_controls.h"

namespace plugin {

// The engines' clip flags, shared with the editor.
using pelm::ClipIndicators;

inline constexpr std::size_t kCrossfadeChunk = 8192;
inline constexpr char kBuildFailedText[] = "PELM-V91: model sa nepostavil";

// Engine crossfade length in host samples by host rate.
std::uint32_t engine_fade_len(double host_rate);

class EqPlugin final : public fw::Plugin {
 public:
  // Makes the editor over what the instance shares with it; null where there is none. The
  // instance knows its editor only through this and the framework's editor interface.
  using EditorMaker = std::unique_ptr<fw::Editor> (*)(EditorShared shared);

  // `queue_capacity`: the worker's task queue, a power of two. Without `make_editor` the instance
  // offers none.
  static std::unique_ptr<EqPlugin> create(std::size_t queue_capacity = fw::kWorkerQueueCapacity,
                                          EditorMaker make_editor = nullptr);
  ~EqPlugin() override;
  EqPlugin(const EqPlugin&) = delete;
  EqPlugin& operator=(const EqPlugin&) = delete;

  std::shared_ptr<fw::ParamSet> params() override { return params_; }
  bool initialize(const fw::BufferConfig& config, fw::InitContext& ctx) override;
  // A state load: the engine is built here, without the instance lock, unless the running one
  // fits; initialize_prepared then installs it as initialize would have built it.
  std::unique_ptr<fw::Preparation> prepare_initialize(const fw::BufferConfig& config) override;
  fw::PreparedInit initialize_prepared(const fw::BufferConfig& config, fw::InitContext& ctx,
                                       fw::Preparation* prepared) override;
  void reset() override;
  void process(fw::AudioBlock& block, fw::ProcessContext& ctx) override;
  std::unique_ptr<fw::Editor> editor() override;

  const std::shared_ptr<EqParams>& eq_params() const { return params_; }
  const ClipIndicators& clip() const { return *clips_; }
  double sample_rate() const { return sample_rate_; }
  const pelm::StereoEngine* engine() const { return engine_.get(); }
  bool crossfading() const { return fading_ != nullptr; }
  bool rebuild_pending() const { return rebuild_pending_; }

 private:
  struct EngineBuild;

  EqPlugin(std::size_t queue_capacity, EditorMaker make_editor);

  // Without `prepared` the engine is built here (never Stale).
  fw::PreparedInit initialize_with(const fw::BufferConfig& config, fw::InitContext& ctx, EngineBuild* prepared);
  void set_engine(std::unique_ptr<pelm::StereoEngine> e);

  bool post(EngineTask&& task);  // false: refused by the full queue (the task stays with the caller)
  void retire(std::unique_ptr<pelm::StereoEngine> e);
  void adopt(std::unique_ptr<pelm::StereoEngine> e);
  void take_messages(std::uint8_t choice);
  void request_engine(std::uint8_t choice);
  void run_crossfaded(std::span<const std::span<float>> channels);

  std::shared_ptr<MessageChannel> messages_;
  std::vector<float> scratch_left_;
  std::vector<float> scratch_right_;
  std::shared_ptr<EqParams> params_;
  ParamControls controls_;
  std::shared_ptr<ClipIndicators> clips_;
  EditorMaker make_editor_ = nullptr;
  std::unique_ptr<pelm::StereoEngine> engine_;
  double sample_rate_ = 48000.0;
  std::unique_ptr<pelm::StereoEngine> fading_;
  std::uint32_t fade_pos_ = 0;
  std::uint32_t fade_len_ = 0;
  common::SilenceGate gate_;
  bool rebuild_pending_ = false;
  std::uint8_t requested_factor_ = 0;
  bool offline_ = false;
  // The running engine's rate and factor (0: none), for prepare_initialize to read while the
  // audio thread may replace the engine.
  std::atomic<double> running_rate_{0.0};
  std::atomic<std::uint8_t> running_factor_{0};
  // Last: stopped and joined first, before anything it could still be handing back.
  std::unique_ptr<fw::Worker<EngineTask>> worker_;
};

}  // namespace plugin
