// Work for the instance's background worker and the answers it sends back to the audio thread.
//
// The audio thread posts EngineTasks (never waiting; a task refused by the full queue stays
// with the poster and is freed there). The worker runs them one at a time, in the order posted,
// through TaskExecutor::run_engine_task, and answers on a bounded channel of 64 AudioMessages
// that the audio thread (and initialize) drain without waiting. A message that does not fit
// is freed on the worker with whatever it carries. No error text travels: a failed build is
// an EngineBuilt without engine, a failed model a ModelFailed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "framework/src/bounded_queue.h"
#include "pelm-v91/src/lib/band_settings.h"
#include "pelm-v91/src/lib/corrector_model.h"
#include "pelm-v91/src/lib/stereo_engine.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"
#include "solver/src/modal/modal_filter.h"

namespace plugin {

inline constexpr std::size_t kMessageCapacity = 64;

struct BuildEngine {
  double sample_rate = 0.0;  // host rate
  std::uint8_t factor = 1;   // 1, 2 or 4
};
struct UpdateModel {
  pelm::ModelRequest request;
};
struct RetireEngine {
  std::unique_ptr<pelm::StereoEngine> engine;
};
struct RetireModel {
  solver::ModalFilter model;
};
using EngineTask = std::variant<BuildEngine, UpdateModel, RetireEngine, RetireModel>;

struct EngineBuilt {
  double sample_rate = 0.0;
  std::uint8_t factor = 1;
  std::unique_ptr<pelm::StereoEngine> engine;  // absent when the build failed
};
struct ModelReady {
  pelm::ModelRequest request;
  solver::ModalFilter model;
};
struct ModelFailed {
  pelm::ModelRequest request;
};
using AudioMessage = std::variant<EngineBuilt, ModelReady, ModelFailed>;

using MessageChannel = fw::BoundedQueue<AudioMessage>;

// Runs on the worker thread only. Holds the sending end of the channel, the shared parameters
// (read when an engine is built) and the thread's corrector cache, made at the first
// UpdateModel and kept while the worker lives.
class TaskExecutor {
 public:
  TaskExecutor(std::shared_ptr<MessageChannel> sender, std::shared_ptr<EqParams> params);

  void run_engine_task(EngineTask&& task);

 private:
  void send(AudioMessage m);
  void update_model(const pelm::ModelRequest& request);

  std::shared_ptr<MessageChannel> sender_;
  std::shared_ptr<EqParams> params_;
  std::optional<pelm::CorrectorCache> cache_;
  bool in_use_ = false;
};

}  // namespace plugin
