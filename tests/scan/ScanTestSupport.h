#pragma once

#include "core/Log.h"
#include "media/SampleCursor.h"
#include "media/SampleTable.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tallvex::scan::test {

// Captures the diagnostic lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        m_previous = setLogSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture() { setLogSink(std::move(m_previous)); }

    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    LogSink m_previous;
};

// A track of evenly spaced frames at `timescale` units per frame tick (one unit per frame),
// whose full sync samples sit at the given decode positions.
inline std::shared_ptr<const media::SampleTable>
tableWithSyncs(std::int64_t sampleCount, const std::vector<std::int64_t>& syncs,
               std::int32_t framesPerSecond = 25) {
    std::vector<media::Sample> samples(static_cast<std::size_t>(sampleCount));
    for (std::int64_t i = 0; i < sampleCount; ++i) {
        auto& s = samples[static_cast<std::size_t>(i)];
        s.decodeTime = i;
        s.presentationTime = i;
        s.duration = 1;
    }
    for (std::int64_t position : syncs) {
        samples[static_cast<std::size_t>(position)].fullSync = true;
    }
    return std::make_shared<media::SampleTable>(framesPerSecond, std::move(samples));
}

// Sync samples separated by the given gaps, starting at sample 0; a few samples follow the last.
inline std::shared_ptr<const media::SampleTable>
tableWithGaps(const std::vector<std::int64_t>& gaps, std::int32_t framesPerSecond = 25) {
    std::vector<std::int64_t> syncs{0};
    for (std::int64_t gap : gaps) {
        syncs.push_back(syncs.back() + gap);
    }
    return tableWithSyncs(syncs.back() + 3, syncs, framesPerSecond);
}

} // namespace tallvex::scan::test
