/*
 * Holds a process-wide event, allocated on first call and never freed, and a shared release flag.
 */
#include "VoiceLinkEvent.h"

Event& VoiceLinkEvent()
{
    static Event* const e = new Event(Event::Kind::ManualReset, true);
    return *e;
}

std::atomic<bool>& VoiceLinkHoldsReleased()
{
    static std::atomic<bool> released{false};
    return released;
}
