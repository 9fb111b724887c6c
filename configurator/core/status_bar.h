// The status bar's two parts: the editor's messages on the left, the
// running service's state on the right. The parts share the bar and never
// cover each other, at any width of the window; each shows its text by
// FitText, whole in its tip when cut off.
#pragma once

namespace ostrel::configurator {

struct StatusParts {
  int message = 0;
  int state = 0;
  friend bool operator==(const StatusParts&, const StatusParts&) = default;
};

// How a bar of width is shared by texts that need message_needs and
// state_needs (in the same pixels): both whole when they fit, the message
// part taking what is left; otherwise a part that needs at most half the bar
// keeps what it needs and the other gets the rest, and two long texts get
// half each.
StatusParts SplitStatusBar(int width, int message_needs, int state_needs);

}  // namespace ostrel::configurator
