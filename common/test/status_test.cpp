#include "common/status.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/log.h"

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

// The line a failure carries is written by its caller exactly as the logic would have
// written it: the texts a caller sent are cut to the logged-text limit, several lines
// stay in their order, and a failure whose line was already written adds nothing.
TEST(LogFailure, WritesTheCarriedLinesOnce) {
  setLoggedTextLimit(8);
  const Status cut =
      Status::Error(lineText("[error]Refused = ", callerText("0123456789"), ", ", 7));
  setLoggedTextLimit(1024);
  EXPECT_EQ(cut.message, "[error]Refused = 01234567...(10 bytes), 7");

  ScopedLogCapture cap;
  logFailure(cut);
  logFailure(Status::Error("[error]first\n[error]second"));
  logFailure(Status::Error(""));
  logFailure(Status::Ok());
  EXPECT_EQ(cap.text(), "[error]Refused = 01234567...(10 bytes), 7\n[error]first\n[error]second\n");
}

}  // namespace
}  // namespace fv
