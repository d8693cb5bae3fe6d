#include "VoiceLinkEvent.h"

Event& VoiceLinkEvent()
{
    static Event* const e = new Event(Event::Kind::ManualReset, true);
    return *e;
}
