/*
 * Line reading shared by the serial packet readers. ReadLineByte takes one byte from context->port
 * and waits out the rest of a begun line. AppendLineByte stores the byte in context->line, and
 * DropLine resets the length.
 */
#include "services/obrant/input3d/packet_line.h"

#include "platform/file.h"
#include "platform/sync.h"

bool StopRequested(InputDeviceContext* context) { return CurrentThreadState(context) == StateStop; }

LineByte ReadLineByte(InputDeviceContext* context, bool lineBegun, BYTE* byte) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(context->port, byte, 1, &read, nullptr)) return LineByte::Failed;
    if (read == 1) return LineByte::Byte;
    // The unsigned tick difference stays correct across the counter's wrap.
    if (!lineBegun || GetTickCount() - start >= kPartialLineWaitMs || StopRequested(context))
      return LineByte::Silent;
    Sleep(kPartialLineRetryMs);
  }
}

bool AppendLineByte(InputDeviceContext* context, BYTE byte) {
  context->line[context->lineLength++] = byte;
  // The byte that makes the length reach kInputLineSize drops the whole line, so lineLength stays
  // below kInputLineSize between calls.
  if (context->lineLength < kInputLineSize) return true;
  DropLine(context);
  return false;
}

void DropLine(InputDeviceContext* context) { context->lineLength = 0; }

void SetSerialMotion(InputReport* report, double tx, double ty, double tz, double rx, double ry, double rz) {
  report->flags = (report->flags & ~1u) | 2u;
  report->tx = tx;
  report->ty = ty;
  report->tz = tz;
  report->rx = rx * kInputPi;
  report->ry = ry * kInputPi;
  report->rz = rz * kInputPi;
}
