// OverlayColorMap: assigns colour slots to colours through a coarse colour
// cube of 512 positions, three bits per channel. The process-wide map is
// built at load with no reserved slot and the three preset colours; nothing
// in this system changes it afterwards.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

constexpr int kOverlaySlots = 512;
constexpr int kOverlayCubePositions = 512;

// The cube position of a COLORREF (red in the low byte): the top three bits
// of red, green and blue, red lowest.
ULONG OverlayCubePosition(COLORREF colour);

struct OverlayCell {
  uint32_t count;
  uint8_t slot;
};

class OverlayColorMap {
 public:
  // Every slot red (0x000000FF) but slot 0, every cell zero. A reservedSlot
  // from 0 to 511 is reserved and black, with one slot in use and sizeArgument
  // kept; a negative one, or one past the slots (refused), reserves nothing
  // and leaves the header zero. A sizeArgument below 4 then adds the presets
  // red, yellow and 0x00AF8B44 in slots 1 to 3 with their cells.
  OverlayColorMap(int reservedSlot, int sizeArgument);

  uint32_t hasReservedSlot;
  uint32_t slotCount;
  uint32_t sizeArgument;
  uint32_t presetsAdded;
  uint32_t reservedSlot;
  COLORREF slots[kOverlaySlots];
  OverlayCell cells[kOverlayCubePositions];

 private:
  void AddPreset(int slot, COLORREF colour);
};

// Start-up and teardown of the process-wide map (built with (-1, 0)); NULL
// outside them.
void CreateOverlayColorMap();
void DestroyOverlayColorMap();
const OverlayColorMap* TheOverlayColorMap();
