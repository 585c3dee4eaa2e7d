/*
 * Builds the fixed logging options that assemble_facilities passes to the log facility while the
 * application is being put together.
 */
#include "log_setup.h"

namespace halvoran {

platform::log::LogOptions log_options() {
  using namespace platform::log;
  return LogOptions{
      .targets = {Target{TargetKind::Stdout, ""}, Target{TargetKind::LogDir, "halvoran-desktop"}},
      .level = Level::Info,
      .max_file_size = 5'000'000,
      .rotation = Rotation::KeepOne,
  };
}

}  // namespace halvoran
