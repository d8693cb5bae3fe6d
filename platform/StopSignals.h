#pragma once

// SIGTERM and SIGINT as a request to end the program. The handler only records the signal and
// makes a descriptor readable; the program acts on it in its event loop, and code that must not
// start a long wait once the program is ending asks Received().
class StopSignals {
public:
    // Installs the handlers (once). SIGINT is left alone when the process ignores it, as a
    // shell's background job does. False when the descriptor cannot be made.
    static bool Install();
    // Readable after each signal until Drain(); -1 before Install.
    static int WakeFd();
    static void Drain();
    // The number of the first signal received, or 0.
    static int Received();
};
