#pragma once
// The design tokens: the fixed visual vocabulary of the app (colour schemes, extended
// colours, corner shapes, typeface roles and the prose styles of the story player). They
// hold no behaviour beyond building these values; the theme assembles them for the toolkit.

#include "core/designsystem/color_tokens.hpp"
#include "core/designsystem/prose_typography.hpp"
#include "core/designsystem/shape_tokens.hpp"
#include "core/designsystem/talvora_extended_colors.hpp"
#include "core/designsystem/talvora_type_face.hpp"
#include "core/designsystem/type_style.hpp"
