// A window's place for the window-state record: the pixel units it is read and set in, the size
// and position that the record wants for it, and KeptPlace, which tells the sizes and positions
// the user made from those that the program gave the window itself (a fit to a monitor, the
// minimum size), so that only the user's are recorded.
#pragma once

#include <vector>

#include "platform/core/window.h"

namespace platform {

// A window reads and sets its sizes and positions in physical pixels: its logical ones times its
// scale (a scale of 0 or less counts as 1).
LogicalSize logical_size(PhysicalSize size, double scale);
LogicalPosition logical_position(PhysicalPosition position, double scale);
PhysicalSize physical_size(LogicalSize size, double scale);
PhysicalPosition physical_position(LogicalPosition position, double scale);

// A size and position that a window is to have: a record's, in the physical pixels of whichever
// monitor it goes to, or the size the window was made with, in logical pixels.
struct WantedPlace {
  PhysicalSize size;
  PhysicalPosition position;
  bool physical = true;
};

// What the record keeps of one window's size and position. While the window shows a size (or
// position) that the program gave it, the wanted one stays: the user has not changed it. A size
// or position the program did not give was made by the user (or the window manager) and becomes
// the wanted one, in the physical pixels the window has it in; from then on the program's
// earlier ones count no more. Sizes are compared in logical pixels, so a window that goes to a
// monitor of another scale is not taken as resized.
class KeptPlace {
 public:
  KeptPlace() = default;  // nothing wanted yet: the first size and position followed become it
  explicit KeptPlace(WantedPlace wanted) : wanted_(wanted) {}

  const WantedPlace& wanted() const { return wanted_; }

  // The program has shown the window at this size or position.
  void give(LogicalSize size);
  void give(LogicalPosition position);

  // What the window shows now, in its physical pixels at `scale`; no position where the window
  // cannot know it (the wanted one stays).
  void follow(PhysicalSize size, const PhysicalPosition* position, double scale);

  // The size to record, in physical pixels at `scale`, the window's.
  PhysicalSize size(double scale) const;
  PhysicalPosition position() const { return wanted_.position; }

 private:
  WantedPlace wanted_;
  std::vector<LogicalSize> given_sizes_;
  std::vector<LogicalPosition> given_positions_;
};

}  // namespace platform
