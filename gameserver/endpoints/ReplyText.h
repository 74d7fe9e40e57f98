#pragma once
// A reply's bytes as pieces: text the reply owns, and views of texts kept elsewhere, each held
// alive by its shared owner until the reply is gone. Large stored texts (a friend's scores held in
// memory by the store) so reach the socket in one gathered write instead of being copied into the
// reply first.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nectar::gameserver {

class ReplyText {
 public:
  ReplyText() = default;
  ReplyText(std::string text) : owned_(std::move(text)) {}  // NOLINT: a plain text is a reply of one piece
  ReplyText(const char* text) : owned_(text) {}             // NOLINT

  // The owned text: what is appended to it follows every piece before.
  std::string& owned() { return owned_; }
  // Appends a view of `text`, which `holder` keeps valid.
  void AppendShared(std::string_view text, std::shared_ptr<const void> holder);

  std::size_t size() const { return owned_.size() + sharedBytes_; }
  bool empty() const { return size() == 0; }
  bool HasShared() const { return !shared_.empty(); }
  // The pieces in order, empty ones left out; valid while this text lives and is not changed.
  std::vector<std::string_view> Pieces() const;
  // The whole text in one string.
  std::string Joined() const;
  // A text of views of every piece of `text`, each held by `text`.
  static ReplyText Sharing(const std::shared_ptr<const ReplyText>& text);

 private:
  struct Shared {
    std::size_t at;  // the owned text's length when the view was appended
    std::string_view text;
    std::shared_ptr<const void> holder;
  };

  std::string owned_;
  std::vector<Shared> shared_;
  std::size_t sharedBytes_ = 0;
};

}  // namespace nectar::gameserver
