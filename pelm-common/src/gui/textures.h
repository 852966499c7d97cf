// Textures of a GUI context. A texture lives as long as some TextureHandle to it does; dropping
// the last handle hands its id back to the registry, which releases it on the backend at the
// next collect() (the adapter calls that while its GL context is current). Pixels are uploaded
// unmultiplied: the toolkit's renderer blends with source alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imgui/imgui.h"
#include "pelm-common/src/gui/rgba_image.h"

namespace common {

// Every texture is made with these options: linear filtering when magnified and when
// minified, edges clamped, no mipmaps.
struct TextureOptions {
  bool linear_mag = true;
  bool linear_min = true;
  bool clamp_edges = true;
  bool mipmaps = false;
};
inline constexpr TextureOptions kTextureOptions{};

// Where pixels go: the OpenGL renderer of the adapter, or HeadlessTextures for tests and tools.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  virtual ImTextureID upload(const RgbaImage& image, const TextureOptions& options) = 0;
  virtual void release(ImTextureID id) = 0;
};

class TextureRegistry;

struct Texture {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  ImTextureID id = nullptr;
  std::shared_ptr<TextureRegistry> registry;

  Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
};

using TextureHandle = std::shared_ptr<const Texture>;

class TextureRegistry : public std::enable_shared_from_this<TextureRegistry> {
 public:
  explicit TextureRegistry(TextureBackend* backend) : backend_(backend) {}

  // Uploads the picture and returns its handle, registered under `name`.
  TextureHandle add(std::string_view name, const RgbaImage& image);

  // Releases the ids of dropped textures on the backend.
  void collect();

  // The backend is going away (its GL context is gone with all its textures): later drops
  // and collects release nothing.
  void detach();

  size_t pending() const;

 private:
  friend struct Texture;
  void retire(ImTextureID id);

  mutable std::mutex mutex_;
  TextureBackend* backend_;
  std::vector<ImTextureID> retired_;
};

// A backend without GL: hands out distinct ids and keeps what it was given.
class HeadlessTextures final : public TextureBackend {
 public:
  struct Upload {
    ImTextureID id;
    uint32_t width;
    uint32_t height;
    TextureOptions options;
  };
  ImTextureID upload(const RgbaImage& image, const TextureOptions& options) override;
  void release(ImTextureID id) override;

  const std::vector<Upload>& uploads() const { return uploads_; }
  const std::vector<ImTextureID>& released() const { return released_; }
  size_t live() const { return uploads_.size() - released_.size(); }

 private:
  std::vector<Upload> uploads_;
  std::vector<ImTextureID> released_;
  uintptr_t next_ = 1;
};

}  // namespace common
