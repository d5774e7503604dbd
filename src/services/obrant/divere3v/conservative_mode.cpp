/*
 * Holds the process-wide conservative flag, read and set atomically.
 */
#include "services/obrant/divere3v/conservative_mode.h"

std::atomic<BOOL> ConservativeFlag{FALSE};

BOOL IsConservativeMode() { return ConservativeFlag.load(); }

void SetConservativeFlag() { ConservativeFlag.store(TRUE); }
