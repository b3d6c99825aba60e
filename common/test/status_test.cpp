#include "common/status.h"

#include <gtest/gtest.h>

#include <memory>

namespace fv {
namespace {

TEST(Result, CarriesAValueOrItsReason) {
  Result<std::unique_ptr<int>> made(std::make_unique<int>(7));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(**made, 7);
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);

  Result<int> failed = Result<int>::Error("tile.png: not found");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message(), "tile.png: not found");
}

TEST(Result, AnOkStatusWithoutAValueIsStillAFailure) {
  // A caller that forwards a Status it did not check must not make a value appear.
  Result<int> forwarded(Status::Ok());
  EXPECT_FALSE(forwarded.ok());
  EXPECT_FALSE(forwarded.message().empty());
}

}  // namespace
}  // namespace fv
