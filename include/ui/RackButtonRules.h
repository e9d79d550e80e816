#pragma once

#include "ui/RackButtonID.h"

namespace tallvex::controller {
class EditDetectorViewModel;
}

namespace tallvex::ui {

// When each rack button is enabled and when it is lit, from the controller's state alone.
class RackButtonRules {
public:
    struct State {
        bool enabled = false;
        bool lit = false;

        friend bool operator==(const State&, const State&) = default;
    };

    static State stateOf(RackButtonID id, const controller::EditDetectorViewModel& vm);

    // Whether the rate button's rate is the controller's rate (within 0.002).
    static bool rateMatches(float buttonRate, float nominalFPS);
};

} // namespace tallvex::ui
