// The overlay colour map's cube positions, its two constructor forms, the
// process-wide map, and the other static objects built beside it.
#include "services/obrant/overlay_color_map.h"

#include <gtest/gtest.h>

#include "services/obrant/graphics/static_colours.h"
#include "services/obrant/static_critical_section.h"

namespace {

TEST(OverlayColorMap, CubePositions) {
  const struct {
    COLORREF colour;
    ULONG position;
  } cases[] = {{0x00AF8B44, 354}, {0x000000FF, 7},   {0x0000FFFF, 63},  {0x00FFFFFF, 511},
               {0x00000000, 0},   {0x001F1F1F, 0},   {0x00202020, 73},  {0xFF000000, 0}};
  // Rows expect a 0x20 step in every channel to move the position by 73, while 0x1F stays at 0.
  // The top byte is ignored (0xFF000000 gives 0), and full red, yellow and white give 7, 63 and
  // 511.
  for (const auto& c : cases) EXPECT_EQ(c.position, OverlayCubePosition(c.colour)) << std::hex << c.colour;
}

// Counts cells in use, meaning those with a nonzero count or slot.
int SetCells(const OverlayColorMap& map) {
  int set = 0;
  for (const OverlayCell& cell : map.cells) set += (cell.count != 0 || cell.slot != 0) ? 1 : 0;
  return set;
}

// The three preset colours take slots 1 to 3 and sit in cells 7, 63 and 354, the same positions
// OverlayCubePosition gives them. Slot 0 counts toward the four, and no other cell is touched.
void ExpectPresets(const OverlayColorMap& map) {
  EXPECT_EQ(4u, map.slotCount);
  EXPECT_EQ(1u, map.presetsAdded);
  EXPECT_EQ(0x000000FFu, map.slots[1]);
  EXPECT_EQ(0x0000FFFFu, map.slots[2]);
  EXPECT_EQ(0x00AF8B44u, map.slots[3]);
  const struct {
    int cell;
    BYTE slot;
  } cells[] = {{7, 1}, {63, 2}, {354, 3}};
  for (const auto& c : cells) {
    EXPECT_EQ(1u, map.cells[c.cell].count) << c.cell;
    EXPECT_EQ(c.slot, map.cells[c.cell].slot) << c.cell;
  }
  EXPECT_EQ(3, SetCells(map));
}

TEST(OverlayColorMap, WithoutReservedSlotAddsThePresets) {
  // A negative reserved slot means none, and the size 0 is below 4, so the presets are added.
  // Slots from 4 on keep the fill colour 0x000000FF.
  OverlayColorMap map(-1, 0);
  EXPECT_EQ(0u, map.hasReservedSlot);
  EXPECT_EQ(0u, map.sizeArgument);
  EXPECT_EQ(0u, map.reservedSlot);
  EXPECT_EQ(0x0u, map.slots[0]);
  ExpectPresets(map);
  for (int slot = 4; slot < kOverlaySlots; ++slot) ASSERT_EQ(0x000000FFu, map.slots[slot]) << slot;

  // With a size of 4 no presets are added, and without a reserved slot the size is not kept.
  OverlayColorMap large(-5, 4);  // no presets from a size of 4 on
  EXPECT_EQ(0u, large.slotCount);
  EXPECT_EQ(0u, large.presetsAdded);
  EXPECT_EQ(0u, large.sizeArgument);
  EXPECT_EQ(0x000000FFu, large.slots[2]);
  EXPECT_EQ(0, SetCells(large));
}

TEST(OverlayColorMap, ReservedSlot) {
  // The reserved slot is cleared to 0 and is the only counted slot. A size of 10 adds no presets,
  // and no cell is set.
  OverlayColorMap map(2, 10);
  EXPECT_EQ(1u, map.hasReservedSlot);
  EXPECT_EQ(1u, map.slotCount);
  EXPECT_EQ(10u, map.sizeArgument);
  EXPECT_EQ(0u, map.presetsAdded);
  EXPECT_EQ(2u, map.reservedSlot);
  EXPECT_EQ(0x0u, map.slots[2]);
  EXPECT_EQ(0x0u, map.slots[0]);
  EXPECT_EQ(0x000000FFu, map.slots[1]);
  EXPECT_EQ(0, SetCells(map));

  OverlayColorMap last(511, 3);  // the last slot, with presets as well
  EXPECT_EQ(1u, last.hasReservedSlot);
  EXPECT_EQ(0x0u, last.slots[511]);
  EXPECT_EQ(3u, last.sizeArgument);
  ExpectPresets(last);
}

TEST(OverlayColorMap, RefusesAReservedSlotPastTheTable) {
  for (int slot : {512, 600, 0x7FFFFFFF}) {
    // Slots from 512 on are treated as no reservation, and the size of 10 then gives no presets
    // either, so the table keeps only the fill colour.
    OverlayColorMap map(slot, 10);
    EXPECT_EQ(0u, map.hasReservedSlot) << slot;
    EXPECT_EQ(0u, map.slotCount);
    EXPECT_EQ(0u, map.reservedSlot);
    EXPECT_EQ(0u, map.sizeArgument);
    EXPECT_EQ(0x000000FFu, map.slots[511]);
  }
}

TEST(OverlayColorMap, StaticObjectsBuiltAtStartUp) {
  // The process-wide map is built like the no-reservation form, with presets.
  const OverlayColorMap* map = TheOverlayColorMap();
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(0u, map->hasReservedSlot);
  ExpectPresets(*map);

  const float expected[kPaletteColourCount][3] = {
      {1, 0, 0},   {0.5, 0, 0},       {0, 1, 0},          {0, 0.5, 0},          {0, 0, 1},
      {0, 0, 0.5}, {0, 1, 1},         {0, 0.5, 0.5},      {1, 0, 1},            {0.5, 0, 0.5},
      {1, 1, 0},   {0.5, 0.5, 0},     {1, 0.5, 0},        {0.5, 0.25, 0},       {1, 1, 1},
      {0.75, 0.75, 0.75}, {0.5, 0.5, 0.5}, {0.25, 0.25, 0.25}, {0, 0, 0}, {0.2f, 0.2f, 0.2f}};
  for (int i = 0; i < kPaletteColourCount; ++i) {
    const ColorRGBA want(expected[i][0], expected[i][1], expected[i][2], 1.0f);
    EXPECT_TRUE(PaletteColours[i].IsEqual(want)) << i;
  }
  // 0.2 per channel becomes 0x33 (0.2 × 255 = 51).
  EXPECT_EQ(0x333333u, PaletteColours[19].ToColorRef());

  // Built and usable, though nothing in the system enters it.
  EXPECT_TRUE(TryEnterCriticalSection(&StaticCriticalSection));
  LeaveCriticalSection(&StaticCriticalSection);
}

}  // namespace
