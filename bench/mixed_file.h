#pragma once

#include <cstddef>
#include <filesystem>
#include <random>

namespace obnovnik::bench {

// A program file as the suite ships them: runs of text (tables, messages) between runs of
// bytes that do not compress (packed resources), `mib` blocks of 1 MiB, one in `textOneIn`
// of them text on average.
void WriteMixedFile(const std::filesystem::path& path, size_t mib, std::mt19937_64& rng,
                    size_t textOneIn = 2);

} // namespace obnovnik::bench
