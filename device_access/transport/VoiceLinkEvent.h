#pragma once
#include "Event.h"

// The one manual-reset event that is signalled while no voice link holds the senders back
// (the page class exposes it as CPage::s_hOffGGS). It is created signalled on first use and
// never destroyed, so a thread may wait on it until the program ends.
Event& VoiceLinkEvent();
