#pragma once

#include "platform/base/function_ref.hpp"

namespace talvora::ui {

using platform::base::FunctionRef;

// UI content: runs while its caller is on the stack, so it is passed without allocating.
using Content = FunctionRef<void()>;

}  // namespace talvora::ui
