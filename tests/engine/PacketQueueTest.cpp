#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"
#include "player/engine/PacketQueue.h"

namespace {

// A packet that carries its number in pts, with a payload, so a leak or a
// double free shows under the address sanitizer.
AVPacket* Numbered(int64_t n) {
  AVPacket* p = av_packet_alloc();
  EXPECT_EQ(av_new_packet(p, 64), 0);
  p->pts = n;
  return p;
}

class PacketQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(q.Init()); }
  int64_t PopNumber(int64_t timeoutMs = 0) {
    AVPacket* p = nullptr;
    if (!q.Pop(&p, timeoutMs)) return -1;
    ffmpeg::PacketPtr owned(p);
    return p->pts;
  }
  void PushNumbers(int64_t from, int count) {
    for (int i = 0; i < count; ++i) {
      AVPacket* p = Numbered(from + i);
      ASSERT_TRUE(q.Push(p)) << "packet " << from + i;
    }
  }
  CPacketQueue q;
};

TEST_F(PacketQueueTest, FreshQueueIsEmptyAndAnswersAtOnce) {
  EXPECT_FALSE(q.IsFull());
  const int64_t t0 = platform::NowMs();
  AVPacket* untouched = reinterpret_cast<AVPacket*>(0x1);
  EXPECT_FALSE(q.Pop(&untouched, 0));
  EXPECT_EQ(untouched, reinterpret_cast<AVPacket*>(0x1));  // the caller's place is left alone
  EXPECT_LT(platform::NowMs() - t0, 1000);
}

TEST_F(PacketQueueTest, FullQueueRefusesWithoutWaitingAndSignalsData) {
  PushNumbers(0, CPacketQueue::kCapacity);
  ffmpeg::PacketPtr extra(Numbered(999));
  const int64_t t0 = platform::NowMs();
  EXPECT_FALSE(q.Push(extra.get()));  // the caller keeps it (freed by extra)
  EXPECT_LT(platform::NowMs() - t0, 1000);
  EXPECT_TRUE(q.IsFull());
  EXPECT_TRUE(q.m_hDataEvent.IsSet());
  EXPECT_FALSE(q.m_hSpaceEvent.IsSet());
  EXPECT_EQ(q.Count(), CPacketQueue::kCapacity);
}

TEST_F(PacketQueueTest, EmptiedAfterAFullRoundAlthoughSlotsMeet) {
  PushNumbers(0, CPacketQueue::kCapacity);
  for (int i = 0; i < CPacketQueue::kCapacity; ++i) ASSERT_EQ(PopNumber(), i);
  EXPECT_FALSE(q.IsFull());
  EXPECT_EQ(PopNumber(), -1);
  EXPECT_TRUE(q.m_hSpaceEvent.IsSet());
}

TEST_F(PacketQueueTest, KeepsOrderAcrossTheWrap) {
  // Start the ring part way round, then fill it so the slots wrap from last to first.
  PushNumbers(0, 150);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(PopNumber(), i);
  PushNumbers(1000, CPacketQueue::kCapacity);
  EXPECT_TRUE(q.IsFull());
  for (int i = 0; i < CPacketQueue::kCapacity; ++i) ASSERT_EQ(PopNumber(), 1000 + i);
}

TEST_F(PacketQueueTest, FlushFreesWhatIsQueuedAndStartsAfresh) {
  PushNumbers(0, 120);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(PopNumber(), i);
  ASSERT_TRUE(q.Flush());  // the 90 left are freed here (a leak shows under the sanitizer)
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(PopNumber(), -1);
  EXPECT_TRUE(q.m_hSpaceEvent.IsSet());
  EXPECT_FALSE(q.m_hDataEvent.IsSet());
  PushNumbers(500, 3);
  EXPECT_EQ(PopNumber(), 500);
  EXPECT_EQ(PopNumber(), 501);
}

TEST_F(PacketQueueTest, DestroyingAFilledQueueFreesItsPackets) {
  auto other = std::make_unique<CPacketQueue>();
  ASSERT_TRUE(other->Init());
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(other->Push(Numbered(i)));
  other.reset();  // nothing may leak
}

TEST_F(PacketQueueTest, PopWaitsForAPacketFromAnotherThread) {
  std::thread producer([this] {
    platform::SleepMs(50);
    ASSERT_TRUE(q.Push(Numbered(7)));
  });
  EXPECT_EQ(PopNumber(10000), 7);
  producer.join();
}

TEST_F(PacketQueueTest, ProducerAndConsumerPassEveryPacketOnceInOrder) {
  constexpr int kCount = 5000;
  std::thread producer([this] {
    for (int i = 0; i < kCount;) {
      AVPacket* p = Numbered(i);
      if (q.Push(p)) {
        ++i;
      } else {
        av_packet_free(&p);
        q.m_hSpaceEvent.Wait(50);
      }
    }
  });
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(PopNumber(10000), i);
  producer.join();
  EXPECT_EQ(q.Count(), 0);
}

}  // namespace
