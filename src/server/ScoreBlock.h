#pragma once
// One block of memory for the score tables of one large reply's reading. A reply of 500 friends
// with 1,000 levels each fills 2 MB of score tables, a table at a time; taken from the allocator
// that is 500 allocations. The block is sized from the reply's announced length; tables take
// their cells from it, and it is freed as a whole with the last table that holds it.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

namespace nectar {

class ScoreBlock {
 public:
  // A block of `bytes`.
  explicit ScoreBlock(std::size_t bytes);
  ~ScoreBlock();
  ScoreBlock(const ScoreBlock&) = delete;
  ScoreBlock& operator=(const ScoreBlock&) = delete;

  // The block for the score tables of a reply of `replyBytes`, or none when it is too small to
  // gain from one.
  static std::shared_ptr<ScoreBlock> ForReply(std::size_t replyBytes);

  // Writes every page of the block once, so the tables written into it later take no page fault.
  void MakeResident();
  // `bytes` of the block, or null once it is used up. Safe from any thread.
  void* Allocate(std::size_t bytes);
  bool Holds(const void* p) const;

 private:
  std::string storage_;  // data_ lies in its bytes
  std::byte* data_;
  std::size_t size_;
  std::atomic<std::size_t> used_{0};
};

// A score table's allocator: its cells come from a ScoreBlock while it has room, else from the
// default allocator. It moves with the table; a copied table gets the default allocator, so a copy
// never depends on the block of the reading it came from.
template <typename T>
class ScoreAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_copy_assignment = std::false_type;

  ScoreAllocator() = default;
  explicit ScoreAllocator(std::shared_ptr<ScoreBlock> block) : block_(std::move(block)) {}
  template <typename U>
  ScoreAllocator(const ScoreAllocator<U>& other) : block_(other.block()) {}

  T* allocate(std::size_t n) {
    if (block_)
      if (void* p = block_->Allocate(n * sizeof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (block_ && block_->Holds(p)) return;  // freed with the block
    std::allocator<T>().deallocate(p, n);
  }
  ScoreAllocator select_on_container_copy_construction() const { return {}; }
  const std::shared_ptr<ScoreBlock>& block() const { return block_; }

  template <typename U>
  bool operator==(const ScoreAllocator<U>& other) const {
    return block_ == other.block();
  }

 private:
  std::shared_ptr<ScoreBlock> block_;
};

}  // namespace nectar
