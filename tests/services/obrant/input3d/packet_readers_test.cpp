// The packet readers of the Magellan and Spaceball drivers on a port that
// delivers fixed bytes and then nothing, on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/magellan_driver.h"
#include "services/obrant/input3d/packet_line.h"
#include "services/obrant/input3d/spaceball_driver.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/byte_port.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using Reader = BOOL (*)(InputDeviceContext*, InputReport*);

struct Expected {
  BOOL decoded;
  ULONG flags;
  ULONG buttons;
  double tx, ty, tz, rx, ry, rz;
};

// Key packets act on the device (HandleDeviceButtons); a device of no
// serial type beeps nothing, so the port only delivers.
class PacketReaders : public ::testing::Test {
 protected:
  InputDeviceContext* Context() { return device_->Context(); }
  // Reads one packet from a port holding bytes.
  BOOL ReadFrom(Reader reader, const std::string& bytes, InputReport* report) {
    Context()->port = port_.Open(bytes);
    *report = InputReport{};
    return reader(Context(), report);
  }
  BOOL ReadAgain(Reader reader, InputReport* report) {
    *report = InputReport{};
    return reader(Context(), report);
  }
  void TearDown() override { Context()->port = nullptr; }

  static void ExpectReport(const Expected& e, BOOL decoded, const InputReport& r, const std::string& what) {
    EXPECT_EQ(e.decoded, decoded) << what;
    EXPECT_EQ(e.flags, r.flags) << what;
    EXPECT_EQ(e.buttons, r.buttons) << what;
    EXPECT_DOUBLE_EQ(e.tx, r.tx) << what;
    EXPECT_DOUBLE_EQ(e.ty, r.ty) << what;
    EXPECT_DOUBLE_EQ(e.tz, r.tz) << what;
    EXPECT_DOUBLE_EQ(e.rx, r.rx) << what;
    EXPECT_DOUBLE_EQ(e.ry, r.ry) << what;
    EXPECT_DOUBLE_EQ(e.rz, r.rz) << what;
  }

  RegistrySandbox sandbox_;
  vnf_test::VirtualClock clock_;
  vnf_test::DeviceRef device_;
  vnf_test::BytePort port_;
};

TEST_F(PacketReaders, MagellanLines) {
  const double k = 1.0 / 1023;
  struct Case {
    std::string bytes;
    Expected e;
  } cases[] = {
      // Six pairs of 6-bit characters: ((0x60 & 63) - 32) x 64 + (0x60 & 63) = 32.
      {"d" + std::string(12, '\x60') + "xy\r", {TRUE, 2, 0, 32 * k, 32 * k, 32 * k, 32 * k * kPi, 32 * k * kPi, 32 * k * kPi}},
      // Pairs clamped at +-1023: "??" is 2047, "@@" -2048, "P@" -1024; "`@" is 0.
      {"d??@@P@`@`@`@xy\r", {TRUE, 2, 0, 1.0, -1.0, -1.0, 0.0, 0.0, 0.0}},
      // Six groups of four 4-bit characters; 8000 is 0.
      {"d" + std::string("8000800080008000800080008000").substr(0, 24) + "\r", {TRUE, 2, 0, 0, 0, 0, 0, 0, 0}},
      // Only the low four bits count ('F' is 6, '?' 15): F000 is -8192 and
      // 9000 4096 (clamped), 83?? 1023, 8001 1, 7??? -1; rx takes the fifth
      // value and ry the fourth.
      {"dF000900083??800180007???\r", {TRUE, 2, 0, -1.0, 1.0, 1.0, 0.0, k * kPi, -k * kPi}},
      // Lines of 25 to 31 bytes decode their first 24 characters.
      {"d800080008000800080008001abcdef\r", {TRUE, 2, 0, 0, 0, 0, 0, 0, k * kPi}},
      {"k123\r", {TRUE, 0, 0x321, 0, 0, 0, 0, 0, 0}},
      {"k\x3F\x3E\x3D more\r", {TRUE, 0, 0xDEF, 0, 0, 0, 0, 0, 0}},
      // Other lines (a short key line, an unknown kind, an empty line) are
      // dropped and the next read.
      {"k12\rx1234\r\rk123\r", {TRUE, 0, 0x321, 0, 0, 0, 0, 0, 0}},
      // A motion line of no known length: dropped, the next line read.
      {"d" + std::string(19, '8') + "\rk123\r", {TRUE, 0, 0x321, 0, 0, 0, 0, 0, 0}},
      {"d" + std::string(15, '8') + "\r", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"d" + std::string(19, '8') + "\r", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"d" + std::string(23, '8') + "\r", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    InputReport report;
    BOOL decoded = ReadFrom(MagellanReadPacket, c.bytes, &report);
    ExpectReport(c.e, decoded, report, c.bytes);
    EXPECT_EQ(0u, Context()->lineLength) << c.bytes;
  }
  InputReport zero;
  ReadFrom(MagellanReadPacket, "d800080008000800080008000\r", &zero);
  EXPECT_FALSE(ReportHasMotion(&zero));
}

TEST_F(PacketReaders, MagellanLineOfFortyIsDroppedAtItsThirtySecondByte) {
  InputReport report;
  EXPECT_FALSE(ReadFrom(MagellanReadPacket, std::string(32, 'd') + "k1234567\r", &report));
  EXPECT_EQ(0u, Context()->lineLength);
  // The last eight characters arrive as a line of their own.
  EXPECT_TRUE(ReadAgain(MagellanReadPacket, &report));
  EXPECT_EQ(0x321u, report.buttons);
  EXPECT_FALSE(ReadAgain(MagellanReadPacket, &report));
}

TEST_F(PacketReaders, SpaceballLines) {
  const double k = 1.0 / 1024;
  const std::string pairs = std::string("\x04\x00\x00\x00\xFC\x00\x00\x00\x00\x00\x00\x00", 12);
  struct Case {
    std::string bytes;
    Expected e;
  } cases[] = {
      // Big-endian pairs from byte 3: s1 = 1024 and s3 = -1024 (tz = -s3).
      {"Dab" + pairs + "\r", {TRUE, 2, 0, 1.0, 0, 1.0, 0, 0, 0}},
      // 32767 and -32768 clamp to +-1024; s4 is ry, s5 rx, rz = -s6.
      {std::string("Dab\x7F\xFF\x00\x00\x00\x00\x80\x00\x7F\xFF\x02\x00\r", 16), {TRUE, 2, 0, 1.0, 0, 0, kPi, -kPi, -0.5 * kPi}},
      // Escaped CR, XON, XOFF and '^' are data: s1 = 0x000D, s2 = 0x1113, s3 = 0x1E00.
      {std::string("Dab\x00^M^Q^S^^", 12) + std::string(7, '\0') + "\r",
       {TRUE, 2, 0, 13 * k, 1.0, -1.0, 0, 0, 0}},
      // A motion line of another length carries no motion.
      {"D1234\r", {TRUE, 2, 0, 0, 0, 0, 0, 0, 0}},
      // The SpaceOrb: bytes 2 to 10 masked with "SpaceWare"; unmasked 0.
      {"D@SpaceWare@\r", {TRUE, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"D@\xD3\xF0\xE1\xE3\xE5\xD7\xE1\xF2\xE5@\r", {TRUE, 2, 0, 0, 0, 0, 0, 0, 0}},
      // Fields 512, 1023, 100, 511, 1, 768: -512, -1, 100, 511, 1, -256
      // (the first masked byte is XOFF, escaped).
      {"Dx^S\x7F\x1F\x7A\x6A\x2B\x61\x02\x65x\r", {TRUE, 2, 0, -0.5, -k, 100 * k, k * kPi, 511 * k * kPi, -0.25 * kPi}},
      // Keys: (byte1 & 0x1F) << 4 | (byte2 & 0x0F), | (byte2 & 0x30) << 6.
      {"K!3\r", {TRUE, 0, 0xC13, 0, 0, 0, 0, 0, 0}},
      {"K1P\r", {TRUE, 0, 0x400, 0, 0, 0, 0, 0, 0}},
      {"KA\xC5Z\r", {TRUE, 0, 0x45, 0, 0, 0, 0, 0, 0}},
      {".\x18\r", {TRUE, 0, 0x1800, 0, 0, 0, 0, 0, 0}},
      {".\x07\r", {TRUE, 0, 0x700, 0, 0, 0, 0, 0, 0}},
      {".\r", {TRUE, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A leading LF is dropped; a short key line and other kinds are
      // dropped and the next line read.
      {"\nK!3\r", {TRUE, 0, 0xC13, 0, 0, 0, 0, 0, 0}},
      {"K1\rx\r\rK1P\r", {TRUE, 0, 0x400, 0, 0, 0, 0, 0, 0}},
      {std::string(32, 'D') + "\r", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"", {FALSE, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    InputReport report;
    BOOL decoded = ReadFrom(SpaceballReadPacket, c.bytes, &report);
    ExpectReport(c.e, decoded, report, c.bytes);
    EXPECT_EQ(0u, Context()->lineLength) << c.bytes;
  }
}

TEST_F(PacketReaders, SpaceballBadEscapeKeepsTheGatheredBytes) {
  InputReport report;
  EXPECT_FALSE(ReadFrom(SpaceballReadPacket, "K1^XP\r", &report));
  EXPECT_EQ(2u, Context()->lineLength);
  // The next call goes on with "K1": "K1P" is a key line.
  EXPECT_TRUE(ReadAgain(SpaceballReadPacket, &report));
  EXPECT_EQ(0x400u, report.buttons);
}

TEST_F(PacketReaders, UnfinishedLineIsWaitedForThenDroppedAndNeverReachesTheNextDevice) {
  struct Case {
    Reader reader;
    const char* bytes;
  } cases[] = {{MagellanReadPacket, "d``````"}, {SpaceballReadPacket, "K1"}, {SpaceballReadPacket, "^"}};
  for (const Case& c : cases) {
    InputReport report;
    const DWORD start = clock_.Now();
    EXPECT_FALSE(ReadFrom(c.reader, c.bytes, &report)) << c.bytes;
    const DWORD waited = clock_.Now() - start;
    EXPECT_GE(waited, kPartialLineWaitMs) << c.bytes;
    EXPECT_LT(waited, kPartialLineWaitMs + 100) << c.bytes;
    EXPECT_EQ(0u, Context()->lineLength) << c.bytes;
  }
  // A port without a begun line is not waited for.
  InputReport report;
  const DWORD start = clock_.Now();
  EXPECT_FALSE(ReadFrom(MagellanReadPacket, "", &report));
  EXPECT_EQ(start, clock_.Now());
}

TEST_F(PacketReaders, EachDeviceAssemblesItsOwnLine) {
  InputReport report{};
  // A bad escape leaves this device with a begun line.
  EXPECT_FALSE(ReadFrom(SpaceballReadPacket, "K1^X", &report));
  ASSERT_EQ(2u, Context()->lineLength);
  vnf_test::DeviceRef other;
  vnf_test::BytePort otherPort;
  other->Context()->port = otherPort.Open("k123\r");
  EXPECT_TRUE(MagellanReadPacket(other->Context(), &report));
  EXPECT_EQ(0x321u, report.buttons);
  other->Context()->port = nullptr;
  EXPECT_EQ("K1", std::string(reinterpret_cast<const char*>(Context()->line), Context()->lineLength));
  Context()->port = port_.Open("P\r");
  EXPECT_TRUE(ReadAgain(SpaceballReadPacket, &report));
  EXPECT_EQ(0x400u, report.buttons);
}

}  // namespace
