#pragma once

namespace test
{
    /** How long any wait of the tests lasts at most: long past anything a busy machine takes, so
        that reaching it means what was waited for will not come. The tests' one time-out: a wait
        names no time of its own. */
    inline constexpr int patienceMs = 120000;
}
