// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "qo_core/store/store.h"
#include "qo_core/store/write_gate.h"
#include "support/temp_dir.h"

namespace qo_core::store {
namespace {

namespace fs = std::filesystem;

// A program that ends lets the store write under way finish whole before it goes.
TEST(WriteGate, HoldingWaitsForTheWriteUnderWay) {
    qo_test::TempDir dir;
    const std::string bytes(64 * 1024 * 1024, 'x');
    std::thread first([&] { (void)write_file_atomically(dir.path(), "big.json", bytes); });
    // Hold as soon as the write has begun: its temporary file is there.
    auto begun = [&] {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".tmp" || e.path().filename() == "big.json") return true;
        return false;
    };
    while (!begun()) std::this_thread::yield();
    ASSERT_TRUE(hold_writes(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(fs::file_size(dir.path() / "big.json"), bytes.size());
    first.join();
}

}  // namespace
}  // namespace qo_core::store
