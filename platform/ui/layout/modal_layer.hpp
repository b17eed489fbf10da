#pragma once

#include <functional>
#include <source_location>

#include "platform/async/task.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

// Composes content in a layer that covers the whole window above everything else (sheets,
// dialogs, presented screens). Its state stays with the caller; it leaves with the call.
// Escape calls onDismissRequest of the topmost layer that has one.
void ModalLayer(Content content, std::source_location loc = std::source_location::current());
void ModalLayer(Content content, std::function<void()> onDismissRequest,
                std::source_location loc = std::source_location::current());
// With a way out: when the call stops, the layer stays on screen as it last was (its state
// forgotten, taking no more calls) until exit, which moves it away, finishes.
void ModalLayer(Content content, std::function<void()> onDismissRequest,
                std::function<platform::async::Task<void>()> exit,
                std::source_location loc = std::source_location::current());

class LayoutNode;
// For keyboard handling: whether a node is a modal layer, and its dismiss request (empty
// when it has none).
bool isModalLayer(const LayoutNode& node);
std::function<void()> modalDismissRequest(const LayoutNode& node);

}  // namespace talvora::ui
