#pragma once
// The strict reader: standard JSON only (quoted keys and strings, no comments, no
// trailing commas, no NaN or infinities, valid UTF-8), with limits that keep hostile
// input from exhausting the stack or the memory.

#include <cstddef>
#include <string_view>

#include "platform/json/detail/json_tree_reader.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::platform::json {

struct ParseOptions {
  // Arrays and objects nested deeper than this are refused.
  std::size_t maxDepth = 256;
  // Longer texts are refused before parsing.
  std::size_t maxBytes = 16 * 1024 * 1024;
  // The caller has already checked that the text is valid UTF-8, so it is not checked
  // again. Escapes are checked either way (a lone surrogate is refused).
  bool utf8Checked = false;
};

// Reads exactly one JSON value (white space around it allowed). Throws JsonError
// ("Invalid JSON at offset 12: ...") when the text is not that.
JsonElement parseJson(std::string_view text, const ParseOptions& options = {});

namespace detail {
// The same through the general reader alone, without the fast path: for tests that hold
// the two to one another.
JsonElement parseJsonThroughEvents(std::string_view text, const ParseOptions& options = {});
// The same with the fast reader's strings scanned by one kernel: for tests that run each.
JsonElement parseJsonWithKernel(std::string_view text, JsonKernel kernel, const ParseOptions& options = {});
}  // namespace detail

}  // namespace talvora::platform::json
