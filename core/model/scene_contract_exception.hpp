#pragma once
// The error of a scene whose content breaks the scene rules, and of an answer or stored
// story beat that lacks the scene it must carry.

#include <stdexcept>
#include <string>

namespace talvora::core::model {

// An illegal state of story content, not a JSON shape fault (that is a JsonError).
class SceneContractException : public std::runtime_error {
 public:
  explicit SceneContractException(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace talvora::core::model
