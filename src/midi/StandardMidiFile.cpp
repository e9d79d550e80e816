/*
 * Builds a Standard MIDI File in memory whose single track holds a tempo, a track name and one
 * marker event per position. Frame distances are summed and converted to tick deltas, the exact
 * size is computed from those deltas and the texts, and only then are the bytes written. The size
 * functions and the writing functions must therefore change together, because the track length
 * stands in front of the events it counts. Bad rate codes, overflowing positions, long texts,
 * mismatched counts and oversized files all throw before the first byte is written.
 */
#include "midi/StandardMidiFile.h"

#include "core/CheckedMath.h"
#include "core/Error.h"
#include "core/NumberFormat.h"
#include "midi/MidiRateCode.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tallvex::midi {

namespace {

constexpr const char* kDomain = "StandardMIDIFile";

// Bytes of the fixed parts: the header chunk and the track chunk's own header, the tempo and
// track name events, and the end of the track.
constexpr std::size_t kHeaderBytes = 14 + 8;
// A zero delta, FF 51 03 and three bytes of tempo: 1 + 3 + 3.
constexpr std::size_t kTempoBytes = 7;
constexpr std::size_t kEndBytes = 4;
// An empty text event that carries kMaxDeltaTicks of a longer delta: its delta and FF 01 00.
constexpr std::size_t kCarrierBytes = 4 + 3;

// Each byte carries seven bits, so 127 takes one byte and 128 takes two. Zero still takes one,
// which is why the count starts at 1.
std::size_t quantityBytes(std::uint64_t value) {
    std::size_t bytes = 1;
    while ((value >>= 7) != 0) {
        ++bytes;
    }
    return bytes;
}

// Writes into memory reserved for exactly the file, so that nothing is ever copied or grown.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t size) { m_out.reserve(size); }

    void bytes(std::initializer_list<std::uint8_t> list) { m_out.insert(m_out.end(), list); }
    void text(std::string_view s) { m_out.insert(m_out.end(), s.begin(), s.end()); }
    // Writes the lowest byteCount bytes of the value, most significant first; higher bits are
    // dropped, so the value must fit.
    void bigEndian(std::uint64_t value, int byteCount) {
        for (int i = byteCount - 1; i >= 0; --i) {
            m_out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu));
        }
    }
    // Seven-bit groups go out highest first, and every byte but the last has its top bit set to
    // say that more follow. For 200 the bytes are 0x81 (1 with the top bit) and 0x48 (72).
    void vlq(std::uint64_t value) {
        for (int shift = 7 * (static_cast<int>(quantityBytes(value)) - 1); shift > 0; shift -= 7) {
            m_out.push_back(static_cast<std::uint8_t>(((value >> shift) & 0x7Fu) | 0x80u));
        }
        m_out.push_back(static_cast<std::uint8_t>(value & 0x7Fu));
    }
    // Moves the buffer out, so the writer is finished after this call.
    std::vector<std::uint8_t> take() { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

void checkText(std::string_view text) {
    // The length is one byte; from 128 on it would read as a longer quantity and break the file.
    if (text.size() >= 0x80) {
        throw Error(kDomain, -2,
                    "A marker text is too long to be written (" + std::to_string(text.size()) +
                        " bytes, at most 127).");
    }
}

// The length is narrowed to one byte here without a test, so marker texts have to pass checkText
// first.
void metaText(ByteWriter& w, std::uint8_t type, std::string_view text) {
    w.bytes({0xFF, type, static_cast<std::uint8_t>(text.size())});
    w.text(text);
}

// A delta beyond what one variable-length quantity may hold is split: empty text events carry
// the excess, so the marker still lands on its exact tick and the file stays valid.
std::int64_t carriersOf(std::int64_t ticks) {
    // Subtracting 1 keeps an exact multiple from costing an extra carrier: twice the maximum needs
    // one carrier, and the marker's own delta holds the other full maximum.
    return ticks > kMaxDeltaTicks ? (ticks - 1) / kMaxDeltaTicks : 0;
}

// Must count exactly what delta() writes for the same ticks, or the track length in the file would
// be wrong.
std::size_t deltaBytes(std::int64_t ticks) {
    const std::int64_t carriers = carriersOf(ticks);
    return static_cast<std::size_t>(carriers) * kCarrierBytes +
           quantityBytes(static_cast<std::uint64_t>(ticks - carriers * kMaxDeltaTicks));
}

void delta(ByteWriter& w, std::int64_t ticks) {
    for (std::int64_t carrier = carriersOf(ticks); carrier > 0; --carrier) {
        w.vlq(static_cast<std::uint64_t>(kMaxDeltaTicks));
        w.bytes({0xFF, 0x01, 0x00});
        ticks -= kMaxDeltaTicks;
    }
    w.vlq(static_cast<std::uint64_t>(ticks));
}

TicksPerFrame ratioFor(std::uint8_t rateCode) {
    auto ratio = ticksPerFrame(rateCode);
    if (!ratio) {
        throw Error(kDomain, -1, "Unknown export rate code " + std::to_string(rateCode) + ".");
    }
    return *ratio;
}

[[noreturn]] void throwTooLong() {
    throw Error(kDomain, -3, "The marker positions are too far out to be written to a MIDI file.");
}

std::string megabytes(double bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    return text;
}

} // namespace

std::vector<std::uint8_t> variableLengthQuantity(std::uint64_t value) {
    ByteWriter w(quantityBytes(value));
    w.vlq(value);
    return w.take();
}

// Turns distances between events into tick distances. Each position is rounded from the running
// frame sum rather than from its own distance, so rounding errors do not pile up. At 4004/5 ticks
// per frame, distances of 1, 1, 1 reach ticks 801, 1602 and 2402, giving deltas 801, 801 and 800.
std::vector<std::int64_t> tickDeltas(std::span<const std::int64_t> eventFrames,
                                     std::uint8_t rateCode) {
    TicksPerFrame ratio = ratioFor(rateCode);
    std::vector<std::int64_t> out;
    out.reserve(eventFrames.size());
    std::int64_t frameSum = 0;
    std::int64_t previousTick = 0;
    for (std::int64_t frames : eventFrames) {
        auto sum = checkedAdd(frameSum, frames);
        auto scaled = sum ? checkedMul(*sum, ratio.numerator) : std::nullopt;
        // Adding half the denominator before the division rounds to the nearest tick: 4004 + 2
        // over 5 gives 801 for 800.8. An overflow in any of the three steps leaves this empty.
        auto rounded = scaled ? checkedAdd(*scaled, ratio.denominator / 2) : std::nullopt;
        if (!rounded) {
            throwTooLong();
        }
        frameSum = *sum;
        std::int64_t tick = *rounded / ratio.denominator;
        // A delta in the file cannot be negative, so an event that does not advance gets 0.
        out.push_back(tick > previousTick ? tick - previousTick : 0);
        previousTick = tick;
    }
    return out;
}

// Expands one repeated text into the per-marker list the other overload takes. An empty first text
// counts as not given and falls back to markerText.
std::vector<std::uint8_t> markerFileBytes(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    // Must match the number of events the other overload adds after the first, including its lead
    // marker, or its count check throws.
    const std::size_t later = frameDeltas.size() + (leadFrames >= 1 ? 1 : 0);
    const std::vector<std::string> laterTexts(later, std::string(markerText));
    const bool firstGiven = firstMarkerText && !firstMarkerText->empty();
    return markerFileBytes(frameDeltas, rateCode, firstGiven ? *firstMarkerText : markerText,
                           laterTexts, offsetFrames, leadFrames);
}

std::vector<std::uint8_t> markerFileBytes(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view firstMarkerText,
                                          std::span<const std::string> laterTexts,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    // The first event lies offsetFrames from the start. A lead below 1 adds no marker; otherwise
    // it comes second, before the frame deltas, and each value is a distance from the event before
    // it.
    std::vector<std::int64_t> eventFrames{offsetFrames};
    if (leadFrames >= 1) {
        eventFrames.push_back(leadFrames);
    }
    eventFrames.insert(eventFrames.end(), frameDeltas.begin(), frameDeltas.end());
    if (laterTexts.size() + 1 != eventFrames.size()) {
        throw Error(kDomain, -4,
                    "The marker file has " + std::to_string(eventFrames.size()) + " markers but " +
                        std::to_string(laterTexts.size() + 1) + " texts.");
    }
    const std::vector<std::int64_t> ticks = tickDeltas(eventFrames, rateCode);
    auto textOf = [&](std::size_t event) {
        // laterTexts starts at the second event, hence the shift by one.
        return event == 0 ? firstMarkerText : std::string_view(laterTexts[event - 1]);
    };

    // The size first, exactly, so that a file too large to be of use is refused before anything
    // is written, and the one that is written takes its own size in memory and no more.
    double trackBytes = static_cast<double>(kTempoBytes + 4 + kTrackName.size() + kEndBytes);
    std::int64_t lastTick = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        checkText(textOf(i));
        // The 3 is FF 06 and the length byte of the marker event.
        trackBytes += static_cast<double>(deltaBytes(ticks[i]) + 3 + textOf(i).size());
        lastTick += ticks[i];
    }
    if (trackBytes > static_cast<double>(kMaxMarkerFileBytes - kHeaderBytes)) {
        throw Error(
            kDomain, -5,
            "The marker file would be " + megabytes(trackBytes + kHeaderBytes) +
                ", more than the " + megabytes(static_cast<double>(kMaxMarkerFileBytes)) +
                " a marker file may take: its last marker lies " +
                lengthText(static_cast<double>(lastTick) / static_cast<double>(kTicksPerQuarter)) +
                " after Session Start.");
    }
    // Converted back only after the limit check, so the value is known to be in range.
    const auto trackSize = static_cast<std::size_t>(trackBytes);
    ByteWriter file(kHeaderBytes + trackSize);
    file.text("MThd");
    // The header body is six bytes: format, track count and ticks per quarter, two bytes each.
    file.bigEndian(6, 4);
    file.bigEndian(1, 2); // format 1, which every workstation imports, although one track
    file.bigEndian(1, 2);
    file.bigEndian(kTicksPerQuarter, 2);
    file.text("MTrk");
    // This length leaves out the eight bytes of the track chunk's own header.
    file.bigEndian(trackSize, 4);
    file.bytes({0x00, 0xFF, 0x51, 0x03});
    file.bigEndian(kMicrosecondsPerQuarter, 3);
    file.bytes({0x00});
    metaText(file, 0x03, kTrackName);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        delta(file, ticks[i]);
        metaText(file, 0x06, textOf(i));
    }
    file.bytes({0x00, 0xFF, 0x2F, 0x00});
    return file.take();
}

// Both buildMarkerFile overloads forward unchanged, with the same limits and exceptions as
// markerFileBytes.
std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    return markerFileBytes(frameDeltas, rateCode, markerText, firstMarkerText, offsetFrames,
                           leadFrames);
}

std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view firstMarkerText,
                                          std::span<const std::string> laterTexts,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    return markerFileBytes(frameDeltas, rateCode, firstMarkerText, laterTexts, offsetFrames,
                           leadFrames);
}

} // namespace tallvex::midi
