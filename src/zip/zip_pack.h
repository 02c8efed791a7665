#pragma once

#include "zip/zip_job.h"

namespace obnovnik {

// Adds the selected files to the archive, replacing members of the same name (letter case
// aside) and keeping the others. The old archive stays whole when packing fails. Throws EZip.
void Pack(const ZipJob& job);

} // namespace obnovnik
