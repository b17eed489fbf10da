/*
 * Runs content with the given values pushed onto the composer's locals, and pops as many again
 * even when content throws.
 */
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::ui {

void CompositionLocalProvider(std::initializer_list<ProvidedValue> values, Content content, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  for (const auto& v : values) c.pushLocal({v.id, v.value});
  try {
    content();
  } catch (...) {
    c.popLocals(values.size());
    throw;
  }
  c.popLocals(values.size());
  c.endGroup();
}

}  // namespace talvora::ui
