#pragma once

#include <string>

namespace tallvex::interchange {

// The number with `decimals` digits after a point, whatever the process's locale: files written
// from the window must not get decimal commas.
std::string fixedText(double value, int decimals);

} // namespace tallvex::interchange
