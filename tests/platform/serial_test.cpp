/*
 * Tests the serial-port layer of the platform API, with COM1 backed by a pseudo-terminal device
 * from the test fixture. Tests cover exclusive opening, reported properties, how a DCB maps onto
 * the terminal's termios settings, refused states, kept time-outs, queue sizes and event mask, and
 * read timing. A last group checks that comm calls on an ordinary file or a null handle fail, and
 * that plain file reads and writes move bytes. Every SerialPort test opens its own handle and
 * closes it before returning.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "tests/support/pty_device.h"

namespace {

// Share mode 0 asks for exclusive access, so a second open of a port that is already open fails.
// OPEN_EXISTING makes a name with no device behind it fail instead of creating anything.
HANDLE OpenPort(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
}

// An empty file of the test's own, removed on scope exit.
class ScratchFile {
 public:
  ScratchFile() {
    // mkstemp replaces the six X's of path_ in place and creates the file. The descriptor is
    // closed at once because tests use only the name; if mkstemp fails, no file exists and a later
    // OPEN_EXISTING open fails.
    int fd = mkstemp(path_);
    if (fd >= 0) close(fd);
  }
  // Removes the file by the name mkstemp wrote into path_, so copying is deleted to keep two
  // owners from removing one file.
  ~ScratchFile() { std::remove(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const char* path() const { return path_; }

 private:
  // Must be a writable array, since mkstemp rewrites it; the 27-character template plus its
  // terminator fits in 32 bytes.
  char path_[32] = "/tmp/vnf-serial-file-XXXXXX";
};

class SerialPort : public ::testing::Test {
 protected:
  // Each SerialPort test may assume COM1 has a working device behind it.
  void SetUp() override { ASSERT_TRUE(device_.ok()); }
  vnf_test::NoPorts noPorts_;
  // Members construct in declaration order, so noPorts_ exists before the COM1 device and is
  // destroyed after it.
  vnf_test::PtyDevice device_{"COM1"};
};

TEST_F(SerialPort, OpensExclusivelyAndAgainAfterClose) {
  HANDLE port = OpenPort("COM1");
  ASSERT_NE(INVALID_HANDLE_VALUE, port);
  // Clears the last error so that a value left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  // The device-namespace, lower-case spelling names the same port, so the exclusive open refuses
  // it; after CloseHandle the same spelling opens.
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPort("\\\\.\\com1"));
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(CloseHandle(port));
  port = OpenPort("\\\\.\\com1");
  EXPECT_NE(INVALID_HANDLE_VALUE, port);
  CloseHandle(port);
}

TEST_F(SerialPort, UnmappedPortsAreMissing) {
  // Only COM1, and LPT1 where a test creates it, have devices; every other name reports
  // ERROR_FILE_NOT_FOUND.
  for (const char* name : {"COM2", "COM4", "LPT2"}) {
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPort(name)) << name;
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError()) << name;
  }
}

TEST_F(SerialPort, PropertiesTellAnRs232TtyFromAParallelPort) {
  HANDLE port = OpenPort("COM1");
  COMMPROP p{};
  ASSERT_TRUE(GetCommProperties(port, &p));
  EXPECT_EQ(PST_RS232, p.dwProvSubType);
  EXPECT_GE(p.dwMaxBaud, BAUD_9600);
  // Masking compares only the named bits, so extra reported capabilities do not fail the check.
  EXPECT_EQ(PCF_DTRDSR | PCF_RTSCTS, p.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS));
  EXPECT_EQ(SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS,
            p.dwSettableParams & (SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS));
  EXPECT_NE(0u, p.dwSettableBaud & BAUD_9600);
  EXPECT_NE(0u, p.wSettableData & DATABITS_8);
  EXPECT_EQ(STOPBITS_20 | PARITY_NONE, p.wSettableStopParity & (STOPBITS_20 | PARITY_NONE));
  CloseHandle(port);

  // The LPT1 device lives until the test ends; that port reports a parallel subtype and refuses
  // GetCommState.
  vnf_test::PtyDevice printer("LPT1");
  port = OpenPort("LPT1");
  ASSERT_NE(INVALID_HANDLE_VALUE, port);
  ASSERT_TRUE(GetCommProperties(port, &p));
  EXPECT_EQ(PST_PARALLELPORT, p.dwProvSubType);
  DCB dcb{};
  EXPECT_FALSE(GetCommState(port, &dcb));
  CloseHandle(port);
}

TEST_F(SerialPort, StateMapsOntoTheTtyAndReadsBack) {
  HANDLE port = OpenPort("COM1");
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(28u, dcb.DCBlength);
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.Flags = DCB_BINARY | DCB_ERROR_CHAR | (DTR_CONTROL_ENABLE << DCB_DTR_CONTROL_SHIFT) |
              (RTS_CONTROL_ENABLE << DCB_RTS_CONTROL_SHIFT);
  // Equal XON and XOFF characters are harmless while XON/XOFF flow is off.
  dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = char(0xFF);
  dcb.EvtChar = '\r';
  ASSERT_TRUE(SetCommState(port, &dcb));

  // The DCB above must reach the terminal as 9600 baud, 8 data bits, two stop bits, no parity,
  // local line and raw mode: no line editing, echo, signals, output processing, software flow
  // control or CR translation.
  termios tio{};
  ASSERT_TRUE(device_.Settings(&tio));
  EXPECT_EQ(speed_t(B9600), cfgetospeed(&tio));
  EXPECT_EQ(tcflag_t(CS8), tio.c_cflag & CSIZE);
  EXPECT_NE(0u, tio.c_cflag & CSTOPB);
  EXPECT_EQ(0u, tio.c_cflag & PARENB);
  EXPECT_NE(0u, tio.c_cflag & CLOCAL);
  EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(0u, tio.c_oflag & OPOST);
  EXPECT_EQ(0u, tio.c_iflag & (IXON | IXOFF | ICRNL));

  // Reading the state back must return the values set, flags included.
  DCB back{};
  ASSERT_TRUE(GetCommState(port, &back));
  EXPECT_EQ(9600u, back.BaudRate);
  EXPECT_EQ(8, back.ByteSize);
  EXPECT_EQ(TWOSTOPBITS, back.StopBits);
  EXPECT_EQ(dcb.Flags, back.Flags);
  EXPECT_EQ(char(0xFF), back.XonChar);
  EXPECT_EQ(char(0xFF), back.XoffChar);
  EXPECT_EQ(char(0xFF), back.EofChar);
  EXPECT_EQ('\r', back.EvtChar);
  CloseHandle(port);
}

TEST_F(SerialPort, InvalidStatesAreRefused) {
  HANDLE port = OpenPort("COM1");
  DCB good{};
  ASSERT_TRUE(GetCommState(port, &good));
  struct Case {
    const char* what;
    void (*spoil)(DCB*);
  } cases[] = {
      {"equal XON and XOFF with XON/XOFF output", [](DCB* d) { d->Flags |= DCB_OUTX, d->XonChar = d->XoffChar = 1; }},
      {"equal XON and XOFF with XON/XOFF input", [](DCB* d) { d->Flags |= DCB_INX, d->XonChar = d->XoffChar = 1; }},
      {"unknown baud rate", [](DCB* d) { d->BaudRate = 12345; }},
      {"four data bits", [](DCB* d) { d->ByteSize = 4; }},
      {"parity 5", [](DCB* d) { d->Parity = 5; }},
      {"one and a half stop bits of 8 data bits", [](DCB* d) { d->StopBits = ONE5STOPBITS; }},
  };
  // Each case starts from the port's own valid state and spoils one field, so only that field can
  // cause the refusal.
  for (const Case& c : cases) {
    DCB dcb = good;
    c.spoil(&dcb);
    SetLastError(0);
    EXPECT_FALSE(SetCommState(port, &dcb)) << c.what;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError()) << c.what;
  }
  CloseHandle(port);
}

TEST_F(SerialPort, MaskQueuesAndTimeoutsAreKept) {
  HANDLE port = OpenPort("COM1");
  COMMTIMEOUTS t{};
  ASSERT_TRUE(GetCommTimeouts(port, &t));
  EXPECT_EQ(kFreshPortTimeouts.ReadIntervalTimeout, t.ReadIntervalTimeout);
  EXPECT_NE(0u, t.ReadTotalTimeoutConstant);  // a fresh port never reads for ever
  t.ReadTotalTimeoutConstant = 7;
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(port, &back));
  EXPECT_EQ(7u, back.ReadTotalTimeoutConstant);
  // Queue sizes given to SetupComm show up as the current queue sizes in the properties.
  EXPECT_TRUE(SetupComm(port, 256, 5));
  COMMPROP p{};
  ASSERT_TRUE(GetCommProperties(port, &p));
  EXPECT_EQ(256u, p.dwCurrentRxQueue);
  EXPECT_EQ(5u, p.dwCurrentTxQueue);
  EXPECT_TRUE(SetCommMask(port, EV_RXFLAG));
  DWORD mask = 0;
  EXPECT_TRUE(GetCommMask(port, &mask));
  EXPECT_EQ(EV_RXFLAG, mask);
  // A mask bit outside the known events is refused.
  EXPECT_FALSE(SetCommMask(port, 0x80000000u));
  CloseHandle(port);
}

TEST_F(SerialPort, TransfersFollowTheReadTimeouts) {
  HANDLE port = OpenPort("COM1");
  ASSERT_TRUE(TransmitCommChar(port, 'v'));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, "Q\r", 2, &written, nullptr));
  EXPECT_EQ(2u, written);
  // The byte sent by TransmitCommChar reaches the device ahead of the bytes written after it.
  EXPECT_EQ("vQ\r", device_.Received());

  // A read's time-outs are real time. Each case checks that the read lasts
  // at least what its time-outs ask; a read that is to end early ends well
  // before a bound that a busy machine never reaches, where waiting out the
  // long time-out beside it would pass that bound by far.
  const DWORD kLong = 120000;
  const int kBound = 30000;
  struct Case {
    const char* what;
    COMMTIMEOUTS timeouts;
    const char* waiting;
    DWORD count;
    DWORD expected;
    int minMs;
  } cases[] = {
      {"total time-out with nothing there", {0, 0, 40, 0, 0}, "", 8, 0, 35},
      {"count reached at once", {0, 0, kLong, 0, 0}, "abcdefgh", 4, 4, 0},
      {"fewer bytes than asked end with the total time-out", {0, 0, 40, 0, 0}, "ab", 8, 2, 35},
      {"interval time-out after the first bytes", {20, 0, kLong, 0, 0}, "abc", 8, 3, 15},
      {"at once with what is there", {MAXDWORD, 0, 0, 0, 0}, "xyz", 8, 3, 0},
      {"at once with nothing there", {MAXDWORD, 0, 0, 0, 0}, "", 8, 0, 0},
      {"any byte ends the wait", {MAXDWORD, MAXDWORD, kLong, 0, 0}, "q", 8, 1, 0},
  };
  // For example, the interval case queues "abc" and asks for 8 bytes with a 20 ms interval: the
  // read returns 3 bytes once the line stays quiet, at least 15 ms after it started and far below
  // kBound.
  for (Case& c : cases) {
    ASSERT_TRUE(SetCommTimeouts(port, &c.timeouts));
    device_.Send(c.waiting);
    char buffer[16] = {};
    // Preset to 99 so that a read that never sets the count fails the comparison.
    DWORD got = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadFile(port, buffer, c.count, &got, nullptr)) << c.what;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(c.expected, got) << c.what;
    EXPECT_EQ(std::string(c.waiting).substr(0, got), std::string(buffer, got)) << c.what;
    EXPECT_GE(ms, c.minMs) << c.what;
    EXPECT_LE(ms, kBound) << c.what;
    // Drop what a case left behind.
    COMMTIMEOUTS drain{MAXDWORD, 0, 0, 0, 0};
    // A MAXDWORD interval with zero totals makes each read return at once with what is queued; the
    // loop stops on an empty read.
    SetCommTimeouts(port, &drain);
    while (ReadFile(port, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    }
  }
  CloseHandle(port);
}

TEST_F(SerialPort, CallsOnOtherHandlesFail) {
  ScratchFile scratch;
  // An ordinary file handle: comm calls on it report ERROR_INVALID_HANDLE, and a null handle is
  // refused too.
  HANDLE file = CreateFileA(scratch.path(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DCB dcb{};
  COMMPROP p{};
  SetLastError(0);
  EXPECT_FALSE(GetCommState(file, &dcb));
  EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(GetCommProperties(file, &p));
  EXPECT_FALSE(TransmitCommChar(file, 'x'));
  EXPECT_FALSE(TransmitCommChar(nullptr, 'x'));
  CloseHandle(file);
}

TEST(FileReadWrite, MovesTheBytesOfAFile) {
  ScratchFile scratch;
  HANDLE file = CreateFileA(scratch.path(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD moved = 0;
  ASSERT_TRUE(WriteFile(file, "hello", 5, &moved, nullptr));
  EXPECT_EQ(5u, moved);
  CloseHandle(file);
  file = CreateFileA(scratch.path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &moved, nullptr));
  EXPECT_EQ(5u, moved);
  EXPECT_EQ("hello", std::string(buffer, moved));
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &moved, nullptr));
  // A read at the end succeeds and moves zero bytes.
  EXPECT_EQ(0u, moved);  // at the end
  SetLastError(0);
  EXPECT_FALSE(WriteFile(file, "x", 1, &moved, nullptr));  // opened for reading
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
  // Without a bytes-read pointer or an OVERLAPPED structure the read is refused.
  EXPECT_FALSE(ReadFile(file, buffer, 1, nullptr, nullptr));
  CloseHandle(file);
  // The handle was closed on the line above, so the read must fail.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &moved, nullptr));
}

}  // namespace
