#pragma once
#include "ChangeSignal.h"

// What the run's worker sleeps on after a pass that started nothing: notified by whatever can
// let a pass start, collect or end something (a page command's end, a voice link's start or
// end, a change of the run state: program state, running flag, busy limit, check boxes,
// location source, a close or finish request). A wake-up that was not needed costs one pass.
// Made on first use and never destroyed, so a page thread may notify it until the program ends.
ChangeSignal& WorkerWake();
