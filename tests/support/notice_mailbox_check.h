// What every component's own notice mailbox does, checked the same way for each: it
// starts empty (4294967295 twice), takes every pair and keeps the last, is not emptied
// by a read, and is emptied by a reset. (gtest; one test thread.)
#pragma once

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

#include <initializer_list>
#include <utility>

namespace fvtest {

template <class Servant, class Set, class Get>
void expectNoticeMailbox(Servant& servant, Set set, Get get,
                         std::initializer_list<std::pair<CORBA::ULong, CORBA::ULong>> pairs) {
  using Pair = std::pair<CORBA::ULong, CORBA::ULong>;
  const auto read = [&] {
    Pair got{0, 0};
    (servant.*get)(got.first, got.second);
    return got;
  };
  const Pair empty{4294967295u, 4294967295u};
  EXPECT_EQ(read(), empty) << "a new mailbox";
  for (const Pair& p : pairs) {
    EXPECT_EQ((servant.*set)(p.first, p.second), 0) << p.first << ", " << p.second;
  }
  read();
  EXPECT_EQ(read(), *(pairs.end() - 1)) << "the last pair, after a read";
  servant.reset();
  EXPECT_EQ(read(), empty) << "after a reset";
  EXPECT_TRUE(servant.notice().empty());
}

}  // namespace fvtest
