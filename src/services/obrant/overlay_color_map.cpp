/*
 * Builds the overlay colour map. Every slot starts as the unassigned colour, an in-range reserved
 * slot is made black, and a small size argument seeds three preset colours, each into its slot and
 * into the cube cell its colour falls in. The process-wide map lives in an optional and is built
 * with (-1, 0), so it reserves nothing and takes the presets.
 */
#include "services/obrant/overlay_color_map.h"

#include <cstring>
#include <optional>

namespace {

constexpr COLORREF kUnassignedSlot = 0x000000FF;  // pure red
constexpr COLORREF kReservedSlotColour = 0x00000000;
// A map sized below this gets the preset colours.
constexpr int kPresetSizeLimit = 4;
constexpr int kPresetCount = 3;
constexpr COLORREF kPresets[kPresetCount] = {0x000000FF, 0x0000FFFF, 0x00AF8B44};

std::optional<OverlayColorMap> g_overlayColorMap;

}  // namespace

ULONG OverlayCubePosition(COLORREF colour) {
  const ULONG red = colour & 0xFF;
  const ULONG green = (colour >> 8) & 0xFF;
  const ULONG blue = (colour >> 16) & 0xFF;
  // For example, 0x00AF8B44 has red 0x44, green 0x8B and blue 0xAF. Their top bits are 2, 4 and 5,
  // which give 2 + 4*8 + 5*64 = 354.
  return (red >> 5) | (green >> 5) << 3 | (blue >> 5) << 6;
}

OverlayColorMap::OverlayColorMap(int reserved, int size)
    : hasReservedSlot(0), slotCount(0), sizeArgument(0), presetsAdded(0), reservedSlot(0) {
  std::memset(slots, 0, sizeof slots);
  std::memset(cells, 0, sizeof cells);
  // Slot 0 keeps the zero of the memset, which is black.
  for (int i = 1; i < kOverlaySlots; ++i) slots[i] = kUnassignedSlot;
  // A slot past the table would be written outside the map.
  if (reserved >= 0 && reserved < kOverlaySlots) {
    hasReservedSlot = 1;
    slotCount = 1;
    reservedSlot = uint32_t(reserved);
    sizeArgument = uint32_t(size);
    slots[reserved] = kReservedSlotColour;
  }
  if (size < kPresetSizeLimit) {
    slotCount = 1 + kPresetCount;
    presetsAdded = 1;
    for (int i = 0; i < kPresetCount; ++i) AddPreset(1 + i, kPresets[i]);
  }
}

void OverlayColorMap::AddPreset(int slot, COLORREF colour) {
  slots[slot] = colour;
  OverlayCell& cell = cells[OverlayCubePosition(colour)];
  cell.count = 1;
  cell.slot = uint8_t(slot);
}

void CreateOverlayColorMap() { g_overlayColorMap.emplace(-1, 0); }
void DestroyOverlayColorMap() { g_overlayColorMap.reset(); }
const OverlayColorMap* TheOverlayColorMap() { return g_overlayColorMap ? &*g_overlayColorMap : nullptr; }
