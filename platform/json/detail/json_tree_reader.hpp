#pragma once
// The tree's fast reader: strict JSON read in one pass into a document's arena, strings
// and literals copied (and unescaped) into one text block as they are scanned, so a parse
// neither copies the source first nor allocates per value. It declines (false) wherever
// the text is not JSON (invalid UTF-8 included) or reaches a limit; the general reader
// then decides, with its message.

#include <cstddef>
#include <string_view>

#include "platform/json/detail/json_document.hpp"

namespace talvora::platform::json::detail {

// How strings are scanned: 32 bytes a step with AVX2, or 8 bytes a step in a register.
enum class JsonKernel { kScalar, kAvx2 };

bool jsonKernelSupported(JsonKernel kernel) noexcept;
// The fastest kernel this processor runs, found once.
JsonKernel widestJsonKernel() noexcept;

// Reads `text` into `doc` and sets its root. `utf8Checked`: the caller has checked that the
// text is valid UTF-8, so it is not checked again.
bool readTree(Document& doc, std::string_view text, std::size_t maxDepth, JsonKernel kernel, bool utf8Checked);

}  // namespace talvora::platform::json::detail
