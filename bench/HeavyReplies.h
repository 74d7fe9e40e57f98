#pragma once
// Player-record arrays in the game server's form for the benchmarks: the player's own record
// first ("score_data", "level_stars", "boosts"), then one per friend ("score_data" only), every
// per-level object as a JSON object.
#include <string>

namespace nectar::bench {

inline void AppendRecord(std::string& out, int id, int levels, bool own) {
  out += "{\"fb_id\":\"" + std::to_string(id) + "\",\"name\":\"Player " + std::to_string(id) + "\",\"score_data\":{";
  for (int k = 1; k <= levels; ++k) {
    if (k > 1) out += ',';
    out += "\"" + std::to_string(k) + "\":" + std::to_string(1000 + (k * 37 + id) % 9000);
  }
  out += "}";
  if (own) {
    out += ",\"level_stars\":{";
    for (int k = 1; k <= levels; ++k) out += (k > 1 ? ",\"" : "\"") + std::to_string(k) + "\":" + std::to_string(k % 4);
    out +=
        "},\"boosts\":{\"Lifes\":5,\"Gems\":120,\"ExtraMoves\":1,\"Stripes\":0,\"ExtraTime\":2,\"Bomb\":0,"
        "\"Colorful_bomb\":0,\"Hand\":1,\"Random_color\":0,\"Packages\":0}";
  }
  out += "}";
}

// The player `ownId` and `friends` friends (ids ownId + 1, ...), each with `levels` levels.
inline std::string RecordArray(int friends, int levels, int ownId = 100000) {
  std::string out = "[";
  AppendRecord(out, ownId, levels, true);
  for (int f = 1; f <= friends; ++f) {
    out += ',';
    AppendRecord(out, ownId + f, levels, false);
  }
  out += "]";
  return out;
}

}  // namespace nectar::bench
