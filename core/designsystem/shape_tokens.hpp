#pragma once

#include "platform/ui/material/typography.hpp"

namespace talvora::core::designsystem::tokens {

// The corner shapes handed to the material theme; the larger sizes the tokens leave alone
// keep the toolkit's.
const ui::Shapes& TalvoraShapes();

}  // namespace talvora::core::designsystem::tokens
