/*
 * Checks the stream that carries scan progress from a producer to a consumer through a buffer of
 * eight events. A full buffer drops new events rather than making the producer wait. The end is
 * kept apart from the buffer, so the consumer first takes what is buffered and then sees the end,
 * even when the last event was dropped.
 */
#include "scan/ProgressEventStream.h"
#include "scan/ScanReporters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tallvex::scan {
namespace {

TEST(ProgressEventStream, KeepsTheOldestEightWhileFullAndThenEnds) {
    auto stream = std::make_shared<ProgressEventStream>();
    ScanReporters reporters(stream);
    reporters.reportMode(ScanMode::trustedKeyframes);
    auto progress = reporters.progressReporter();
    // The mode event already holds one of the eight places, so only 1/20 to 7/20 fit and the other
    // thirteen are dropped.
    for (int i = 1; i <= 20; ++i) {
        progress(i / 20.0);
    }
    reporters.finish(1.0);

    auto first = stream->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), ProgressEvent::Kind::mode);
    EXPECT_EQ(first->mode(), ScanMode::trustedKeyframes);
    for (int i = 1; i <= 7; ++i) {
        auto e = stream->next();
        ASSERT_TRUE(e);
        EXPECT_DOUBLE_EQ(e->fraction(), i / 20.0);
    }
    EXPECT_FALSE(stream->next()); // the final 1.0 was dropped while full; the stream has ended
    ProgressEvent out = ProgressEvent::progress(0);
    EXPECT_EQ(stream->tryNext(out), ProgressEventStream::Poll::ended);
}

TEST(ProgressEventStream, ClampsFractionsAndIgnoresEverythingAfterTheEnd) {
    EXPECT_EQ(clampFraction(1.7), 1.0);
    EXPECT_EQ(clampFraction(-0.2), 0.0);
    EXPECT_EQ(clampFraction(std::nan("")), 1.0);
    EXPECT_EQ(clampFraction(0.25), 0.25);

    auto stream = std::make_shared<ProgressEventStream>();
    ScanReporters reporters(stream);
    ProgressEvent out = ProgressEvent::progress(0);
    EXPECT_EQ(stream->tryNext(out), ProgressEventStream::Poll::empty);
    // Finishing without a fraction queues no event, so the poll below reports the end at once.
    reporters.finish();
    reporters.reportMode(ScanMode::noKeyframes);
    reporters.finish(0.5);
    EXPECT_EQ(stream->tryNext(out), ProgressEventStream::Poll::ended);
}

TEST(ProgressEventStream, ProducerNeverWaitsForASlowConsumer) {
    auto stream = std::make_shared<ProgressEventStream>();
    std::atomic<int> wakeUps{0};
    stream->setReadyCallback([&] { ++wakeUps; });
    std::thread producer([&] {
        // The reporter outlives the temporary ScanReporters it came from, and its events still
        // reach the stream.
        auto progress = ScanReporters(stream).progressReporter();
        for (int i = 0; i < 10000; ++i) {
            progress(i / 10000.0);
        }
        stream->finish();
    });
    producer.join(); // would hang if a full stream blocked the producer
    int seen = 0;
    while (stream->next()) {
        ++seen;
    }
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(wakeUps.load(), 9); // eight events and the end
}

TEST(ProgressEventStream, ConsumerOnAnotherThreadSeesEveryEventItKeepsUpWith) {
    auto stream = std::make_shared<ProgressEventStream>();
    std::thread consumer([&] {
        double last = -1;
        while (auto e = stream->next()) {
            // Dropped events may leave holes but must not change the order, so a strict rise is
            // checked and not a count.
            EXPECT_GT(e->fraction(), last);
            last = e->fraction();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        stream->send(ProgressEvent::progress(i / 1000.0));
        std::this_thread::yield();
    }
    // Must come before the join, because the consumer's loop ends only when the stream does.
    stream->finish();
    consumer.join();
}

} // namespace
} // namespace tallvex::scan
