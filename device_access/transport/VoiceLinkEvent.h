#pragma once
#include "Event.h"

#include <atomic>

// The one manual-reset event that is signalled while no voice link holds the senders back
// (the page class exposes it as CPage::s_hOffGGS). It is created signalled on first use and
// never destroyed, so a thread may wait on it until the program ends.
Event& VoiceLinkEvent();

// Set by the transport's disconnect, cleared by its connect: while set, no page holds back for a
// voice link, whatever the mark of its slot says.
std::atomic<bool>& VoiceLinkHoldsReleased();
