/*
 * Derives each rack button's state from the view model on every call and stores nothing itself.
 * The main buttons use one condition for both values of the state, while for the rate, DF and NDF
 * buttons the second value marks the current choice.
 */
#include "ui/RackButtonRules.h"

#include "controller/EditDetectorViewModel.h"
#include "timecode/TimecodeModel.h"
#include "ui/RackLayout.h"

#include <cmath>

namespace tallvex::ui {

bool RackButtonRules::rateMatches(float buttonRate, float nominalFPS) {
    // The tolerance absorbs rounding yet keeps neighbouring rates apart: 23.976 and 24000/1001
    // differ by about 0.00002 and match, 23.976 and 24 differ by 0.024 and do not.
    return std::abs(static_cast<double>(nominalFPS) - static_cast<double>(buttonRate)) < 0.002;
}

RackButtonRules::State RackButtonRules::stateOf(RackButtonID id,
                                                const controller::EditDetectorViewModel& vm) {
    const bool idle = !vm.isProcessing();
    const bool timecodesValid = vm.isSessionTCValid() && vm.isVideoTCValid();
    const bool dfCapable = timecode::isDropFrameCapable(vm.nominalFPS());
    switch (id) {
    case RackButtonID::selectVideo:
        return {idle, idle};
    case RackButtonID::startScan: {
        const bool enabled = vm.selectedURL().has_value() && idle && timecodesValid;
        return {enabled, enabled};
    }
    case RackButtonID::acancel:
        return {!idle, !idle};
    case RackButtonID::exportMIDI: {
        const bool enabled = !vm.markers().empty() && timecodesValid && idle;
        return {enabled, enabled};
    }
    case RackButtonID::DF:
        // At a drop-frame capable rate exactly one of DF and NDF is the current choice; at other
        // rates both are disabled and neither is.
        return {dfCapable && idle, dfCapable && vm.effectiveDropFrame(vm.nominalFPS())};
    case RackButtonID::NDF:
        return {dfCapable && idle, dfCapable && !vm.effectiveDropFrame(vm.nominalFPS())};
    default:
        break;
    }
    const auto rate = rack::buttonRate(id);
    return {idle, rate.has_value() && rateMatches(*rate, vm.nominalFPS())};
}

} // namespace tallvex::ui
