/*
 * Makes boundaries of eight digits from 0 to 8, using a per-thread Mersenne Twister seeded once
 * from random_device.
 */
#include "mail/msboundary.h"

#include <random>

namespace obnovnik {

std::string NewBoundary() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 8);
    std::string boundary;
    for (int i = 0; i < 8; ++i) {
        boundary += static_cast<char>('0' + digit(generator));
    }
    return boundary;
}

} // namespace obnovnik
