#pragma once
// The options a story offers the reader, and the decision record a transcript message
// keeps of them.

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct ChoiceDto {
  std::string choiceId;
  std::string id;  // stands in when choiceId is empty
  std::string text;
  std::string label;  // stands in when text is empty
  std::optional<std::string> hint;

  bool operator==(const ChoiceDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("choice_id", &ChoiceDto::choiceId), field("id", &ChoiceDto::id),
                  field("text", &ChoiceDto::text), field("label", &ChoiceDto::label), field("hint", &ChoiceDto::hint));
  }
};

struct ChoiceMetaDto {
  std::vector<ChoiceDto> choices;
  bool allowFreeform = false;
  std::string question;
  std::string hint;

  bool operator==(const ChoiceMetaDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("choices", &ChoiceMetaDto::choices), field("allow_freeform", &ChoiceMetaDto::allowFreeform),
                  field("question", &ChoiceMetaDto::question), field("hint", &ChoiceMetaDto::hint));
  }
};

}  // namespace talvora::core::model
