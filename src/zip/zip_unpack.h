#pragma once

#include "zip/zip_job.h"

namespace obnovnik {

// Reads the selected members through and checks them. Throws EZip.
void Test(const ZipJob& job);

// Unpacks the selected members into the destination folder, each through a temporary file
// that is renamed when complete. Nothing is written for a member whose name would leave the
// folder, or that is a link; untrusted archives may not expand a member over 1000 times.
// Throws EZip.
void Unpack(const ZipJob& job);

} // namespace obnovnik
