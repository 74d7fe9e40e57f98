#include "server/ScoreBlock.h"

#include <functional>
#include <memory>

#include "platform/engine/SpareText.h"

namespace nectar {

namespace {

// Every allocation starts on this boundary, enough for any cell type.
constexpr std::size_t kAlignment = alignof(std::max_align_t);

// A plain score takes about 11 bytes of reply ("123":4567,) and 4 bytes of table: a block of 40%
// of the reply holds the tables of a reply of scores, with the first table's growth.
constexpr std::size_t kTableBytesPerTenReplyBytes = 4;
// Smaller replies' tables are few: ordinary allocations serve them.
constexpr std::size_t kSmallestBlockBytes = 1u << 20;

}  // namespace

// The memory is a spare text buffer, so a block that follows another one takes resident pages.
ScoreBlock::ScoreBlock(std::size_t bytes) : storage_(engine::TakeSpareText(bytes + kAlignment)), size_(bytes) {
  // The cells lie within the text's own bytes: as many as they need, not the whole kept capacity,
  // which may be larger and would be filled for nothing.
  storage_.resize(bytes + kAlignment);
  void* start = storage_.data();
  std::size_t room = storage_.size();
  data_ = static_cast<std::byte*>(std::align(kAlignment, bytes, start, room));
}

ScoreBlock::~ScoreBlock() { engine::GiveSpareText(storage_); }

std::shared_ptr<ScoreBlock> ScoreBlock::ForReply(std::size_t replyBytes) {
  const std::size_t bytes = replyBytes / 10 * kTableBytesPerTenReplyBytes;
  if (bytes < kSmallestBlockBytes) return nullptr;
  return std::make_shared<ScoreBlock>(bytes);
}

void ScoreBlock::MakeResident() {
  constexpr std::size_t kPage = 4096;
  for (std::size_t at = 0; at < size_; at += kPage) data_[at] = std::byte{0};
}

void* ScoreBlock::Allocate(std::size_t bytes) {
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  std::size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (rounded > size_ - used) return nullptr;
  } while (!used_.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed));
  return data_ + used;
}

bool ScoreBlock::Holds(const void* p) const {
  const auto* at = static_cast<const std::byte*>(p);
  const std::less<const std::byte*> before;
  return !before(at, data_) && before(at, data_ + size_);
}

}  // namespace nectar
