#pragma once

#include <source_location>

#include "platform/ui/runtime/function_ref.hpp"

namespace talvora::ui {

// Composes content in a layer that covers the whole window above everything else (sheets,
// dialogs, presented screens). Its state stays with the caller; it leaves with the call.
void ModalLayer(Content content, std::source_location loc = std::source_location::current());

}  // namespace talvora::ui
