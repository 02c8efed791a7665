#pragma once

#include "fixtures/sqlserver_fixture.h"

#include <gtest/gtest.h>

namespace obnovnik {

// The stand-in of these tests: a crash or a sanitizer report inside it shows as an unclean exit
// when the test ends, and fails the test.
class CheckedStandin : public SqlServerFixture {
public:
    using SqlServerFixture::SqlServerFixture;
    ~CheckedStandin() {
        if (Pid() > 0) {
            const int status = Stop();
            if (status != 0) {
                ADD_FAILURE() << "the stand-in ended with status " << status;
            }
        }
    }
    CheckedStandin(const CheckedStandin&) = delete;
    CheckedStandin& operator=(const CheckedStandin&) = delete;
};

} // namespace obnovnik
