/*
 * Plays scans whose events, warnings and endings come from a test. The test's calls queue steps
 * under the scan's mutex; the worker takes them in order in run() and passes them to the stream
 * and the warnings, until one returns markers or throws an error. A stop request reaches the
 * worker through a flag and the same condition variable, and counts only once the queue is empty.
 * The service makes a new scan, stream and task for each call.
 */
#include "ScriptedScanService.h"

#include "core/CancellationError.h"
#include "core/Error.h"

#include <chrono>
#include <utility>

namespace tallvex::controller::test {

namespace {

// A worker waits for its script no longer than this, so that a faulty test fails, not hangs.
constexpr auto kScriptTimeout = std::chrono::seconds(20);

} // namespace

void ScriptedScan::send(const scan::ProgressEvent& event) {
    push(event);
}

void ScriptedScan::warn(const std::string& warning) {
    // The wrapper keeps a warning apart from a failure, which is a plain string in the same
    // variant.
    push(Warning{warning});
}

void ScriptedScan::succeed(Markers markers) {
    push(std::move(markers));
}

void ScriptedScan::fail(const std::string& description) {
    push(description);
}

void ScriptedScan::ignoreStops() {
    // Nothing is notified, since this flag can only keep the worker waiting. It has to be set
    // before the stop is requested to be sure of its effect.
    std::lock_guard lock(m_mutex);
    m_ignoreStops = true;
}

bool ScriptedScan::running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool ScriptedScan::stopRequested() const {
    std::lock_guard lock(m_mutex);
    return m_stopRequested;
}

bool ScriptedScan::ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void ScriptedScan::push(Step step) {
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
    }
    m_changed.notify_all();
}

ScriptedScan::Markers ScriptedScan::run(std::stop_token stop, scan::ProgressEventStream& stream,
                                        scan::ScanWarnings& warnings) {
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    // If the stop was requested already, the callback runs right here in the constructor, so
    // m_mutex must not be held at this point.
    std::stop_callback onStop(stop, [this] {
        {
            std::lock_guard lock(m_mutex);
            m_stopRequested = true;
        }
        m_changed.notify_all();
    });
    // Runs on return and on a throw alike. The stream is finished before m_ended is set, so a test
    // that sees ended() finds the stream finished.
    struct EndOnExit {
        ScriptedScan& scan;
        scan::ProgressEventStream& stream;
        ~EndOnExit() {
            stream.finish();
            std::lock_guard lock(scan.m_mutex);
            scan.m_ended = true;
        }
    } endOnExit{*this, stream};

    for (;;) {
        std::optional<Step> step;
        {
            std::unique_lock lock(m_mutex);
            // The time limit starts anew for each step, so a long script may take more than 20
            // seconds in all.
            const bool woken = m_changed.wait_for(lock, kScriptTimeout, [this] {
                return !m_steps.empty() || (m_stopRequested && !m_ignoreStops);
            });
            if (!woken) {
                throw Error("ScriptedScan", -1, "the test never finished this scan");
            }
            // Steps queued before the stop are still played: with one event waiting, it is sent
            // first and the next turn throws.
            if (m_steps.empty()) {
                throw CancellationError();
            }
            // The step is moved out under the lock and handled after it, so the stream is never
            // called with the mutex held.
            step = std::move(m_steps.front());
            m_steps.pop_front();
        }
        if (auto* event = std::get_if<scan::ProgressEvent>(&*step)) {
            stream.send(*event);
        } else if (auto* markers = std::get_if<Markers>(&*step)) {
            return std::move(*markers);
        } else if (auto* warning = std::get_if<Warning>(&*step)) {
            warnings.add(warning->text);
        } else {
            throw Error("ScriptedScan", -2, std::get<std::string>(*step));
        }
    }
}

ScriptedScanService::~ScriptedScanService() {
    m_workers.stopAll();
    for (const auto& scan : scans()) {
        scan->succeed({}); // releases workers that ignore stops
    }
}

scan::VideoScanService::Scan ScriptedScanService::scan(const std::filesystem::path& file,
                                                       scan::ScanObservers observers) {
    auto scripted = std::make_shared<ScriptedScan>();
    auto stream = std::make_shared<scan::ProgressEventStream>();
    if (observers.eventsReady) {
        stream->setReadyCallback(std::move(observers.eventsReady));
    }
    auto warnings = std::make_shared<scan::ScanWarnings>();
    auto task = std::make_shared<ScanTask>([scripted, stream, warnings](std::stop_token stop) {
        return scripted->run(stop, *stream, *warnings);
    });
    if (observers.done) {
        task->whenDone(std::move(observers.done));
    }
    {
        // Recorded before the start, and both under one lock, so the same index in scans() and
        // files() means the same scan.
        std::lock_guard lock(m_mutex);
        m_scans.push_back(scripted);
        m_files.push_back(file);
    }
    task->start(m_workers);
    return {stream, task, warnings};
}

std::vector<std::shared_ptr<ScriptedScan>> ScriptedScanService::scans() const {
    std::lock_guard lock(m_mutex);
    return m_scans;
}

std::vector<std::filesystem::path> ScriptedScanService::files() const {
    std::lock_guard lock(m_mutex);
    return m_files;
}

} // namespace tallvex::controller::test
