// The table orders of the graphic interfaces, which binary callers rely on:
// the slot of each operation (tests/support/table_slot.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "services/obrant/graphics/igeometry_enumerator.h"
#include "services/obrant/graphics/igraphic.h"
#include "services/obrant/graphics/igraphic_server.h"
#include "tests/support/table_slot.h"

namespace {

using vnf_test::SlotOf;

// SlotOf gives a member's zero-based position in the interface's table. Slots 1 and 21 are not
// checked, and the last one checked, 22, makes twenty-three slots in all.
TEST(GraphicInterfaces, IGraphicHasItsTwentyThreeSlotsInOrder) {
  EXPECT_EQ(0u, SlotOf(&IGraphic::QueryInterface));
  EXPECT_EQ(2u, SlotOf(&IGraphic::Release));
  EXPECT_EQ(3u, SlotOf(&IGraphic::SetKindAndData));
  EXPECT_EQ(4u, SlotOf(&IGraphic::GetKindAndData));
  EXPECT_EQ(5u, SlotOf(&IGraphic::GetFlags));
  EXPECT_EQ(6u, SlotOf(&IGraphic::SetFlag8));
  EXPECT_EQ(7u, SlotOf(&IGraphic::ClearFlag8));
  EXPECT_EQ(8u, SlotOf(&IGraphic::SetData));
  EXPECT_EQ(9u, SlotOf(&IGraphic::GetData));
  EXPECT_EQ(10u, SlotOf(&IGraphic::Reset));
  EXPECT_EQ(11u, SlotOf(&IGraphic::Flush));
  EXPECT_EQ(12u, SlotOf(&IGraphic::GetReserved12));
  EXPECT_EQ(13u, SlotOf(&IGraphic::Activate));
  EXPECT_EQ(14u, SlotOf(&IGraphic::Deactivate));
  EXPECT_EQ(15u, SlotOf(&IGraphic::Load));
  EXPECT_EQ(16u, SlotOf(&IGraphic::ServerCall16));
  EXPECT_EQ(17u, SlotOf(&IGraphic::GetInfo));
  EXPECT_EQ(18u, SlotOf(&IGraphic::ServerCall18));
  EXPECT_EQ(19u, SlotOf(&IGraphic::CreateEnumerator));
  EXPECT_EQ(20u, SlotOf(&IGraphic::Reserved20));
  EXPECT_EQ(22u, SlotOf(&IGraphic::Reserved22));
}

// The server's Load, ServerCall16, GetInfo, ServerCall18 and CreateEnumerator each sit three slots
// lower than the IGraphic members of the same names: Load is 12 here and 15 in IGraphic.
TEST(GraphicInterfaces, TheServerAndEnumeratorSlotsTheHandleCalls) {
  // Positions 7 and 13 to 17 of the server's table, counted from 1.
  EXPECT_EQ(6u, SlotOf(&IGraphicServer::ResetData));
  EXPECT_EQ(12u, SlotOf(&IGraphicServer::Load));
  EXPECT_EQ(13u, SlotOf(&IGraphicServer::ServerCall16));
  EXPECT_EQ(14u, SlotOf(&IGraphicServer::GetInfo));
  EXPECT_EQ(15u, SlotOf(&IGraphicServer::ServerCall18));
  EXPECT_EQ(16u, SlotOf(&IGraphicServer::CreateEnumerator));
  // The enumerator's Next, Skip, Reset and Clone take slots 3 to 6, straight after the first three
  // slots, which these tests leave unchecked.
  EXPECT_EQ(3u, SlotOf(&IGeometryEnumerator::Next));
  EXPECT_EQ(4u, SlotOf(&IGeometryEnumerator::Skip));
  EXPECT_EQ(5u, SlotOf(&IGeometryEnumerator::Reset));
  EXPECT_EQ(6u, SlotOf(&IGeometryEnumerator::Clone));
}

}  // namespace
