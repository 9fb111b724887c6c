/*
 * Shares the bar's width between two texts so that the parts add up to it exactly.
 */
#include "status_bar.h"

#include <algorithm>

namespace ostrel::configurator {

StatusParts SplitStatusBar(int width, int message_needs, int state_needs) {
  width = std::max(width, 0);
  if (message_needs + state_needs <= width) return {width - state_needs, state_needs};
  const int half = width / 2;
  if (state_needs <= half) return {width - state_needs, state_needs};
  if (message_needs <= half) return {message_needs, width - message_needs};
  // An odd pixel goes to the message: 101 gives 51 and 50.
  return {width - half, half};
}

}  // namespace ostrel::configurator
