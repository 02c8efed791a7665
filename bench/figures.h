#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace obnovnik::bench {

// One figure as `name: value`.
inline void PrintFigure(const std::string& name, double value) {
    std::printf("%s: %.3f\n", name.c_str(), value);
}

// The size of the files in a folder and its subfolders.
inline double FolderMiB(const std::filesystem::path& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return static_cast<double>(bytes) / (1 << 20);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The ratios of the pairs (ours over the reference): their spread, then their median last.
inline void PrintRatios(const std::string& name, const std::vector<double>& ratios) {
    std::printf("ratio %s min: %.3f\n", name.c_str(),
                *std::min_element(ratios.begin(), ratios.end()));
    std::printf("ratio %s max: %.3f\n", name.c_str(),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("ratio %s: %.3f\n", name.c_str(), Median(ratios));
}

} // namespace obnovnik::bench
