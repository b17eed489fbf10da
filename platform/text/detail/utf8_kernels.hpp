#pragma once
// The kernels behind validUtf16Length, one per instruction set, for the tests that hold
// each of them to the scalar definition. Callers use validUtf16Length, which picks the
// widest kernel the processor runs.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"

namespace talvora::platform::text::detail {

enum class Utf8Kernel { kScalar, kSse2, kSsse3, kAvx2, kAvx512 };

// Whether this processor (and this build) can run the kernel.
bool utf8KernelSupported(Utf8Kernel kernel) noexcept;

// validUtf16Length through the given kernel, which must be supported.
std::optional<std::size_t> validUtf16LengthWith(Utf8Kernel kernel, std::string_view text) noexcept;

// findUtf8LineEnds through the given kernel (the others check line by line).
bool findUtf8LineEndsWith(Utf8Kernel kernel, std::string_view text, std::vector<Utf8LineEnd>& ends);

}  // namespace talvora::platform::text::detail
