/*
 * Keeps process-wide tallies of decoding work in atomics, so that sessions on several threads can
 * add to them without a lock. DecodeSession adds to the packet and frame counts as it feeds its
 * decoder and takes pictures from it.
 */
#include "media/DecodeCounters.h"

#include <atomic>

namespace tallvex::media {

namespace {

// Relaxed: the counts order nothing else; a reader of them only needs each count to be whole.
std::atomic<std::uint64_t> g_packetsRead{0};
std::atomic<std::uint64_t> g_packetsSent{0};
std::atomic<std::uint64_t> g_framesDecoded{0};
std::atomic<std::uint64_t> g_assetsOpened{0};
std::atomic<std::uint64_t> g_packetScans{0};

} // namespace

// Each count is loaded on its own, so a read during decoding may mix moments. The values are
// matched to DecodeCounts by position.
DecodeCounts DecodeCounters::read() {
    return {g_packetsRead.load(std::memory_order_relaxed),
            g_packetsSent.load(std::memory_order_relaxed),
            g_framesDecoded.load(std::memory_order_relaxed),
            g_assetsOpened.load(std::memory_order_relaxed),
            g_packetScans.load(std::memory_order_relaxed)};
}

void DecodeCounters::reset() {
    g_packetsRead.store(0, std::memory_order_relaxed);
    g_packetsSent.store(0, std::memory_order_relaxed);
    g_framesDecoded.store(0, std::memory_order_relaxed);
    g_assetsOpened.store(0, std::memory_order_relaxed);
    g_packetScans.store(0, std::memory_order_relaxed);
}

// DecodeSession counts here before its filter decides, so skipped packets are included.
void DecodeCounters::addPacketRead() {
    g_packetsRead.fetch_add(1, std::memory_order_relaxed);
}

// Reached only once the decoder has accepted the packet.
void DecodeCounters::addPacketSent() {
    g_packetsSent.fetch_add(1, std::memory_order_relaxed);
}

void DecodeCounters::addFrameDecoded() {
    g_framesDecoded.fetch_add(1, std::memory_order_relaxed);
}

void DecodeCounters::addAssetOpened() {
    g_assetsOpened.fetch_add(1, std::memory_order_relaxed);
}

void DecodeCounters::addPacketScan() {
    g_packetScans.fetch_add(1, std::memory_order_relaxed);
}

} // namespace tallvex::media
