#pragma once
// A level's data: board size and squares, limit, target and star scores, read from a small text
// format, one statement per line ('#' starts a comment):
//
//   SIZE <columns> <rows>          creates columns x rows squares, block EMPTY, obstacle NONE
//   LIMIT MOVES|TIME <count>       moves, or whole seconds
//   TARGET SCORE|COLLECT|BLOCKS    the level's target kind
//   TARGET INGREDIENT <n1> <n2>    with the two ingredient counts
//   STARS <one> <two> <three>      the score needed for one, two and three stars
//   ROW <square> ...               fills the next row from the top, one square per column;
//                                  a square is <block> or <block>/<obstacle> (square type numbers)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/SquareBlocks.h"

namespace nectar::kit {

enum class LimitType { MOVES = 0, TIME = 1 };
enum class TargetKind { SCORE = 0, COLLECT = 1, INGREDIENT = 2, BLOCKS = 3 };

struct LevelData {
  std::int32_t maxCols = 0;
  std::int32_t maxRows = 0;
  std::vector<SquareBlocks> squares;  // row by row from the top
  LimitType limitType = LimitType::MOVES;
  std::int32_t limit = 0;
  TargetKind target = TargetKind::SCORE;
  std::vector<std::int32_t> ingrTarget{0, 0};
  std::int32_t star1 = 0;
  std::int32_t star2 = 0;
  std::int32_t star3 = 0;

  // Squares a BLOCKS target asks to clear: one per BLOCK, two per DOUBLEBLOCK.
  std::int32_t CountTargetBlocks() const;
};

inline constexpr std::int32_t kMaxBoardSide = 64;

// nullopt (with the line and the reason in `error`) for text that is not level data.
std::optional<LevelData> ParseLevelData(std::string_view text, std::string* error = nullptr);

}  // namespace nectar::kit
