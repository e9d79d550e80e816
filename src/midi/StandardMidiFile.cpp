#include "midi/StandardMidiFile.h"

#include "core/AtomicFile.h"
#include "core/CheckedMath.h"
#include "core/Error.h"
#include "midi/MidiRateCode.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tallvex::midi {

namespace {

constexpr const char* kDomain = "StandardMIDIFile";

class ByteWriter {
public:
    void bytes(std::initializer_list<std::uint8_t> list) { m_out.insert(m_out.end(), list); }
    void text(std::string_view s) { m_out.insert(m_out.end(), s.begin(), s.end()); }
    void bigEndian(std::uint64_t value, int byteCount) {
        for (int i = byteCount - 1; i >= 0; --i) {
            m_out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu));
        }
    }
    void vlq(std::uint64_t value) {
        auto encoded = variableLengthQuantity(value);
        m_out.insert(m_out.end(), encoded.begin(), encoded.end());
    }
    std::vector<std::uint8_t>& data() { return m_out; }

private:
    std::vector<std::uint8_t> m_out;
};

void metaText(ByteWriter& w, std::uint8_t type, std::string_view text) {
    // The length is one byte; from 128 on it would read as a longer quantity and break the file.
    if (text.size() >= 0x80) {
        throw Error(kDomain, -2,
                    "A marker text is too long to be written (" + std::to_string(text.size()) +
                        " bytes, at most 127).");
    }
    w.bytes({0xFF, type, static_cast<std::uint8_t>(text.size())});
    w.text(text);
}

// A delta beyond what one variable-length quantity may hold is split: empty text events carry
// the excess, so the marker still lands on its exact tick and the file stays valid.
void delta(ByteWriter& w, std::int64_t ticks) {
    while (ticks > kMaxDeltaTicks) {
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

// The bytes as the file system stores them: written to a uniquely named temporary file, read back
// and deleted.
std::vector<std::uint8_t> throughTemporaryFile(std::vector<std::uint8_t> bytes) {
    // The temporary folder is not where the user's file goes: a missing, read-only or full one
    // must not cost an export that could be written, so any failure of the round trip falls back
    // to the bytes in memory, which are the bytes the round trip would return.
    std::error_code ec;
    std::filesystem::path directory = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return bytes;
    }
    std::filesystem::path path;
    std::optional<std::vector<std::uint8_t>> stored;
    try {
        path = directory / (makeUuidString() + ".mid");
        writeFileAtomically(path, bytes);
        stored = readFileBytes(path);
    } catch (const Error&) {
        // Falls back to the bytes in memory.
    } catch (const std::runtime_error&) {
        // No random source for the name: the same.
    }
    std::filesystem::remove(path, ec); // a file that cannot be deleted does not fail the export
    return stored ? std::move(*stored) : bytes;
}

} // namespace

std::vector<std::uint8_t> variableLengthQuantity(std::uint64_t value) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(value & 0x7Fu)};
    value >>= 7;
    while (value != 0) {
        out.insert(out.begin(), static_cast<std::uint8_t>((value & 0x7Fu) | 0x80u));
        value >>= 7;
    }
    return out;
}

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
        auto rounded = scaled ? checkedAdd(*scaled, ratio.denominator / 2) : std::nullopt;
        if (!rounded) {
            throwTooLong();
        }
        frameSum = *sum;
        std::int64_t tick = *rounded / ratio.denominator;
        out.push_back(tick > previousTick ? tick - previousTick : 0);
        previousTick = tick;
    }
    return out;
}

std::vector<std::uint8_t> markerFileBytes(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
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
    std::vector<std::int64_t> ticks = tickDeltas(eventFrames, rateCode);

    ByteWriter track;
    track.bytes({0x00, 0xFF, 0x51, 0x03});
    track.bigEndian(kMicrosecondsPerQuarter, 3);
    track.bytes({0x00});
    metaText(track, 0x03, kTrackName);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        delta(track, ticks[i]);
        metaText(track, 0x06, i == 0 ? firstMarkerText : std::string_view(laterTexts[i - 1]));
    }
    track.bytes({0x00, 0xFF, 0x2F, 0x00});

    if (track.data().size() > 0xFFFFFFFFu) {
        throwTooLong();
    }
    ByteWriter file;
    file.text("MThd");
    file.bigEndian(6, 4);
    file.bigEndian(1, 2); // format 1, which every workstation imports, although one track
    file.bigEndian(1, 2);
    file.bigEndian(kTicksPerQuarter, 2);
    file.text("MTrk");
    file.bigEndian(track.data().size(), 4);
    std::vector<std::uint8_t> out = std::move(file.data());
    out.insert(out.end(), track.data().begin(), track.data().end());
    return out;
}

std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view markerText,
                                          std::optional<std::string_view> firstMarkerText,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    return throughTemporaryFile(markerFileBytes(frameDeltas, rateCode, markerText, firstMarkerText,
                                                offsetFrames, leadFrames));
}

std::vector<std::uint8_t> buildMarkerFile(std::span<const std::int64_t> frameDeltas,
                                          std::uint8_t rateCode, std::string_view firstMarkerText,
                                          std::span<const std::string> laterTexts,
                                          std::int64_t offsetFrames, std::int64_t leadFrames) {
    return throughTemporaryFile(markerFileBytes(frameDeltas, rateCode, firstMarkerText, laterTexts,
                                                offsetFrames, leadFrames));
}

} // namespace tallvex::midi
