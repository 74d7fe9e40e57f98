#include "player/ScoreData.h"

#include <boost/json.hpp>

namespace nectar {

namespace {
// The JSON text as a JSON string literal: quoted, with its quotation marks escaped.
std::string AsJsonString(const boost::json::value& value) {
  return boost::json::serialize(boost::json::value(boost::json::serialize(value)));
}
}  // namespace

void ScoreData::Start() {
  scoreData_ = {{1, "23465"}, {2, "36545"}, {3, "65460"}, {4, "73468"}, {5, "78420"}};
  boost::json::object map;
  for (const auto& [level, score] : scoreData_) map[std::to_string(level)] = score;
  app().log().Info(AsJsonString(map));

  const auto sample = boost::json::parse(R"({"friends": {"data": [{"id": "456"},{"id": "789"}]}})");
  app().log().Info(AsJsonString(sample.at("friends").at("data")));
}

}  // namespace nectar
