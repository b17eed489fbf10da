#pragma once
// The vocabulary every layer shares, below all of them: a non-owning callable reference, a
// value shared between threads under its lock, type traits, the visitor of closed families,
// the one test of what counts as an ordinary failure, where a call came from, a system
// library opened on first use, the bounded read of a regular file, and a reference that reads
// null once its object is gone.

#include "platform/base/failure.hpp"
#include "platform/base/function_ref.hpp"
#include "platform/base/guarded.hpp"
#include "platform/base/overloaded.hpp"
#include "platform/base/regular_file.hpp"
#include "platform/base/shared_library.hpp"
#include "platform/base/source_location.hpp"
#include "platform/base/type_traits.hpp"
#include "platform/base/weak_ref.hpp"
