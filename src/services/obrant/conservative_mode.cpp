/*
 * Process-wide conservative-mode flag, starting FALSE; atomic, so any thread may read or set it.
 */
#include "services/obrant/conservative_mode.h"

std::atomic<BOOL> ConservativeFlag{FALSE};

BOOL IsConservativeMode() { return ConservativeFlag.load(); }

void SetConservativeFlag() { ConservativeFlag.store(TRUE); }
