#pragma once

namespace obnovnik::fuzz {

// The network clients wait in the Qt event loop: one application for the whole fuzz run.
void EnsureQtApplication();

} // namespace obnovnik::fuzz
