#pragma once

#include "zip/zip_job.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace obnovnik {

// A file to pack and the name it gets in the archive.
struct PackFile {
    std::string path;
    std::string memberName;
    struct stat st;
};

// The regular files that FileSpec selects less those ExcludeSpec names, in a stable order,
// each member name once; never the archive itself. Throws EZip.
std::vector<PackFile> CollectFiles(const ZipJob& job, const struct stat* archive);

} // namespace obnovnik
