#pragma once

#include <functional>
#include <source_location>
#include <span>

#include "platform/ui/layout/arrangement.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui {

using Loc = std::source_location;

struct BoxParams {
  Modifier modifier;
  Alignment contentAlignment = Alignment::TopStart();
  bool propagateMinConstraints = false;
};
void Box(BoxParams params, Content content = {}, Loc loc = Loc::current());
void Box(Modifier modifier, Content content = {}, Loc loc = Loc::current());
void Box(Content content, Loc loc = Loc::current());

struct RowParams {
  Modifier modifier;
  Arrangement horizontalArrangement = Arrangement::Start();
  VerticalAlignment verticalAlignment = VerticalAlignment::Top();
};
void Row(RowParams params, Content content, Loc loc = Loc::current());
void Row(Modifier modifier, Content content, Loc loc = Loc::current());
void Row(Content content, Loc loc = Loc::current());

struct ColumnParams {
  Modifier modifier;
  Arrangement verticalArrangement = Arrangement::Top();
  HorizontalAlignment horizontalAlignment = HorizontalAlignment::Start();
};
void Column(ColumnParams params, Content content, Loc loc = Loc::current());
void Column(Modifier modifier, Content content, Loc loc = Loc::current());
void Column(Content content, Loc loc = Loc::current());

void Spacer(Modifier modifier, Loc loc = Loc::current());

// The constraints a BoxWithConstraints was measured with, in dp.
struct BoxWithConstraintsScope {
  Constraints constraints;                      // pixels
  Dp minWidth, maxWidth, minHeight, maxHeight;  // infinite when unbounded
};
// Composes content knowing its own constraints. Content is composed with the constraints of
// the latest layout; when layout brings new ones the frame composes again before drawing.
void BoxWithConstraints(BoxParams params, FunctionRef<void(const BoxWithConstraintsScope&)> content,
                        Loc loc = Loc::current());
void BoxWithConstraints(Modifier modifier, FunctionRef<void(const BoxWithConstraintsScope&)> content,
                        Loc loc = Loc::current());

// A layout with its own measure policy: measure and place the children, return the size.
using MeasurePolicy =
    std::function<Size(const MeasureContext&, std::span<LayoutNode* const> children, const Constraints&)>;
void Layout(Modifier modifier, MeasurePolicy policy, Content content = {}, Loc loc = Loc::current());

// Emits one node for the current call with the given content type; used by components.
template <class C, class Setup>
void emitNode(const Modifier& modifier, Setup&& setup, Content children, Loc loc);

}  // namespace talvora::ui
