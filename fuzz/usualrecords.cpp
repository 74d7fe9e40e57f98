// The record-set reply on any bytes, read both ways: whenever the simdjson On-Demand reading takes
// a reply, the Boost.JSON reading takes it too and gives the same records (every member in its
// slot and order, the texts of ids and names, the JSON the cache writes back); and the reading the
// layer uses, of the whole reply or while it arrives in parts, gives what the Boost.JSON reading
// gives, failures and their wording included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "FuzzCheck.h"
#include "server/RecordSetReader.h"
#include "server/UsualRecordReading.h"

namespace {

using namespace nectar;

// Equal, or both written as the same text: a NaN (which Boost.JSON reads from 0e900222) is equal to
// nothing, and doubles are written in their shortest exact form.
bool SameValue(const boost::json::value& a, const boost::json::value& b) {
  return a == b || boost::json::serialize(a) == boost::json::serialize(b);
}

bool SameEntries(const LeaderboardCache& a, const LeaderboardCache& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const LeaderboardEntry& x = a.entries[i];
    const LeaderboardEntry& y = b.entries[i];
    if (x.id != y.id || x.name != y.name || x.members.size() != y.members.size()) return false;
    for (std::size_t m = 0; m < x.members.size(); ++m) {
      const auto& p = x.members[m];
      const auto& q = y.members[m];
      if (p.key != q.key || p.slot != q.slot || p.inField != q.inField || !SameValue(p.value, q.value)) return false;
    }
  }
  return a.ToJson() == b.ToJson();
}

bool SameOutcome(const RecordSet& a, const RecordSet& b) {
  return a.failure == b.failure && a.entry == b.entry && a.reason == b.reason && SameEntries(a.cache, b.cache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string buffer(reinterpret_cast<const char*>(data), size);
  buffer.append(kOnDemandPadding, '\0');
  const std::string_view reply(buffer.data(), size);
  const RecordSet exact = ReadRecordSetExactly(reply);
  NECTAR_FUZZ_CHECK(SameOutcome(ReadRecordSet(reply), exact), "the layer's reading and the Boost.JSON reading differ");

  // The same reply read while it arrives, in parts of a size its first byte sets, each part gone
  // after its Read.
  RecordSetStream stream("label");
  const std::size_t partSize = size == 0 ? 1 : 1 + data[0] % 97;
  for (std::size_t at = 0; at < size; at += partSize) {
    std::string part(reply.substr(at, partSize));
    stream.Read(part);
    part.assign(part.size(), '#');
    stream.ReadAhead();
  }
  NECTAR_FUZZ_CHECK(SameOutcome(stream.Finish(), exact),
                    "the reading while it arrives and the Boost.JSON reading differ");
  NECTAR_FUZZ_CHECK(std::move(stream).Take() == "label" + std::string(reply), "the stream's text is not its parts");

  const auto usual = ReadUsualRecordSet(buffer.data(), size, buffer.size(), nullptr);
  if (!usual) return 0;
  NECTAR_FUZZ_CHECK(exact.failure == RecordSet::Failure::None, "the On-Demand reading took a reply that is refused");
  NECTAR_FUZZ_CHECK(SameOutcome(*usual, exact), "the On-Demand reading and the Boost.JSON reading differ");
  return 0;
}
