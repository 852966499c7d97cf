/*
 * Hands pictures to a backend and gives their ids back once the last handle goes. add() uploads at
 * once, while ~Texture() merely queues the id through retire(), and collect() later drains that
 * queue. One mutex guards the backend pointer and the queue; after detach() the pointer is null,
 * so add() returns handles with a null id.
 */
#include "pelm-common/src/gui/textures.h"

#include <utility>

namespace common {

Texture::~Texture() {
  if (registry != nullptr && id != nullptr) registry->retire(id);
}

TextureHandle TextureRegistry::add(std::string_view name, const RgbaImage& image) {
  auto tex = std::make_shared<Texture>();
  tex->name = std::string(name);
  tex->width = image.width;
  tex->height = image.height;
  {
    std::lock_guard lock(mutex_);
    if (backend_ != nullptr) tex->id = backend_->upload(image, kTextureOptions);
  }
  // Keeps the registry alive as long as the texture; the registry must already be owned by a
  // shared_ptr.
  tex->registry = shared_from_this();
  return tex;
}

void TextureRegistry::retire(ImTextureID id) {
  std::lock_guard lock(mutex_);
  if (backend_ != nullptr) retired_.push_back(id);
}

void TextureRegistry::collect() {
  std::vector<ImTextureID> ids;
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return;
  ids.swap(retired_);
  // The mutex is held here, so release() must not call back into the registry.
  for (ImTextureID id : ids) backend_->release(id);
}

void TextureRegistry::detach() {
  std::lock_guard lock(mutex_);
  backend_ = nullptr;
  retired_.clear();
}

size_t TextureRegistry::pending() const {
  std::lock_guard lock(mutex_);
  return retired_.size();
}

ImTextureID HeadlessTextures::upload(const RgbaImage& image, const TextureOptions& options) {
  // Ids are opaque to the toolkit; a counter cast to a pointer is what the GL backend does too.
  auto* id = reinterpret_cast<ImTextureID>(next_++);
  uploads_.push_back(Upload{id, image.width, image.height, options});
  return id;
}

void HeadlessTextures::release(ImTextureID id) { released_.push_back(id); }

}  // namespace common
