/*
 * Turns counts of lost video frames into a verdict: nothing to say, a warning for the user, or a
 * failure. Frames are lost in two ways: some never reach the sample table, others are in it but do
 * not decode. indexLossOf() takes the first kind from the track, and judge() combines it with the
 * coverage of the decoding pass. judgeCutShort() needs no pass, as it weighs only where the data
 * stops against the declared length. In both judgements a share above kMostMissingShare makes the
 * failure.
 */
#include "scan/ScanCoverage.h"

#include "core/NumberFormat.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cstdio>

namespace tallvex::scan {

namespace {

// A share of 0.0004 is 0.04 percent, which is raised to "0.1%".
std::string percent(double share) {
    char text[32];
    const double value = std::max(share * 100.0, 0.1); // never "0.0%" for frames that are gone
    std::snprintf(text, sizeof text, "%.1f%%", value);
    return text;
}

} // namespace

CoverageVerdict ScanCoverage::judge(const std::filesystem::path& file,
                                    const analysis::PassCoverage& coverage,
                                    std::optional<double> firstMissingSeconds,
                                    const IndexLoss& loss) {
    CoverageVerdict verdict;
    // With no frame examined there is nothing to divide by, so missing frames count only when some
    // were examined.
    const bool undecoded = coverage.missing > 0 && coverage.examined > 0;
    if (!undecoded && loss.lostFrames <= 0) {
        if (coverage.damage) {
            // Only frames the pass does not examine were lost: the reader's account of where the
            // data stops is all there is to say.
            std::string account = coverage.damage->description();
            if (!account.empty() && account.back() == '.') {
                account.pop_back();
            }
            verdict.warning = account + "; cuts after that may be missing.";
        }
        return verdict;
    }
    const double undecodedShare = undecoded
                                      ? std::min(1.0, static_cast<double>(coverage.missing) /
                                                          static_cast<double>(coverage.examined))
                                      : 0.0;
    const double indexed = static_cast<double>(std::max<std::int64_t>(loss.indexedFrames, 0));
    const double lost = static_cast<double>(std::max<std::int64_t>(loss.lostFrames, 0));
    // The undecoded share speaks only for the indexed frames, so it is scaled to them before the
    // lost ones join: half undecoded, 80 indexed and 20 lost give (0.5 * 80 + 20) / 100 = 0.6. A
    // positive lost count also keeps the divisor above zero when nothing was indexed.
    const double share = lost > 0.0
                             ? std::min(1.0, (undecodedShare * indexed + lost) / (indexed + lost))
                             : undecodedShare;
    std::optional<double> first = firstMissingSeconds;
    // The earlier of the two losses is named; with neither time known, the message leaves the
    // place out.
    if (loss.firstLostSeconds && (!first || *loss.firstLostSeconds < *first)) {
        first = loss.firstLostSeconds;
    }
    const std::string where = first ? " (the first at " + secondsText(*first) + ")" : "";
    if (share > kMostMissingShare) {
        // The reader's own account says best what is wrong (data that stops early, with where).
        if (coverage.damage && lost == 0.0) {
            verdict.failure = *coverage.damage;
        } else {
            verdict.failure =
                media::makeMediaError(media::MediaErrorCode::damaged, file, "could not be scanned",
                                      percent(share) + " of its frames could not be " +
                                          (lost > 0.0 ? "read" : "decoded") + where +
                                          "; its video data is damaged or missing");
        }
        return verdict;
    }
    verdict.warning = "The file \"" + file.filename().string() +
                      "\" is damaged: " + percent(share) + " of its frames could not be read" +
                      where + "; cuts there may be missing.";
    return verdict;
}

IndexLoss ScanCoverage::indexLossOf(const media::Track& track) {
    IndexLoss loss;
    if (const auto lost = track.lostFrames()) {
        loss.lostFrames = lost->count;
        loss.indexedFrames = static_cast<std::int64_t>(track.sampleTable()->size());
        // A time that is not numeric stays unset, and judge() then has only the first missing
        // frame of the pass to name.
        if (lost->firstAt.isNumeric()) {
            loss.firstLostSeconds = lost->firstAt.seconds();
        }
    }
    return loss;
}

CoverageVerdict ScanCoverage::judgeCutShort(const std::filesystem::path& file,
                                            const media::Track::CutShort& cut) {
    CoverageVerdict verdict;
    const double ends = cut.dataEnds.seconds();
    const std::string name = "The file \"" + file.filename().string() + "\" is cut short: ";
    // Without a declared end there is no missing share to weigh, so this case can only warn.
    if (!cut.declaredEnd) {
        verdict.warning =
            name + "its video stops at " + secondsText(ends) + ", and what followed is missing.";
        return verdict;
    }
    const double length = cut.declaredEnd->seconds();
    const std::string stops =
        "its video stops at " + secondsText(ends) + " of " + secondsText(length);
    // Data that ends at 30 of 120 seconds gives (120 - 30) / 120 = 0.75 missing. A length of zero
    // never reaches the division and ends in the warning.
    if (length > 0.0 && (length - ends) / length > kMostMissingShare) {
        verdict.failure =
            media::makeMediaError(media::MediaErrorCode::damaged, file, "could not be scanned",
                                  "it is cut short: " + stops);
        return verdict;
    }
    verdict.warning = name + stops + "; cuts after that are missing.";
    return verdict;
}

} // namespace tallvex::scan
