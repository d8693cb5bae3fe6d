/*
 * Hands out one process-wide signal, made on the first call and never freed.
 */
#include "WorkerWake.h"

ChangeSignal& WorkerWake()
{
    static ChangeSignal* const s = new ChangeSignal;
    return *s;
}
