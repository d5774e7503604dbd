/*
 * Tests the serial link against ptys standing in for named ports, on a virtual clock whose ticks
 * let each simulated device answer, with registry settings kept in a sandbox. The tests cover how
 * port indices map to names and how opening sets a port up and takes timeout settings. They check
 * that PortMask skips ports when input is disabled or when a probe finds nothing, and that
 * auto-probing stops at the first device. They also check how reads and writes pause, move bytes
 * and report failure. PortMask lasts for the process, so each test clears it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/serial_link.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

namespace {

// StoreDword writes its settings under this key, inside the sandbox.
const char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

void StoreDword(const char* name, DWORD value) {
  // Little-endian REG_DWORD bytes: 25 becomes 25, 0, 0, 0.
  std::vector<BYTE> bytes = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kRenderKey, name, REG_DWORD, bytes));
}

// Every port maps to nothing unless a test gives it a pty; the clock is
// virtual and lets the simulated devices answer as it runs.
class SerialLink : public ::testing::Test {
 protected:
  // PortMask outlives each test, so bits masked by earlier probes are cleared.
  void SetUp() override { PortMask = 0; }
  void Attach(vnf_test::PtyDevice* device) {
    ASSERT_TRUE(device->ok());
    // Pumps only this one device on each tick; tests with several ptys install their own handler.
    clock_.OnTick([device] { device->Pump(); });
  }

  RegistrySandbox sandbox_;
  vnf_test::NoPorts noPorts_;
  vnf_test::VirtualClock clock_;
};

TEST_F(SerialLink, PortIndicesMapToTheirNames) {
  struct Case {
    int index;
    const char* name;
  } cases[] = {{1, nullptr},    {2, "COM1"},    {3, "COM2"},    {4, "COM3"}, {5, "COM4"},    {6, nullptr},
               {11, nullptr},   {16, nullptr},  {17, "LPT1"},   {18, "LPT2"}, {19, nullptr}, {0, nullptr},
               {-1, nullptr}};
  // Indices 2 to 5 name COM1 to COM4, and 17 and 18 name LPT1 and LPT2. Every other index tried
  // names nothing.
  for (const Case& c : cases) {
    const char* name = PortNameOfIndex(c.index);
    EXPECT_EQ(std::string(c.name ? c.name : "-"), std::string(name ? name : "-")) << c.index;
  }
  // An index without a name opens nothing.
  EXPECT_EQ(nullptr, OpenPortByIndex(6));
}

TEST_F(SerialLink, OpenSetsThePortUpForTheDevices) {
  vnf_test::PtyDevice device("COM1");
  Attach(&device);
  HANDLE port = OpenPortByIndex(2);
  ASSERT_NE(nullptr, port);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  // 9600 baud, eight data bits, no parity and two stop bits.
  EXPECT_EQ(9600u, dcb.BaudRate);
  EXPECT_EQ(8, dcb.ByteSize);
  EXPECT_EQ(NOPARITY, dcb.Parity);
  EXPECT_EQ(TWOSTOPBITS, dcb.StopBits);
  // A fresh port's word is binary with DTR and RTS enabled.
  EXPECT_EQ(0x1411u, dcb.Flags);
  // The flow-control, error and end-of-file characters are 0xFF. CR is the event character, and
  // the event mask wakes on it.
  EXPECT_EQ(char(0xFF), dcb.XonChar);
  EXPECT_EQ(char(0xFF), dcb.XoffChar);
  EXPECT_EQ(char(0xFF), dcb.ErrorChar);
  EXPECT_EQ(char(0xFF), dcb.EofChar);
  EXPECT_EQ('\r', dcb.EvtChar);
  DWORD mask = 0;
  EXPECT_TRUE(GetCommMask(port, &mask));
  EXPECT_EQ(EV_RXFLAG, mask);
  COMMTIMEOUTS t{};
  ASSERT_TRUE(GetCommTimeouts(port, &t));
  // Without registry settings both total constants are 1 ms, and the other timeouts stay as a
  // fresh port has them.
  EXPECT_EQ(1u, t.ReadTotalTimeoutConstant);
  EXPECT_EQ(1u, t.WriteTotalTimeoutConstant);
  EXPECT_EQ(kFreshPortTimeouts.ReadIntervalTimeout, t.ReadIntervalTimeout);
  EXPECT_EQ(kFreshPortTimeouts.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutMultiplier);
  EXPECT_EQ(kFreshPortTimeouts.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutMultiplier);
  termios tio{};
  // The pty's side must match: no canonical input, no echo and no software or hardware flow
  // control.
  ASSERT_TRUE(device.Settings(&tio));
  EXPECT_EQ(speed_t(B9600), cfgetospeed(&tio));
  EXPECT_EQ(tcflag_t(CS8), tio.c_cflag & CSIZE);
  EXPECT_NE(0u, tio.c_cflag & CSTOPB);
  EXPECT_EQ(0u, tio.c_cflag & (PARENB | CRTSCTS));
  EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(0u, tio.c_iflag & (IXON | IXOFF));
  CloseHandle(port);
}

TEST_F(SerialLink, OpenKeepsTheReservedFlagBitsAndTakesTheTimeoutSettings) {
  StoreDword("ReadTotalTimeoutConstant", 25);
  StoreDword("WriteTotalTimeoutConstant", 40);
  vnf_test::PtyDevice device("COM3");
  Attach(&device);
  HANDLE raw = CreateFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, raw);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(raw, &dcb));
  const DCB fresh = dcb;
  // Sets extra bits on the raw handle before the link opens it. The open keeps only
  // TX_CONTINUE_ON_XOFF and NULL, and clears parity, abort-on-error and CTS flow.
  dcb.Flags |= DCB_TX_CONTINUE_ON_XOFF | DCB_NULL | DCB_PARITY | DCB_ABORT_ON_ERROR | DCB_OUTX_CTS_FLOW;
  ASSERT_TRUE(SetCommState(raw, &dcb));
  CloseHandle(raw);
  HANDLE port = OpenPortByIndex(4);
  ASSERT_NE(nullptr, port);
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(0x1411u | DCB_TX_CONTINUE_ON_XOFF | DCB_NULL, dcb.Flags);
  COMMTIMEOUTS t{};
  ASSERT_TRUE(GetCommTimeouts(port, &t));
  // The stored 25 and 40 replace the 1 ms defaults.
  EXPECT_EQ(25u, t.ReadTotalTimeoutConstant);
  EXPECT_EQ(40u, t.WriteTotalTimeoutConstant);
  // The platform keeps a port's state for the process, and the next pty may
  // get this one's device node: the port goes back to its fresh state.
  DCB restored = fresh;
  EXPECT_TRUE(SetCommState(port, &restored));
  CloseHandle(port);
}

TEST_F(SerialLink, PortsThatCannotCarryADeviceAreRefusedAndLeftClosed) {
  vnf_test::PtyDevice printer("LPT1");
  Attach(&printer);
  EXPECT_EQ(nullptr, OpenPortByIndex(17));
  // Reopening LPT1 with share mode 0 succeeds, which shows the refused open left no handle behind.
  HANDLE again = CreateFileA("LPT1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
  EXPECT_EQ(nullptr, OpenSerialPort("COM2"));  // mapped to nothing
}

TEST_F(SerialLink, DisabledInputMasksEveryPort) {
  struct Case {
    DWORD stored;
    ULONG mask;
  } cases[] = {{1, 0xFFFFFFFFu}, {0, 0}};
  for (const Case& c : cases) {
    StoreDword("Disable3dInput", c.stored);
    ReadPortMaskSetting();
    EXPECT_EQ(c.mask, PortMask) << c.stored;
  }

  vnf_test::TestDriverInstalled driver;
  vnf_test::PtyDevice device("COM1");
  device.Answer(vnf_test::TestDeviceAnswers);
  Attach(&device);
  StoreDword("Disable3dInput", 1);
  ReadPortMaskSetting();
  int index = -1, type = -1;
  // With every port masked, the search sends nothing, returns null and sets index and type to 0.
  EXPECT_EQ(nullptr, AutoProbeDevice(&index, &type));
  EXPECT_EQ(0, index);
  EXPECT_EQ(0, type);
  EXPECT_EQ("", device.Received());
}

TEST_F(SerialLink, FruitlessProbeMasksItsPortsForTheProcess) {
  vnf_test::TestDriverInstalled driver;
  int index = -1, type = -1;
  // With no ptys, each index from 2 to 11 fails and is masked.
  EXPECT_EQ(nullptr, AutoProbeDevice(&index, &type));
  EXPECT_EQ(0, index);
  EXPECT_EQ(0, type);
  EXPECT_EQ(0xFFCu, PortMask);  // indices 2 to 11

  vnf_test::PtyDevice device("COM1");
  device.Answer(vnf_test::TestDeviceAnswers);
  Attach(&device);
  // Null index and type pointers are accepted. The masked COM1 is skipped even though its device
  // would answer.
  EXPECT_EQ(nullptr, AutoProbeDevice(nullptr, nullptr));
  EXPECT_EQ("", device.Received());
}

TEST_F(SerialLink, AutoProbeStopsAtTheFirstDevice) {
  vnf_test::TestDriverInstalled driver;
  vnf_test::PtyDevice silent("COM1");
  vnf_test::PtyDevice device("COM2");
  vnf_test::PtyDevice later("COM3");
  ASSERT_TRUE(silent.ok() && device.ok() && later.ok());
  device.Answer(vnf_test::TestDeviceAnswers);
  later.Answer(vnf_test::TestDeviceAnswers);
  clock_.OnTick([&] {
    silent.Pump();
    device.Pump();
    later.Pump();
  });
  int index = 0, type = 0;
  HANDLE port = AutoProbeDevice(&index, &type);
  ASSERT_NE(nullptr, port);
  // COM2, at index 3, is the first port whose device answers, and the search ends there.
  EXPECT_EQ(3, index);
  EXPECT_EQ(int(kInputDeviceMagellan), type);
  EXPECT_EQ(0x4u, PortMask);  // only the silent COM1
  EXPECT_EQ("", later.Received());
  CloseHandle(port);
}

TEST_F(SerialLink, ProbeFindsTheDeviceThatAnswers) {
  vnf_test::TestDriverInstalled driver;
  // A null port probes as no device, and so does a silent one; once the test driver's answers are
  // installed, the same port is a Magellan.
  EXPECT_EQ(ULONG(kInputDeviceNone), ProbeDevice(nullptr));
  vnf_test::PtyDevice device("COM1");
  Attach(&device);
  HANDLE port = OpenPortByIndex(2);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(ULONG(kInputDeviceNone), ProbeDevice(port));
  device.Answer(vnf_test::TestDeviceAnswers);
  EXPECT_EQ(ULONG(kInputDeviceMagellan), ProbeDevice(port));
  CloseHandle(port);
}

TEST_F(SerialLink, ReadLineStopsAtCrDropsLfAndKeepsTheRestInThePort) {
  vnf_test::PtyDevice device("COM1");
  Attach(&device);
  HANDLE port = OpenPortByIndex(2);
  ASSERT_NE(nullptr, port);
  // Cases run in order on one port, so a line's unread rest waits for the next case. Size 8 gives
  // 7 characters plus a terminator and leaves hijklmnopqrst behind. Size 0 reads nothing and
  // leaves xyz for the case after it. A line with no CR returns FALSE yet still hands back what
  // arrived.
  struct Case {
    const char* what;
    std::string waiting;
    ULONG size;
    BOOL result;
    std::string text;
  } cases[] = {
      {"LF, letters, CR", "\nABC\r", 64, TRUE, "ABC"},
      {"a line longer than the buffer", "abcdefghijklmnopqrst\r", 8, TRUE, "abcdefg"},
      {"the rest of that line", "", 64, TRUE, "hijklmnopqrst"},
      {"an empty line", "\r", 64, TRUE, ""},
      {"nothing there", "", 64, FALSE, ""},
      {"no room at all reads nothing", "xyz\r", 0, FALSE, ""},
      {"the line that size 0 left", "", 64, TRUE, "xyz"},
      {"a line cut short", "uv", 64, FALSE, "uv"},
  };
  for (const Case& c : cases) {
    device.Send(c.waiting);
    char buffer[64];
    // The # fill and the length of 99 show whether the call wrote its outputs; with size 0 the
    // buffer must stay untouched.
    std::memset(buffer, '#', sizeof buffer);
    ULONG length = 99;
    EXPECT_EQ(c.result, SerialReadLine(port, buffer, c.size, &length, 0)) << c.what;
    EXPECT_EQ(c.text.size(), length) << c.what;
    if (c.size != 0) {
      EXPECT_EQ(c.text, std::string(buffer)) << c.what;
    } else {
      EXPECT_EQ('#', buffer[0]) << c.what;
    }
  }
  CloseHandle(port);
}

TEST_F(SerialLink, WriteAndReadPauseFirstAndMoveTheBytes) {
  vnf_test::PtyDevice device("COM1");
  Attach(&device);
  HANDLE port = OpenPortByIndex(2);
  ASSERT_NE(nullptr, port);
  DWORD start = clock_.Now();
  ULONG sent = 99;
  // Even with nothing to send, the write pauses the full 50 ms first and reports 0 sent.
  EXPECT_TRUE(SerialWrite(port, nullptr, 0, &sent, 50));
  EXPECT_EQ(0u, sent);
  EXPECT_GE(clock_.Now() - start, 50u);
  const BYTE bytes[] = {'v', 'Q', '\r'};
  EXPECT_TRUE(SerialWrite(port, bytes, 3, &sent, 0));
  EXPECT_EQ(3u, sent);
  EXPECT_EQ("vQ\r", device.Received());

  device.Send("0123456789");
  BYTE buffer[16] = {};
  ULONG got = 99;
  start = clock_.Now();
  // The read pauses 100 ms, takes 4 of the 10 waiting bytes and leaves the other six for the next
  // read.
  EXPECT_TRUE(SerialRead(port, buffer, 4, &got, 100));
  EXPECT_GE(clock_.Now() - start, 100u);
  EXPECT_EQ(4u, got);
  EXPECT_EQ("0123", std::string(reinterpret_cast<char*>(buffer), got));
  EXPECT_TRUE(SerialRead(port, buffer, sizeof buffer, &got, 0));
  EXPECT_EQ("456789", std::string(reinterpret_cast<char*>(buffer), got));
  CloseHandle(port);
}

TEST_F(SerialLink, FailedSendsAreReported) {
  ULONG sent = 99;
  const BYTE bytes[] = {'a', 'b'};
  DWORD start = clock_.Now();
  // With a null port the write, the read and the line read all fail, and each sets its count to 0.
  EXPECT_FALSE(SerialWrite(nullptr, bytes, 2, &sent, 0));
  EXPECT_EQ(0u, sent);
  EXPECT_GE(clock_.Now() - start, 10u);  // the one retry's pause
  BYTE buffer[4];
  ULONG got = 99;
  EXPECT_FALSE(SerialRead(nullptr, buffer, 4, &got, 0));
  EXPECT_EQ(0u, got);
  ULONG length = 99;
  EXPECT_FALSE(SerialReadLine(nullptr, reinterpret_cast<char*>(buffer), 4, &length, 0));
  EXPECT_EQ(0u, length);
}

}  // namespace
