// The id lists of the app-request reads ('111','222' or 111,222) in both forms: a list is either
// refused with RequestError (400) or read as valid, distinct ids within the bound, each taken from
// the text in order — so that a list read back in its own form gives the same ids.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "gameserver/endpoints/Ids.h"
#include "gameserver/endpoints/RequestError.h"

namespace gs = nectar::gameserver;

namespace {

std::string Joined(const std::vector<std::string>& ids, bool quoted) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += quoted ? "'" + id + "'" : id;
  }
  return out;
}

void Check(std::string_view text, gs::IdListForm form) {
  std::vector<std::string> ids;
  try {
    ids = gs::ParseIdList(text, "REQID", form);
  } catch (const gs::RequestError& error) {
    NECTAR_FUZZ_CHECK(error.status() == 400, "an id list refused with another status than 400");
    return;
  }
  NECTAR_FUZZ_CHECK(!ids.empty() && ids.size() <= gs::kMaxIdsPerList, "an id list out of bounds");
  std::size_t from = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    NECTAR_FUZZ_CHECK(gs::IsValidId(ids[i]), "an invalid id in a list");
    for (std::size_t j = 0; j < i; ++j) NECTAR_FUZZ_CHECK(ids[j] != ids[i], "an id twice in a list");
    from = text.find(ids[i], from);
    NECTAR_FUZZ_CHECK(from != std::string_view::npos, "an id that is not in the text, or out of order");
    from += ids[i].size();
  }
  const bool quoted = text.front() == '\'';
  NECTAR_FUZZ_CHECK(form == gs::IdListForm::QuotedOrPlain || !quoted, "a quoted list where only plain ones are taken");
  NECTAR_FUZZ_CHECK(gs::ParseIdList(Joined(ids, quoted), "REQID", form) == ids,
                    "an id list written back reads as other ids");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, gs::IdListForm::QuotedOrPlain);
  Check(text, gs::IdListForm::PlainOnly);
  return 0;
}
