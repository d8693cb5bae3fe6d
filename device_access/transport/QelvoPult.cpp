/*
 * Takes each frame and returns 0 without sending it anywhere.
 */
#include "QelvoPult.h"

int32_t CQelvoPult::SendFrame(CPult&, CPack&) { return 0; }
