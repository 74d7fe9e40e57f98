// The preferences file's reader on any text: it either gives a store or nothing, and a store it
// gives is written back to a text that reads as the same store.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/engine/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto values = nectar::engine::PrefsFromJson(text);
  if (!values) return 0;
  const auto again = nectar::engine::PrefsFromJson(nectar::engine::PrefsToJson(*values));
  NECTAR_FUZZ_CHECK(again.has_value(), "a store read from a file, written back, no longer reads");
  NECTAR_FUZZ_CHECK(*again == *values, "a store read from a file, written back, reads as another store");
  return 0;
}
