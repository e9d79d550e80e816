/*
 * Exports the cuts of one or more videos as marker files in two passes: the first settles options,
 * outputs and probed values for the whole batch, the second scans and writes one video after
 * another. ExportJob carries the state between them: jobsWithOutputs creates it, settleRequest
 * fills its request and exportOne adds the markers. A UsageError in the first pass ends the
 * command before a scan, while a problem of one video is kept in its job and reported when its
 * turn comes.
 */
#include "CliArguments.h"
#include "Commands.h"
#include "DropFrameFlags.h"
#include "InterruptGuard.h"
#include "MarkerFileOutput.h"
#include "MarkerOptions.h"
#include "OutputTarget.h"
#include "ScanRunner.h"
#include "TimecodeArgument.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "core/Log.h"
#include "interchange/MarkerFiles.h"
#include "midi/MIDIFileDocument.h"
#include "midi/MarkerExport.h"
#include "probe/VideoProbe.h"
#include "timecode/TimecodeModel.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tallvex::cli {

namespace {

namespace fs = std::filesystem;

// An empty optional means that the option was not given, which has to stay visible because the
// probed file may then supply the value.
struct ExportOptions {
    std::vector<std::string> files;
    std::optional<std::string> output;
    std::optional<std::string> fps;
    DropFrameFlags dropFrame;
    std::optional<std::string> sessionStart;
    std::optional<std::string> videoStart;
    // The default goes through parseMarkerNames like typed text, so it must be a name that
    // function accepts.
    std::string markerNames = "blank";
    std::optional<std::string> format;
    bool log = false;
};

// The options as read before any file is opened.
struct GivenValues {
    // Left empty, the rate is settled for each video by itself, so one batch can hold files of
    // different rates.
    std::optional<float> rate;
    std::string sessionStart;
    std::optional<std::string> videoStart;
    midi::MarkerNameStyle markerNames = midi::MarkerNameStyle::blank;
    std::optional<interchange::MarkerFormat> format;
};

// One video of the batch with everything its export needs but the markers, settled before any
// scan; `failure` says why it cannot be exported when that is known before its scan.
struct ExportJob {
    std::string video;
    OutputTarget output;
    interchange::MarkerFormat format = interchange::MarkerFormat::mid;
    midi::MarkerExportRequest request;
    // Once set, the job is neither probed nor scanned, but it stays in the list and counts as
    // failed.
    std::optional<std::string> failure;
    std::optional<double> videoFramesPerSecond; // the file's own rate, as probed
};

GivenValues readGivenValues(const ExportOptions& options) {
    GivenValues given;
    if (options.fps) {
        given.rate = parseFrameRate(*options.fps);
        // With --fps 25 --df this throws at once. Without --fps the same check waits for
        // settleRequest, where the rate is known.
        options.dropFrame.requireCountingAt(*given.rate);
    }
    // A missing session start is read as "0" through the same path as typed text. A missing video
    // start stays empty instead, as the file may have one.
    given.sessionStart = readTimecode("--session-start", options.sessionStart.value_or("0"));
    if (options.videoStart) {
        given.videoStart = readTimecode("--video-start", *options.videoStart);
    }
    given.markerNames = parseMarkerNames(options.markerNames);
    if (options.format) {
        given.format = parseMarkerFormat(*options.format);
    }
    // When no file can change the rate or the counting, a wrong timecode is known already.
    if (given.rate && (options.dropFrame.choice() || !timecode::isDropFrameCapable(*given.rate))) {
        // No detected counting is passed, because here either a flag decides or the rate counts
        // one way only. With --fps 29.97 and no flag the file still has a say, so the check is
        // left to settleRequest.
        const bool dropFrame =
            timecode::effectiveDropFrame(*given.rate, options.dropFrame.choice(), std::nullopt);
        requireTimecodeAt("--session-start", given.sessionStart, *given.rate, dropFrame);
        if (given.videoStart) {
            requireTimecodeAt("--video-start", *given.videoStart, *given.rate, dropFrame);
        }
    }
    return given;
}

// Where each video's markers go: beside it without -o, into -o when it is a folder, else -o
// itself for a single video, in the format -o's name or --format asks for.
std::vector<ExportJob> jobsWithOutputs(const ExportOptions& options, const GivenValues& given) {
    const bool batch = options.files.size() > 1;
    std::error_code error;
    // The error argument keeps is_directory from throwing; a path that cannot be examined counts
    // as no folder. "-" is ruled out first, so it means standard output even where a folder has
    // that name.
    const bool intoFolder =
        options.output && *options.output != "-" && fs::is_directory(*options.output, error);
    // For a single video a path that does not exist is fine, since it is the file about to be
    // created.
    if (options.output && !intoFolder && batch) {
        const char* what = *options.output == "-" ? " is standard output, which takes one file"
                           : fs::exists(*options.output, error) ? " is not a folder"
                                                                : " does not exist";
        throw UsageError("-o: " + *options.output + what +
                         "; with several videos, -o names the folder for their marker files.");
    }
    // Only a named file has an ending that can choose the format. For a folder, standard output or
    // no -o, --format decides, else mid.
    const bool namedFile = options.output && !intoFolder && *options.output != "-";
    const interchange::MarkerFormat format =
        namedFile ? formatForOutput(*options.output, given.format)
                  : given.format.value_or(interchange::MarkerFormat::mid);
    std::vector<ExportJob> jobs;
    for (const std::string& video : options.files) {
        const fs::path name = interchange::proposedFileName(format, fs::path(video));
        // A bare file name has an empty parent path, so its marker file lands in the current
        // folder.
        fs::path output = !options.output ? fs::path(video).parent_path() / name
                          : intoFolder    ? fs::path(*options.output) / name
                                          : fs::path(*options.output);
        // The request starts with its own defaults, which settleRequest falls back on where
        // neither the options nor the file give a value.
        ExportJob job{video, OutputTarget(output), format, {}, std::nullopt, std::nullopt};
        try {
            // Checked now although the write comes after the scan, so that an unusable path does
            // not cost a scan.
            job.output.check();
        } catch (const Error& e) {
            // A path the user gave is the command line's fault; beside a video, that video's.
            if (options.output) {
                throw UsageError("-o: " + e.description());
            }
            job.failure = e.description();
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Gives two spellings of one file the same key. weakly_canonical resolves links and dots in the
// part of the path that exists and accepts a missing rest, as marker files are often not there
// yet. If it fails, the path is only made absolute and tidied as text.
fs::path comparableOutputPath(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal() : canonical;
}

// A marker file written over a video, or two videos writing one marker file, would destroy work
// that cannot be had back, so the batch does not start.
void refuseOverwrites(const ExportOptions& options, const std::vector<ExportJob>& jobs) {
    const std::string option = options.output ? "-o: " : "VIDEO: ";
    const std::vector<fs::path> videos(options.files.begin(), options.files.end());
    // The pointers lead into jobs, which must not grow or move while the map is in use.
    std::map<fs::path, const ExportJob*> written;
    for (const ExportJob& job : jobs) {
        if (job.output.isStandardOutput()) {
            continue;
        }
        // Compared with every video of the batch and not just the job's own, since one video's
        // marker file could replace another video.
        if (auto video = midi::videoReplacedBy(job.output.path(), videos)) {
            throw UsageError(option + job.output.name() + " is the video " + video->string() +
                             "; give another name for the marker file.");
        }
        // emplace leaves an existing entry alone, so when nothing was added, entry holds the
        // earlier job for the message. The same video listed twice ends here too.
        auto [entry, added] = written.emplace(comparableOutputPath(job.output.path()), &job);
        if (!added) {
            throw UsageError("VIDEO: " + entry->second->video + " and " + job.video +
                             " would both write " + job.output.name() +
                             "; export them in separate runs.");
        }
    }
}

// Where the rate and the counting came from when the options left them open, for messages; empty
// when the user gave them.
struct Origins {
    std::string rate;
    std::string rateAndCounting;
};

Origins originsOf(const GivenValues& given, const probe::VideoProbeResult& probed,
                  const midi::MarkerExportRequest& request, const std::string& video) {
    enum class Source { given, file, fallback };
    // This order repeats the one settleRequest picks the rate by; the two must change together or
    // messages name the wrong source.
    const Source rate = given.rate          ? Source::given
                        : probed.nominalFPS ? Source::file
                                            : Source::fallback;
    // A rate that counts one way only is classed as given, as there is no choice of counting to
    // explain.
    const Source counting =
        request.userPrefersDropFrame || !timecode::isDropFrameCapable(request.nominalFPS)
            ? Source::given
        : request.detectedIsDropFrame ? Source::file
                                      : Source::fallback;
    Origins origins;
    if (rate == Source::file) {
        origins.rate = "read from " + video;
    } else if (rate == Source::fallback) {
        origins.rate = "the default rate, as " + video + " gives none";
    }
    // When one file supplied both, naming it once is enough.
    if (counting == Source::given || (rate == Source::file && counting == Source::file)) {
        origins.rateAndCounting = origins.rate;
        return origins;
    }
    std::string countingText =
        counting == Source::file ? "the counting read from " + video : "drop-frame by default";
    origins.rateAndCounting =
        origins.rate.empty() ? countingText : origins.rate + ", " + countingText;
    return origins;
}

// Reads the rate, counting and start timecode of the video, as after Select Video, where the
// options leave them open, and checks the timecodes at what it found.
void settleRequest(const ExportOptions& options, const GivenValues& given, ExportJob& job) {
    probe::VideoProbeResult probed = probe::probeVideo(job.video);
    // Stored and not thrown, so that the other videos of the batch go on.
    if (probed.errorMessage) {
        job.failure = *probed.errorMessage;
        return;
    }
    midi::MarkerExportRequest& request = job.request;
    request.markerNames = given.markerNames;
    // The user's rate comes first, then the file's, then the request's default.
    request.nominalFPS = given.rate.value_or(probed.nominalFPS.value_or(request.nominalFPS));
    request.markerFramesPerSecond = probed.markerFramesPerSecond;
    job.videoFramesPerSecond = probed.videoFramesPerSecond;
    request.userPrefersDropFrame = options.dropFrame.choice();
    request.detectedIsDropFrame = probed.detectedIsDropFrame;
    // originsOf reads the rate and both counting fields of the request, so it must follow the
    // assignments above.
    const Origins origins = originsOf(given, probed, request, job.video);
    // A flag holds for the whole batch, so --df with one 25 fps file among the videos ends the
    // command here, before the first scan.
    options.dropFrame.requireCountingAt(request.nominalFPS, origins.rate);
    const bool dropFrame = timecode::effectiveDropFrame(
        request.nominalFPS, request.userPrefersDropFrame, request.detectedIsDropFrame);
    const std::string& origin = origins.rateAndCounting;

    request.sessionStartDigits = given.sessionStart;
    // Checked for each video, because the highest frame number and the counting depend on the rate
    // settled for that file.
    requireTimecodeAt("--session-start", request.sessionStartDigits, request.nominalFPS, dropFrame,
                      origin);
    if (given.videoStart) {
        request.videoStartDigits = *given.videoStart;
        requireTimecodeAt("--video-start", request.videoStartDigits, request.nominalFPS, dropFrame,
                          origin);
        // A given start makes the file's own timecode irrelevant, so a bad one there cannot fail
        // the video.
        return;
    }
    request.videoStartDigits = probed.startTimecodeDigits.value_or(request.videoStartDigits);
    // This start was not typed by the user, so its problem is taken as text and fails this video
    // alone.
    if (auto problem =
            timecodeProblem(request.videoStartDigits, request.nominalFPS, dropFrame, origin)) {
        job.failure = "Video Start from the file's timecode track: " + *problem +
                      ". Give --video-start to choose it.";
    }
}

// The job's file. The contact sheet decodes frames around every cut, which takes a while on a
// long film, so Ctrl-C stops it too (CancellationError).
midi::MarkerFile writtenMarkers(const ExportJob& job, const interchange::MarkerVideo& video) {
    if (job.format != interchange::MarkerFormat::html) {
        return interchange::exportMarkers(job.format, job.request, video);
    }
    // Declared before the watcher, which uses it by reference and is destroyed, and so joined,
    // first.
    std::stop_source interrupt;
    // A signal handler cannot request a stop, so a watcher looks at the flag.
    std::jthread watcher([&interrupt](std::stop_token done) {
        // The loop ends on Ctrl-C or when the jthread's destructor asks it to stop. In the second
        // case the export has already returned, so the stop requested below reaches nobody.
        while (!done.stop_requested() && !InterruptGuard::interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        interrupt.request_stop();
    });
    return interchange::exportMarkers(job.format, job.request, video, interrupt.get_token());
}

// Failed and interrupted are kept apart because a failure lets the batch continue, while an
// interruption ends it.
enum class JobResult { written, failed, interrupted };

// Turns the exceptions of one video into a result, so that a failure does not reach the loop in
// runExport. Cancellation is caught ahead of the general handler, or a stop would be printed and
// counted as a failure.
JobResult exportOne(ExportJob& job, const std::string& label, bool batch) {
    const std::string prefix = batch ? job.video + ": " : std::string();
    try {
        // Thrown so that an early failure is reported by the same handler, with the same prefix,
        // as one met during the scan.
        if (job.failure) {
            throw Error("Export", -1, *job.failure);
        }
        ScanOutcome outcome = runScan(job.video, label);
        if (outcome.interrupted) {
            return JobResult::interrupted;
        }
        if (outcome.markers.empty()) {
            // In a batch the line starts with the file's name; alone, the file is the one given.
            throw Error("Export", -1, "No cuts found, so there are no markers to export.");
        }
        for (const auto& marker : outcome.markers) {
            // A time that is not numeric has no seconds to give, so the marker then carries its
            // frame index without a time.
            job.request.markers.push_back({marker.frameIndex,
                                           marker.time.isNumeric()
                                               ? std::optional<double>(marker.time.seconds())
                                               : std::nullopt,
                                           marker.confidence});
        }
        interchange::MarkerVideo video{job.video, {}};
        // Filled in the same order as the request's markers, so equal positions mean the same cut.
        for (const auto& marker : outcome.markers) {
            video.markerTimes.push_back(marker.time);
        }
        // The whole file is built in memory before the output is touched, so a contact sheet
        // stopped half way writes nothing.
        writeMarkerFile(job.output, writtenMarkers(job, video), job.request,
                        job.videoFramesPerSecond);
        return JobResult::written;
    } catch (const CancellationError&) {
        return JobResult::interrupted; // Ctrl-C, also while a FIFO waited for its reader
    } catch (const std::exception& e) {
        std::cerr << prefix << e.what() << '\n';
        return JobResult::failed;
    }
}

std::string stoppedMessage(std::size_t written) {
    return written == 0   ? "Stopped by Ctrl-C."
           : written == 1 ? "Stopped by Ctrl-C; the marker file written is kept."
                          : "Stopped by Ctrl-C; the " + std::to_string(written) +
                                " marker files written are kept.";
}

// Returns 0 when every video was written, 1 when at least one failed and kInterrupted after
// Ctrl-C. A UsageError is not caught here and goes to the caller.
int runExport(const ExportOptions& options) {
    if (options.log) {
        // Diagnostics go to stderr because standard output may carry the marker file itself.
        setLogSink(stderrLogSink());
    }
    // Made before the checks and kept until the return, so that Ctrl-C during probing is noticed
    // as well. Its constructor clears the flag.
    InterruptGuard guard;
    // Every argument is read and every file probed before the first scan, so that a typing
    // error costs no scan and a batch never stops half way for one.
    const GivenValues given = readGivenValues(options);
    std::vector<ExportJob> jobs = jobsWithOutputs(options, given);
    // Needs the outputs of all jobs, as it compares them with each other.
    refuseOverwrites(options, jobs);
    for (ExportJob& job : jobs) {
        if (InterruptGuard::interrupted()) {
            std::cerr << stoppedMessage(0) << '\n';
            return kInterrupted;
        }
        // A job whose output was already refused keeps that first reason.
        if (!job.failure) {
            settleRequest(options, given, job);
        }
    }

    const bool batch = jobs.size() > 1;
    std::size_t written = 0;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string label = batch ? progressLabel(i, jobs.size(), jobs[i].video) : "";
        // The flag is looked at before each job, so a Ctrl-C that arrives between two videos does
        // not start another scan.
        const JobResult result = InterruptGuard::interrupted() ? JobResult::interrupted
                                                               : exportOne(jobs[i], label, batch);
        if (result == JobResult::interrupted) {
            std::cerr << stoppedMessage(written) << '\n';
            return kInterrupted;
        }
        if (result == JobResult::written) {
            ++written;
        } else {
            ++failed;
        }
    }
    if (batch) {
        // With three videos of which one failed this prints "Exported 2 of 3 videos; 1 failed."
        std::cerr << "Exported " << written << " of " << jobs.size() << " videos"
                  << (failed == 0 ? std::string() : "; " + std::to_string(failed) + " failed")
                  << ".\n";
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

void addExportCommand(CLI::App& app, CommandRunner& run) {
    // Shared with the callback and the runner, because the parser writes into it and runExport
    // reads it after this function has returned.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export",
        "Scan videos and write their cuts as MIDI marker files, as Export MIDI does, or as "
        "the other files of --format");
    // Being required, this leaves at least one video, so the job list is not empty.
    command->add_option("VIDEO", options->files, "The video files")->required();
    command->add_option(
        "-o,--output", options->output,
        "Where to write: a folder for <name>_Markers.mid (.edl, .txt, .csv, .html as "
        "--format asks), a file (one video), or "
        "- for standard output (one video); default beside each video");
    command->add_option("--fps", options->fps,
                        "Frame rate: 23.976 24 25 29.97 30 50 59.94 60 (default: the file's, "
                        "else 29.97)");
    options->dropFrame.addTo(*command);
    command->add_option("--session-start", options->sessionStart,
                        "Session Start timecode, digits HHMMSSFF or HH:MM:SS:FF (default "
                        "00000000)");
    command->add_option("--video-start", options->videoStart,
                        "Video Start timecode, digits HHMMSSFF or HH:MM:SS:FF (default: the start "
                        "of the file's timecode track, else 01000000)");
    addFormatOption(*command, options->format);
    addMarkerNamesOption(*command, options->markerNames);
    command->add_flag("--log", options->log, "Write the scan's diagnostic lines to stderr");
    command->footer("Every option and output is checked before the first scan. A video that fails "
                    "is reported on its own line and the others are exported (exit status 1). "
                    "Ctrl-C stops the batch (exit status 130) and keeps the files written.");
    // The callback only stores the work in run, which is held by reference and must still exist
    // when parsing ends. The export starts when run is called.
    command->callback([options, &run] { run = [options] { return runExport(*options); }; });
}

} // namespace tallvex::cli
