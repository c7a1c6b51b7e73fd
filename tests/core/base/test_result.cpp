// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qo_core/base/result.h"

namespace qo_core {
namespace {

struct Failure {
    std::string text;
};

using Text = Result<std::string, Failure>;
using Done = Status<Failure>;

// A copy is a result of its own: changing it leaves the original as it was, for a value, an
// error and an outcome without a value alike.
TEST(Result, CopiesHoldTheirOwnValueOrError) {
    Text value = std::string("kept");
    Text failed = Err{Failure{"refused"}};

    Text copy = failed;
    copy.error().text = "changed";
    EXPECT_EQ(failed.error().text, "refused");

    copy = value;
    ASSERT_TRUE(copy.ok());
    *copy += " too";
    EXPECT_EQ(*value, "kept");

    copy = failed;
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().text, "refused");

    Done done;
    Done not_done = Err{Failure{"late"}};
    Done status = not_done;
    status.error().text = "changed";
    EXPECT_EQ(not_done.error().text, "late");
    status = done;
    EXPECT_TRUE(status.ok());
}

TEST(Result, MovesOutWhatItHolds) {
    Result<std::unique_ptr<int>, Failure> owned = std::make_unique<int>(7);
    std::unique_ptr<int> taken = std::move(owned).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);

    Text failed = Err{Failure{"refused"}};
    Failure why = std::move(failed).error();
    EXPECT_EQ(why.text, "refused");
    EXPECT_EQ(Text(Err{Failure{"x"}}).value_or("fallback"), "fallback");

    // An empty value is still a value.
    Result<std::optional<int>, Failure> nothing = std::optional<int>{};
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(nothing->has_value());
}

}  // namespace
}  // namespace qo_core
