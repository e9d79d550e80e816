#pragma once

#include "core/TaskTracker.h"
#include "cuts/EditMarker.h"
#include "scan/ProgressEvent.h"
#include "scan/VideoScanService.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tallvex::controller::test {

// One scan of a ScriptedScanService: its worker does what the test tells it, when it tells it,
// on a thread of its own, as a real scan reports from its worker.
class ScriptedScan {
public:
    using Markers = std::vector<cuts::EditMarker>;

    // Sends an event on the scan's stream.
    void send(const scan::ProgressEvent& event);
    // Adds a warning about what the scan could not read, as a damaged file gives.
    void warn(const std::string& warning);
    // Ends the scan with these markers, or with an error of this description.
    void succeed(Markers markers);
    void fail(const std::string& description);
    // By default the worker ends with the cancellation as soon as a stop is requested; one that
    // ignores stops keeps waiting for the test, as a stage that does not look at its token.
    void ignoreStops();

    // Whether the worker has begun, whether a stop was requested, and whether it has ended.
    bool running() const;
    bool stopRequested() const;
    bool ended() const;

private:
    friend class ScriptedScanService;
    struct Warning {
        std::string text;
    };
    using Step = std::variant<scan::ProgressEvent, Markers, std::string, Warning>;

    void push(Step step);
    Markers run(std::stop_token stop, scan::ProgressEventStream& stream,
                scan::ScanWarnings& warnings);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Step> m_steps;
    bool m_ignoreStops = false;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_ended = false;
};

// A scan service whose scans report what the test scripts. Each call of scan() makes a new
// ScriptedScan, which the test reaches through scans().
class ScriptedScanService : public scan::VideoScanService {
public:
    ~ScriptedScanService() override;

    Scan scan(const std::filesystem::path& file, scan::ScanObservers observers = {}) override;

    std::vector<std::shared_ptr<ScriptedScan>> scans() const;
    std::vector<std::filesystem::path> files() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ScriptedScan>> m_scans;
    std::vector<std::filesystem::path> m_files;
    TaskTracker m_workers; // last: stops and waits for the workers first
};

} // namespace tallvex::controller::test
