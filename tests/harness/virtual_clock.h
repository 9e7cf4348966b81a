// The clock of the tests. Its time stands still while any of the test's threads has work to do, and
// jumps to the next deadline when all of them wait. So a 300-second wait takes no real time, and
// after sleepFor(150ms) everything that was due within 150 ms has happened.
//
// The test's threads are its main thread and those made by startWorker(). While one of them blocks
// out of the clock's sight, as in a network transfer, time moves on at the real rate.
#pragma once

#include "support/clock.h"

namespace nvk::test {

void setWallClock(WallTime time);

/// Waits until all threads made by startWorker() have ended; false when they do not within `limit`.
[[nodiscard]] bool awaitWorkers(Millis limit = 20min);

/// Lets `good` more threads be created and then refuses `count`, as a system out of resources does.
void failThreadCreation(int count = 1, int good = 0);

}  // namespace nvk::test
