/*
 * Keeps a reply as one owned string plus views that remember where in that string they belong, and
 * weaves the two together when the pieces are asked for.
 */
#include "gameserver/endpoints/ReplyText.h"

namespace nectar::gameserver {

void ReplyText::AppendShared(std::string_view text, std::shared_ptr<const void> holder) {
  if (text.empty()) return;
  shared_.push_back(Shared{owned_.size(), text, std::move(holder)});
  sharedBytes_ += text.size();
}

std::vector<std::string_view> ReplyText::Pieces() const {
  std::vector<std::string_view> pieces;
  pieces.reserve(2 * shared_.size() + 1);
  const std::string_view owned(owned_);
  std::size_t from = 0;
  for (const auto& piece : shared_) {
    // With owned text "[]" and a view "x" appended at 1, the pieces are "[", "x" and "]"; two
    // views at the same position have no owned piece between them.
    if (piece.at > from) pieces.push_back(owned.substr(from, piece.at - from));
    pieces.push_back(piece.text);
    from = piece.at;
  }
  if (owned.size() > from) pieces.push_back(owned.substr(from));
  return pieces;
}

ReplyText ReplyText::Sharing(const std::shared_ptr<const ReplyText>& text) {
  ReplyText shared;
  const auto pieces = text->Pieces();
  shared.shared_.reserve(pieces.size());
  for (const auto piece : pieces) shared.AppendShared(piece, text);
  return shared;
}

std::string ReplyText::Joined() const {
  std::string text;
  text.reserve(size());
  for (const auto piece : Pieces()) text += piece;
  return text;
}

}  // namespace nectar::gameserver
