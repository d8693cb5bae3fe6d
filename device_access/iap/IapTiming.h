#pragma once

// Waits, attempts and pauses of the IAP exchanges, with the devices' real values.
// The page worker takes one of these; tests hand it a scaled-down copy.
struct IapTiming {
    int nProbeWaitMs = 3000;            // per probe attempt (lift units and node devices)
    int nProbeAttempts = 5;
    int nRequestWaitMs = 30000;         // per attempt of an IAP request or fragment
    int nRequestAttempts = 5;
    int nPagesReadyWaitMs = 30000;      // node devices: pages initialised after the module parameters
    int nEraseSettleMs = 2000;          // lift units: after the erase request
    int nLoadStateSettleMs = 2000;      // lift units: after the page-state request of a load
    int nRefreshStateSettleMs = 1000;   // lift units: after the page-state request of a page-table refresh
    int nActivateBootSettleMs = 5000;   // after activating page 0, the boot loader
    int nActivatePageSettleMs = 3000;   // after activating pages 1 to 8
    int nVoiceLinkHoldMs = 600000;      // the longest voice link a page waits out; its end counts as lost after it
};
