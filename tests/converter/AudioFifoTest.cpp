/*
 * Exercises a ring buffer of bytes: order is kept when data wraps round the end of the storage,
 * and a refused call changes nothing. The data are counted runs, so a misplaced byte shows by its
 * value.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "converter/AudioFifo.h"

namespace {

// Gives n bytes counting up from first. A temporary result lives until the end of the full
// expression, long enough for a Write call.
std::vector<uint8_t> Bytes(int n, uint8_t first) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(AudioFifo, KeepsOrderAcrossTheWrapOfItsStorage) {
  CAudioFifo fifo(10);
  std::vector<uint8_t> out(10);
  // Positions 0..6 written, 0..4 read: the next write wraps round the end.
  ASSERT_TRUE(fifo.Write(Bytes(7, 0).data(), 7));
  ASSERT_TRUE(fifo.Read(out.data(), 5));
  const auto wrapped = Bytes(6, 100);
  // Two bytes remain, and six more start at position 7: three fill 7 to 9, three go to 0 to 2.
  ASSERT_TRUE(fifo.Write(wrapped.data(), 6));
  EXPECT_EQ(fifo.Filled(), 8);
  EXPECT_EQ(fifo.Free(), 2);
  ASSERT_TRUE(fifo.Read(out.data(), 8));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), (std::vector<uint8_t>{5, 6, 100, 101, 102, 103, 104, 105}));
  EXPECT_EQ(fifo.Filled(), 0);
  EXPECT_EQ(fifo.Free(), 10);
}

TEST(AudioFifo, WriteEndingExactlyAtTheEndWrapsTheNextOne) {
  CAudioFifo fifo(8);
  std::vector<uint8_t> out(8);
  ASSERT_TRUE(fifo.Write(Bytes(4, 0).data(), 4));
  ASSERT_TRUE(fifo.Read(out.data(), 4));
  ASSERT_TRUE(fifo.Write(Bytes(4, 10).data(), 4));  // ends at the end of storage
  ASSERT_TRUE(fifo.Write(Bytes(2, 20).data(), 2));  // starts at 0
  ASSERT_TRUE(fifo.Read(out.data(), 6));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{10, 11, 12, 13, 20, 21}));
}

TEST(AudioFifo, RefusesWhatItCannotHoldOrDoesNotHave) {
  CAudioFifo fifo(8);
  std::vector<uint8_t> out(8);
  const auto data = Bytes(8, 0);
  // Of 8 bytes at most 7 can be in use, though Free() counts the last one as well.
  EXPECT_FALSE(fifo.Write(data.data(), 8)) << "a write never fills the buffer completely";
  EXPECT_FALSE(fifo.Write(nullptr, 2));
  EXPECT_FALSE(fifo.Write(data.data(), 0));
  ASSERT_TRUE(fifo.Write(data.data(), 7));
  EXPECT_FALSE(fifo.Write(data.data(), 1));
  // Seven bytes are there; asking for eight gives none, not a part.
  EXPECT_FALSE(fifo.Read(out.data(), 8));
  EXPECT_FALSE(fifo.Read(nullptr, 1));
  EXPECT_EQ(fifo.Filled(), 7) << "refusals change nothing";
  ASSERT_TRUE(fifo.Read(out.data(), 7));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7), Bytes(7, 0));
}

}  // namespace
