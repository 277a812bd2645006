/*
 * Checks that bytes appended in small pieces come back complete and in order, whether they stayed
 * in memory or moved to a temporary file. A shared helper does the round trip, and a last test
 * makes the move itself fail.
 */
#include "platform/db/ChunkSpill.h"

#include "platform/testing/DbTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using db::Bytes;
using db::ChunkSpill;

// Appends the pattern in pieces of the given size and checks what comes back.
void roundTrip(ChunkSpill& spill, size_t total, size_t piece)
{
    const Bytes data = db::test::patternBytes(total);
    for (size_t offset = 0; offset < total; offset += piece)
        spill.append(data.data() + offset, std::min(piece, total - offset));
    ASSERT_EQ(spill.size(), total);
    Bytes back;
    uint64_t expectedOffset = 0;
    spill.forEachPiece([&](const uint8_t* p, size_t n, uint64_t offset) {
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_LE(n, ChunkSpill::kPieceSize);
        back.insert(back.end(), p, p + n);
        expectedOffset += n;
    });
    EXPECT_EQ(back, data);
    EXPECT_EQ(spill.readAll(), data);
}

TEST(ChunkSpillTest, SmallValuesStayInMemory)
{
    db::test::TempDir dir;
    ChunkSpill spill(dir.path());
    roundTrip(spill, 12000, 5000);
    EXPECT_FALSE(spill.spilled());
}

TEST(ChunkSpillTest, LargeValuesMoveToAnUnnamedFile)
{
    db::test::TempDir dir;
    ChunkSpill spill(dir.path(), 64 * 1024);
    // Thirteen appends make 65000 bytes, still under the limit of 65536; the fourteenth would
    // reach 70000 and opens the file. Reading back then gives three full pieces and one of 12345
    // bytes.
    roundTrip(spill, 3 * ChunkSpill::kPieceSize + 12345, 5000);
    EXPECT_TRUE(spill.spilled());
    // The file has no name: nothing shows in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 0u);
}

TEST(ChunkSpillTest, AFailingSpillKeepsTheBytesBefore)
{
    ChunkSpill spill("/nonexistent-folder-for-spill", 10);
    const Bytes first = db::test::patternBytes(8);
    spill.append(first.data(), first.size());
    const Bytes more = db::test::patternBytes(5, 8);
    try {
        // 8 + 5 bytes exceed the limit of 10, so this append must open a file in a folder that
        // does not exist. It throws before any size is changed, which leaves the first 8 bytes
        // readable.
        spill.append(more.data(), more.size());
        FAIL() << "the spill had nowhere to go";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 3043);
    }
    EXPECT_EQ(spill.size(), 8u);
    EXPECT_EQ(spill.readAll(), first);
}

} // namespace
