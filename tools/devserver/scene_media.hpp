#pragma once
// The pictures and the clip the stand-in's stories name, painted at build time
// (tools/scenemedia) and served from the devserver itself under "/media/scene/".

#include <span>
#include <string_view>

namespace talvora::tools::devserver {

struct SceneMediaFile {
  std::string_view name;  // as in "/media/scene/<name>"
  std::string_view contentType;
  std::string_view bytes;
};

std::span<const SceneMediaFile> sceneMediaFiles();

}  // namespace talvora::tools::devserver
