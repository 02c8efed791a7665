/*
 * Writes `mib` blocks of 1 MiB to `path`, each either random 64-bit words or a run of words drawn
 * from a short list, with the kind chosen per block by `rng`, so a given seed always yields the
 * same file.
 */
#include "mixed_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace obnovnik::bench {

void WriteMixedFile(const std::filesystem::path& path, size_t mib, std::mt19937_64& rng,
                    size_t textOneIn) {
    static const char* const words[] = {"Napaka ", "datoteke ", "Vantor ", "artikel ",
                                        "zaloga ", "OK ",       "\r\n",    "0.00 "};
    constexpr size_t kMiB = 1 << 20;
    std::ofstream out(path, std::ios::binary);
    std::string block(kMiB, '\0');
    for (size_t i = 0; i < mib; ++i) {
        // A block is text when the draw is the last residue: one block in `textOneIn` on average,
        // every block when it is 1; `textOneIn` must not be 0.
        if (rng() % textOneIn != textOneIn - 1) {
            for (size_t at = 0; at + 8 <= block.size(); at += 8) {
                const uint64_t word = rng();
                std::copy_n(reinterpret_cast<const char*>(&word), 8, &block[at]);
            }
        } else {
            for (size_t at = 0; at < block.size();) {
                // A word that runs past the block's end is cut there, so a text block can end
                // mid-word.
                for (const char* c = words[rng() % std::size(words)];
                     *c != '\0' && at < block.size(); ++c) {
                    block[at++] = *c;
                }
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace obnovnik::bench
