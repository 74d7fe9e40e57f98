#pragma once
// One square of a level's board, as read from the level data.
namespace nectar::kit {

enum class SquareTypes {
  NONE = 0,
  EMPTY = 1,
  BLOCK = 2,
  WIREBLOCK = 3,
  SOLIDBLOCK = 4,
  DOUBLEBLOCK = 5,
  UNDESTROYABLE = 6,
  THRIVING = 7,
};

struct SquareBlocks {
  SquareTypes block;
  SquareTypes obstacle;
};

}  // namespace nectar::kit
