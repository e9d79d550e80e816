#pragma once

#include <cstdint>

namespace tallvex::media {

// How much work the media layer of this process did, for benchmarks and tests: files opened as
// assets, passes over a container's packets to index it, and the decoding of every decode session
// together, on every thread. Counting costs one relaxed atomic add per
// packet or frame; the counts of a read are the difference of two snapshots taken around it
// (other readers running meanwhile are counted too).
struct DecodeCounts {
    // Packets of the decoded track the demuxer handed to a reader.
    std::uint64_t packetsRead = 0;
    // Of those, the packets sent to a decoder (the others were left out as not needed).
    std::uint64_t packetsSent = 0;
    // Pictures the decoders gave back, delivered or not.
    std::uint64_t framesDecoded = 0;
    // Files opened as assets.
    std::uint64_t assetsOpened = 0;
    // Passes over the packets of a container without a sample table of its own.
    std::uint64_t packetScans = 0;

    friend bool operator==(const DecodeCounts&, const DecodeCounts&) = default;
    // The work between two snapshots: later - earlier.
    friend DecodeCounts operator-(const DecodeCounts& later, const DecodeCounts& earlier) {
        return {later.packetsRead - earlier.packetsRead, later.packetsSent - earlier.packetsSent,
                later.framesDecoded - earlier.framesDecoded,
                later.assetsOpened - earlier.assetsOpened, later.packetScans - earlier.packetScans};
    }
};

class DecodeCounters {
public:
    DecodeCounters() = delete;

    // A snapshot of the counts so far (each count read on its own, so a snapshot taken while
    // other threads decode may mix instants).
    static DecodeCounts read();
    // Sets every count back to 0.
    static void reset();

    // For the decode sessions.
    static void addPacketRead();
    static void addPacketSent();
    static void addFrameDecoded();
    static void addAssetOpened();
    static void addPacketScan();
};

} // namespace tallvex::media
