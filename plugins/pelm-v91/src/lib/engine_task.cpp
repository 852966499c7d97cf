#include "plugins/pelm-v91/src/lib/engine_task.h"

#include <utility>

#include "base/src/fatal.h"
#include "plugins/pelm-v91/src/lib/param_controls.h"

namespace plugin {

TaskExecutor::TaskExecutor(std::shared_ptr<MessageChannel> sender, std::shared_ptr<EqParams> params)
    : sender_(std::move(sender)), params_(std::move(params)) {}

void TaskExecutor::send(AudioMessage m) {
  // A full channel keeps nothing: `m` and what it carries are freed here, on the worker.
  // GCC 12 at -O3 reports the inactive alternatives of the moved message as maybe
  // uninitialised when the channel's push is inlined here; they are never read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  (void)sender_->push(std::move(m));
#pragma GCC diagnostic pop
}

void TaskExecutor::update_model(const pelm::ModelRequest& request) {
  if (in_use_) base::fatal("TaskExecutor: corrector cache re-entered");
  in_use_ = true;
  if (!cache_.has_value()) {
    base::Result<pelm::CorrectorCache> c = pelm::new_corrector_cache();
    if (c.ok()) cache_.emplace(std::move(c).take());
  }
  if (!cache_.has_value()) {
    in_use_ = false;
    send(AudioMessage(std::in_place_type<ModelFailed>, request));
    return;
  }
  base::Result<solver::ModalFilter> m = pelm::build_corrector_model(*cache_, request);
  in_use_ = false;
  if (m.ok()) send(AudioMessage(std::in_place_type<ModelReady>, request, std::move(m).take()));
  else send(AudioMessage(std::in_place_type<ModelFailed>, request));
}

void TaskExecutor::run_engine_task(EngineTask&& task) {
  if (auto* b = std::get_if<BuildEngine>(&task)) {
    const ParamControls controls(*params_);
    send(AudioMessage(std::in_place_type<EngineBuilt>, b->sample_rate, b->factor,
                      pelm::make_engine(b->sample_rate, b->factor, controls, false)));
  } else if (auto* u = std::get_if<UpdateModel>(&task)) {
    update_model(u->request);
  }
  // RetireEngine, RetireModel: what they carry is freed as `task` goes out of scope.
}

}  // namespace plugin
