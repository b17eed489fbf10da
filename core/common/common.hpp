#pragma once
// Shared values of the core layer: results and errors passed between layers, the build
// environment, the language tag source and its supported codes, and page requests.

#include "core/common/app_error.hpp"
#include "core/common/app_result.hpp"
#include "core/common/build_environment.hpp"
#include "core/common/locale_provider.hpp"
#include "core/common/page_key.hpp"
#include "core/common/talvora_locale_codes.hpp"
