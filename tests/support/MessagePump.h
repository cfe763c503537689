#pragma once

namespace hoven::test
{
/** Delivers the message thread's pending messages (async updates, posted calls, timers) for about this
    long. The tests run on the message thread, and the instrument is built without modal loops. */
void pumpMessages (int milliseconds);
} // namespace hoven::test
