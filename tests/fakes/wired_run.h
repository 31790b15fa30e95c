// The fake ports wired to a run's control and guarded display the way the
// window wires the real ones, so a test can start runs on them.
#pragma once

#include <utility>

#include "engine/installation_run.h"
#include "engine/run_control.h"
#include "tests/fakes/run_fakes.h"

namespace pravonell::testing {

struct WiredFakes {
  explicit WiredFakes(World world) : fake(std::move(world)) {
    fake.control = &control;
    fake.pump = &control;
    fake.guardedDisplay = &display;
  }
  WiredFakes(const WiredFakes&) = delete;
  WiredFakes& operator=(const WiredFakes&) = delete;

  RunPorts Ports() {
    return RunPorts{fake, fake, fake, fake, display, fake, control, fake, fake, fake, fake, fake, fake, fake, fake};
  }

  FakeRunPorts fake;  // first: the others are made on it
  RunControl control{fake};
  GuardedStatusDisplay display{fake, control};
};

}  // namespace pravonell::testing
