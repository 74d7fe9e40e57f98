/*
 * Turns level text into a LevelData, one statement per line. ParseLevelData cuts off comments,
 * splits the line into words and hands them to Apply, which checks a statement and writes it into
 * the data; the first failure ends the parse with its line number. The count of filled rows is
 * carried from call to call so that each ROW lands below the last. SIZE must precede ROW, while
 * LIMIT, TARGET and STARS may stand anywhere, a later one replacing an earlier one.
 */
#include "platform/kit/LevelData.h"

#include <charconv>

#include "platform/engine/Format.h"

namespace nectar::kit {

namespace {

// The words are views into the line, so the level text must outlive them. Runs of spaces and tabs
// separate words, and a blank line gives none.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<std::int32_t> Number(std::string_view word) {
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be used up: "12x" stops at the x and is refused, as are an empty word and
  // a value beyond 32 bits. A minus sign passes, so callers check the range.
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<SquareTypes> Square(std::string_view word) {
  auto value = Number(word);
  // THRIVING is the highest type number, so 0 to 7 pass; a type added after it needs this bound
  // moved.
  if (!value || *value < 0 || *value > static_cast<std::int32_t>(SquareTypes::THRIVING)) return std::nullopt;
  return static_cast<SquareTypes>(*value);
}

// Applies one statement; an error text when it is not valid here.
std::optional<std::string> Apply(LevelData& data, std::int32_t& rowsFilled, const std::vector<std::string_view>& w) {
  // The caller skips lines without words, so the first word exists.
  const std::string_view keyword = w[0];
  if (keyword == "SIZE") {
    if (w.size() != 3) return "SIZE takes columns and rows";
    // A valid board has at least one column, so a nonzero maxCols also means that SIZE was seen.
    if (data.maxCols != 0) return "SIZE given twice";
    auto cols = Number(w[1]);
    auto rows = Number(w[2]);
    if (!cols || !rows || *cols < 1 || *rows < 1 || *cols > kMaxBoardSide || *rows > kMaxBoardSide)
      return engine::Str("board size must be 1 to ", kMaxBoardSide, " on each side");
    data.maxCols = *cols;
    data.maxRows = *rows;
    // Every square gets a value here, so a level with fewer ROW lines than rows is accepted and
    // the rest stay EMPTY. The side limit keeps the product at 64 * 64 = 4096 or less.
    data.squares.assign(static_cast<std::size_t>(*cols * *rows), SquareBlocks{SquareTypes::EMPTY, SquareTypes::NONE});
    return std::nullopt;
  }
  if (keyword == "LIMIT") {
    // A wrong word count becomes a missing number, so the next test covers both and reads w[1]
    // only when it exists.
    auto count = w.size() == 3 ? Number(w[2]) : std::nullopt;
    if (!count || *count < 0 || (w[1] != "MOVES" && w[1] != "TIME")) return "LIMIT takes MOVES or TIME and a count";
    data.limitType = w[1] == "MOVES" ? LimitType::MOVES : LimitType::TIME;
    data.limit = *count;
    return std::nullopt;
  }
  if (keyword == "TARGET") {
    if (w.size() == 2 && w[1] == "SCORE")
      data.target = TargetKind::SCORE;
    else if (w.size() == 2 && w[1] == "COLLECT")
      data.target = TargetKind::COLLECT;
    else if (w.size() == 2 && w[1] == "BLOCKS")
      data.target = TargetKind::BLOCKS;
    else if (w.size() == 4 && w[1] == "INGREDIENT") {
      auto first = Number(w[2]);
      auto second = Number(w[3]);
      if (!first || !second || *first < 0 || *second < 0) return "ingredient counts must be whole numbers";
      data.target = TargetKind::INGREDIENT;
      data.ingrTarget = {*first, *second};
    } else {
      return "TARGET takes SCORE, COLLECT, BLOCKS or INGREDIENT with two counts";
    }
    return std::nullopt;
  }
  if (keyword == "STARS") {
    if (w.size() != 4) return "STARS takes three scores";
    auto one = Number(w[1]);
    auto two = Number(w[2]);
    auto three = Number(w[3]);
    // Equal scores are allowed: 100 100 300 passes, 300 200 400 does not.
    if (!one || !two || !three || *one < 0 || *two < *one || *three < *two) return "star scores must rise";
    data.star1 = *one;
    data.star2 = *two;
    data.star3 = *three;
    return std::nullopt;
  }
  if (keyword == "ROW") {
    if (data.maxCols == 0) return "ROW before SIZE";
    if (rowsFilled >= data.maxRows) return "more rows than SIZE gives";
    if (static_cast<std::int32_t>(w.size()) - 1 != data.maxCols)
      return engine::Str("a row needs ", data.maxCols, " squares");
    for (std::int32_t col = 0; col < data.maxCols; ++col) {
      std::string_view word = w[static_cast<std::size_t>(col) + 1];
      auto slash = word.find('/');
      // "2/3" is block 2 with obstacle 3, and a plain "2" has obstacle NONE. "2/" is refused
      // because nothing follows the slash.
      auto block = Square(word.substr(0, slash));
      auto obstacle =
          slash == std::string_view::npos ? std::optional(SquareTypes::NONE) : Square(word.substr(slash + 1));
      if (!block || !obstacle) return engine::Str("bad square '", word, "'");
      // Squares lie row by row: with 5 columns, the third square of the second row goes to 1 * 5 +
      // 2 = 7.
      data.squares[static_cast<std::size_t>(rowsFilled * data.maxCols + col)] = {*block, *obstacle};
    }
    ++rowsFilled;
    return std::nullopt;
  }
  return engine::Str("unknown statement '", keyword, "'");
}

}  // namespace

std::int32_t LevelData::CountTargetBlocks() const {
  std::int32_t count = 0;
  // Only the block part counts; an obstacle adds nothing. Two BLOCK squares and one DOUBLEBLOCK
  // give 4.
  for (const auto& square : squares) {
    if (square.block == SquareTypes::BLOCK) count += 1;
    if (square.block == SquareTypes::DOUBLEBLOCK) count += 2;
  }
  return count;
}

std::optional<LevelData> ParseLevelData(std::string_view text, std::string* error) {
  LevelData data;
  std::int32_t rowsFilled = 0;
  std::int32_t lineNumber = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is taken whole, and the emptied text then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank and comment lines count too, so the number in an error matches the text.
    ++lineNumber;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = Words(line);
    if (words.empty()) continue;
    if (auto failure = Apply(data, rowsFilled, words)) {
      if (error) *error = engine::Str("line ", lineNumber, ": ", *failure);
      return std::nullopt;
    }
  }
  // Only SIZE is required; omitted statements keep the defaults of LevelData.
  if (data.maxCols == 0) {
    if (error) *error = "no SIZE line";
    return std::nullopt;
  }
  return data;
}

}  // namespace nectar::kit
