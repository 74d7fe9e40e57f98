// The releasing thread: what it is given is freed there, in the order given, and nothing is lost
// when it goes; a shared value made with it reaches it when its last owner lets go.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/Releaser.h"

namespace nectar::engine {
namespace {

// Where and in which order values were freed.
struct Frees {
  std::mutex mutex;
  std::vector<std::pair<int, std::thread::id>> seen;
  std::vector<std::pair<int, std::thread::id>> Take() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

struct Tracked {
  std::shared_ptr<Frees> frees;
  int id = 0;
  std::vector<char> payload = std::vector<char>(1 << 16);
  Tracked(std::shared_ptr<Frees> f, int i) : frees(std::move(f)), id(i) {}
  Tracked(Tracked&&) = default;
  ~Tracked() {
    if (!frees) return;  // moved from
    std::lock_guard lock(frees->mutex);
    frees->seen.emplace_back(id, std::this_thread::get_id());
  }
};

std::vector<int> Ids(const std::vector<std::pair<int, std::thread::id>>& seen) {
  std::vector<int> ids;
  for (const auto& [id, thread] : seen) ids.push_back(id);
  return ids;
}

TEST(ReleaserTest, ValuesAreFreedOnItsThreadInTheOrderGiven) {
  auto frees = std::make_shared<Frees>();
  Releaser releaser;
  for (int i = 1; i <= 3; ++i) releaser.Release(Tracked(frees, i));
  releaser.Release(std::vector<Tracked>{});  // any movable value
  releaser.Drain();
  const auto seen = frees->Take();
  EXPECT_EQ(Ids(seen), (std::vector<int>{1, 2, 3}));
  for (const auto& [id, thread] : seen) EXPECT_NE(thread, std::this_thread::get_id()) << id;
  EXPECT_EQ(releaser.freed(), 4u);
}

TEST(ReleaserTest, WhatIsStillQueuedWhenItGoesIsFreed) {
  auto frees = std::make_shared<Frees>();
  {
    Releaser releaser;
    for (int i = 0; i < 200; ++i) releaser.Release(Tracked(frees, i));
  }
  EXPECT_EQ(frees->Take().size(), 200u);
}

TEST(ReleaserTest, ASharedValueGoesToTheReleaserWhenItsLastOwnerLetsGo) {
  auto frees = std::make_shared<Frees>();
  auto releaser = std::make_shared<Releaser>();
  auto value = MakeReleased(Tracked(frees, 1), releaser);
  auto copy = value;
  value.reset();
  releaser->Drain();
  EXPECT_TRUE(frees->Take().empty());
  copy.reset();
  releaser->Drain();
  auto seen = frees->Take();
  ASSERT_EQ(Ids(seen), (std::vector<int>{1}));
  EXPECT_NE(seen[0].second, std::this_thread::get_id());

  // Without a releaser, or once it is gone, the last owner frees the value itself.
  auto without = MakeReleased(Tracked(frees, 2), nullptr);
  auto outlived = MakeReleased(Tracked(frees, 3), releaser);
  releaser.reset();
  without.reset();
  outlived.reset();
  seen = frees->Take();
  ASSERT_EQ(Ids(seen), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(seen[1].second, std::this_thread::get_id());
  EXPECT_EQ(seen[2].second, std::this_thread::get_id());
}

// A value freed on the releasing thread may hold shared values of the same releaser (a cache of
// pictures): they are freed there and then, so the thread never holds the releaser itself and the
// releaser can go as soon as everything queued is freed.
TEST(ReleaserTest, SharedValuesHeldByAFreedValueAreFreedWithItOnItsThread) {
  auto frees = std::make_shared<Frees>();
  auto releaser = std::make_shared<Releaser>();
  struct Holder {
    std::shared_ptr<Tracked> inner;
    Tracked self;
  };
  auto outer = MakeReleased(Holder{MakeReleased(Tracked(frees, 2), releaser), Tracked(frees, 1)}, releaser);
  outer.reset();
  releaser->Drain();
  const auto seen = frees->Take();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [id, thread] : seen) EXPECT_NE(thread, std::this_thread::get_id()) << id;
  releaser.reset();
}

}  // namespace
}  // namespace nectar::engine
