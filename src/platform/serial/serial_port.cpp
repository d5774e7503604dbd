/*
 * Maps DOS port names to device paths and opens them as port objects that imitate the Win32 comm
 * model on top of termios. OpenPortDevice opens the device non-blocking and records its
 * device/inode pair in a process-wide set, so a second open of the same port is refused. It then
 * builds a SerialPortObject, which takes back any DCB saved for that pair, puts a tty into raw
 * mode and switches the descriptor to blocking. Read and Write poll before every transfer to keep
 * to the COMMTIMEOUTS deadlines. SetState turns a DCB into termios settings and saves it per
 * device; the other settings live only in the object, under its mutex.
 */
#include "platform/serial/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/os/file_io.h"

#ifndef ERROR_GEN_FAILURE
// These are defined here only when the platform headers lack them; Read, Write and Transmit report
// them.
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif

namespace vnplatform {
namespace {

// This prefix plus the port name, for example VNFACET_PORT_COM1, names an environment variable
// that replaces the default device path.
constexpr char kPortVariablePrefix[] = "VNFACET_PORT_";

struct PortName {
  const char* name;
  const char* defaultDevice;
  bool parallel;
};
// parallel marks the LPT names: their objects report PST_PARALLELPORT, and GetState and SetState
// refuse them.
constexpr PortName kPortNames[] = {
    {"COM1", "/dev/ttyS0", false}, {"COM2", "/dev/ttyS1", false}, {"COM3", "/dev/ttyS2", false},
    {"COM4", "/dev/ttyS3", false}, {"LPT1", "/dev/lp0", true},    {"LPT2", "/dev/lp1", true},
};

const PortName* FindPortName(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  for (const PortName& port : kPortNames)
    if (strcasecmp(name, port.name) == 0) return &port;
  return nullptr;
}

// The ports open in this process, by file identity: the tty's exclusive mode
// does not stop a second open by root, so the process refuses it itself.
// A port's control block outlives its handle, as a driver keeps a port's
// settings between opens: the fields a tty has no place for come back too.
struct OpenPorts {
  std::mutex mutex;
  std::set<std::pair<dev_t, ino_t>> ports;
  std::map<std::pair<dev_t, ino_t>, DCB> states;
};
// The object is allocated once and never freed, so port destructors that run during static
// teardown still find the mutex and the set.
OpenPorts& Open() {
  static OpenPorts* open = new OpenPorts;
  return *open;
}

struct BaudRate {
  DWORD rate;
  speed_t speed;
  DWORD flag;
};
constexpr BaudRate kBaudRates[] = {
    {110, B110, BAUD_110},       {150, B150, BAUD_150},       {300, B300, BAUD_300},
    {600, B600, BAUD_600},       {1200, B1200, BAUD_1200},    {1800, B1800, BAUD_1800},
    {2400, B2400, BAUD_2400},    {4800, B4800, BAUD_4800},    {9600, B9600, BAUD_9600},
    {19200, B19200, BAUD_19200}, {38400, B38400, BAUD_38400}, {57600, B57600, BAUD_57600},
    {115200, B115200, BAUD_115200},
};

// The clock is monotonic, so changes to the wall clock do not move a deadline.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// -1 for no limit.
int64_t TotalLimit(DWORD multiplier, DWORD constant, DWORD count) {
  // When both values are zero the total time-out is off. Example: multiplier 10, constant 100 and
  // count 5 give 10*5+100 = 150 ms.
  if (multiplier == 0 && constant == 0) return -1;
  return int64_t(multiplier) * count + constant;
}

// Waits up to waitMs (-1: without limit) for events on fd. Returns the
// poll result: > 0 ready, 0 time-out, < 0 failure.
int PollFor(int fd, short events, int64_t waitMs, short* revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    // poll takes an int, so longer waits are clamped to 0x7FFFFFFF ms, and a negative wait blocks
    // without limit.
    int timeout = waitMs < 0 ? -1 : waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : int(waitMs);
    int rc = poll(&p, 1, timeout);
    // A poll interrupted by a signal is restarted with the same full wait, not with what was left
    // of it.
    if (rc < 0 && errno == EINTR) continue;
    *revents = p.revents;
    return rc;
  }
}

void ApplyModemLines(int fd, const DCB& dcb) {
  // A pseudo-terminal has no modem lines; its refusal is not an error.
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  // In the handshake modes (and RTS toggle) the line is left to the driver. Enable raises the line
  // with TIOCMBIS; any other mode lowers it with TIOCMBIC.
  DWORD dtrControl = (dcb.Flags & DCB_DTR_CONTROL_MASK) >> DCB_DTR_CONTROL_SHIFT;
  DWORD rtsControl = (dcb.Flags & DCB_RTS_CONTROL_MASK) >> DCB_RTS_CONTROL_SHIFT;
  if (dtrControl != DTR_CONTROL_HANDSHAKE) (void)ioctl(fd, dtrControl == DTR_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &dtr);
  if (rtsControl != RTS_CONTROL_HANDSHAKE && rtsControl != RTS_CONTROL_TOGGLE)
    (void)ioctl(fd, rtsControl == RTS_CONTROL_ENABLE ? TIOCMBIS : TIOCMBIC, &rts);
}

}  // namespace

bool PortDevicePath(const char* name, std::string* device) {
  const PortName* port = FindPortName(name);
  if (port == nullptr) return false;
  // Example: for COM2 the variable VNFACET_PORT_COM2 is read; if it is unset, the device is
  // /dev/ttyS1.
  std::string variable = std::string(kPortVariablePrefix) + port->name;
  const char* mapped = std::getenv(variable.c_str());
  *device = mapped != nullptr ? mapped : port->defaultDevice;
  return true;
}

HANDLE OpenPortDevice(const std::string& portName, const std::string& device, DWORD access) {
  const PortName* port = FindPortName(portName.c_str());
  // An empty device path, such as a mapping variable set to the empty string, is reported as not
  // found.
  if (device.empty() || port == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool canRead = (access & GENERIC_READ) != 0, canWrite = (access & GENERIC_WRITE) != 0;
  // O_NONBLOCK stops the open from waiting on the modem lines, and O_NOCTTY keeps the port from
  // becoming the controlling terminal. Access with neither read nor write opens the device
  // read-only.
  int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY);
  int fd = os::Open(device.c_str(), flags);
  if (fd < 0) {
    // Errors meaning the device is missing map to file-not-found; every other open failure is
    // reported as access denied.
    SetLastError(errno == ENOENT || errno == ENXIO || errno == ENODEV ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (os::Stat(fd, &st) != 0) {
    os::Close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  {
    OpenPorts& open = Open();
    std::lock_guard<std::mutex> lock(open.mutex);
    // The insert fails when this device/inode pair is already open in the process, so a second
    // open of the same port is refused even through another name or path.
    if (!open.ports.insert({st.st_dev, st.st_ino}).second) {
      os::Close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  // From here the object owns the descriptor and the entry in the set.
  auto object =
      std::make_shared<SerialPortObject>(fd, access, port->parallel || !isatty(fd), st.st_dev, st.st_ino);
  if (isatty(fd)) {
    (void)ioctl(fd, TIOCEXCL);
    termios tio;
    if (tcgetattr(fd, &tio) == 0) {
      // Raw mode with VMIN 1 and VTIME 0 makes a read return as soon as one byte is there; the
      // timing comes from the polls in Read.
      cfmakeraw(&tio);
      tio.c_cflag |= CLOCAL | CREAD;
      tio.c_cc[VMIN] = 1;
      tio.c_cc[VTIME] = 0;
      // These start and stop characters match the XonChar and XoffChar defaults of a fresh DCB.
      tio.c_cc[VSTART] = 0x11;
      tio.c_cc[VSTOP] = 0x13;
      tcsetattr(fd, TCSANOW, &tio);
    }
  }
  // Blocking from now on: every transfer polls first, by the time-outs.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the handle table holds the object; when the last reference goes, the destructor
  // frees the set entry.
  return InsertHandle(object);
}

SerialPortObject::SerialPortObject(int fd, DWORD access, bool parallel, dev_t device, ino_t inode)
    : FileObject(fd, access), parallel_(parallel), deviceId_(device), inode_(inode) {
  dcb_.DCBlength = sizeof(DCB);
  // The defaults are binary mode with DTR and RTS enabled. A DCB saved by an earlier SetState on
  // the same device replaces them whole.
  dcb_.Flags = DCB_BINARY | (DTR_CONTROL_ENABLE << DCB_DTR_CONTROL_SHIFT) | (RTS_CONTROL_ENABLE << DCB_RTS_CONTROL_SHIFT);
  dcb_.XonLim = 2048;
  dcb_.XoffLim = 512;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
  OpenPorts& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  auto kept = open.states.find({deviceId_, inode_});
  if (kept != open.states.end()) dcb_ = kept->second;
}

SerialPortObject::~SerialPortObject() {
  OpenPorts& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  // Only the open marker is removed; states keeps the DCB for the next open.
  open.ports.erase({deviceId_, inode_});
}

COMMTIMEOUTS SerialPortObject::Timeouts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}

BOOL SerialPortObject::Read(void* buffer, DWORD count, DWORD* read) {
  *read = 0;
  if (count == 0) return TRUE;
  // The time-outs are copied under the lock, so a SetTimeouts call during the read cannot change
  // them midway.
  COMMTIMEOUTS t = Timeouts();
  BYTE* out = static_cast<BYTE*>(buffer);
  int64_t total;
  bool returnOnAny = false;
  // A MAXDWORD interval with both totals zero makes the read return at once with whatever is
  // already buffered, which may be nothing.
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
    total = 0;
    returnOnAny = true;
  } else if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
             t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD) {
    // A MAXDWORD interval and multiplier with a finite constant wait up to the constant for the
    // first bytes, then return with them.
    total = t.ReadTotalTimeoutConstant;
    returnOnAny = true;
  } else {
    // Example: multiplier 2, constant 50 and count 100 give 250 ms; when both are zero the read
    // waits without limit.
    total = TotalLimit(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count);
  }
  // The interval counts only between bytes: once something has been read, each wait is capped at
  // it, so a longer gap ends the read.
  const bool useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  const int64_t deadline = total < 0 ? -1 : NowMs() + total;
  while (*read < count) {
    int64_t wait = deadline < 0 ? -1 : deadline - NowMs();
    // Past the deadline the poll still runs with a wait of 0, so bytes already buffered are
    // collected before the read gives up.
    if (wait < 0 && deadline >= 0) wait = 0;
    if (*read > 0 && useInterval && (wait < 0 || wait > int64_t(t.ReadIntervalTimeout))) wait = t.ReadIntervalTimeout;
    short revents = 0;
    int rc = PollFor(fd(), POLLIN, wait, &revents);
    if (rc < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    // A time-out ends the read successfully; the caller sees *read below count.
    if (rc == 0) break;
    if ((revents & POLLIN) == 0) {
      // Hung up or in error with nothing left to read: the device is gone.
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    // Only what is left of count is requested. A read may return fewer bytes, and the loop goes on
    // until it has count, the deadline passes or the interval runs out.
    ssize_t got = os::Read(fd(), out + *read, count - *read);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    // End of file on the device ends the read as a success.
    if (got == 0) break;
    *read += DWORD(got);
    if (returnOnAny) break;
  }
  return TRUE;
}

BOOL SerialPortObject::Write(const void* buffer, DWORD count, DWORD* written) {
  *written = 0;
  COMMTIMEOUTS t = Timeouts();
  // With a count of zero the loop never runs and the write succeeds with nothing written.
  int64_t total = TotalLimit(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count);
  const int64_t deadline = total < 0 ? -1 : NowMs() + total;
  const BYTE* in = static_cast<const BYTE*>(buffer);
  while (*written < count) {
    int64_t wait = deadline < 0 ? -1 : deadline - NowMs();
    // Unlike Read, a deadline that has passed stops the loop before polling, so the call returns
    // TRUE with fewer bytes written.
    if (wait < 0 && deadline >= 0) break;
    short revents = 0;
    int rc = PollFor(fd(), POLLOUT, wait, &revents);
    // A ready result without POLLOUT means the device hung up or is in error.
    if (rc < 0 || (rc > 0 && (revents & POLLOUT) == 0)) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (rc == 0) break;
    ssize_t put = os::Write(fd(), in + *written, count - *written);
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    *written += DWORD(put);
  }
  return TRUE;
}

BOOL SerialPortObject::Transmit(char c) {
  DWORD written = 0;
  if (!Write(&c, 1, &written)) return FALSE;
  // A short write means the write total time-out ran out, and it is reported as ERROR_TIMEOUT.
  if (written != 1) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

BOOL SerialPortObject::GetProperties(COMMPROP* p) {
  // The struct is zeroed first, so every field not set below reads 0; for a parallel port that
  // includes dwMaxBaud and the capability masks.
  std::memset(p, 0, sizeof *p);
  p->wPacketLength = WORD(sizeof *p);
  p->wPacketVersion = 2;
  p->dwServiceMask = SP_SERIALCOMM;
  std::lock_guard<std::mutex> lock(mutex_);
  p->dwCurrentTxQueue = outQueue_;
  p->dwCurrentRxQueue = inQueue_;
  if (parallel_) {
    p->dwProvSubType = PST_PARALLELPORT;
    return TRUE;
  }
  p->dwMaxBaud = BAUD_115200;
  p->dwProvSubType = PST_RS232;
  p->dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR |
                          PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
  p->dwSettableParams = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK | SP_RLSD;
  // The settable baud rates are the union of the flags in the table.
  for (const BaudRate& rate : kBaudRates) p->dwSettableBaud |= rate.flag;
  p->wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
  p->wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE | PARITY_ODD | PARITY_EVEN |
                           PARITY_MARK | PARITY_SPACE;
  return TRUE;
}

BOOL SerialPortObject::GetState(DCB* dcb) {
  termios tio;
  if (parallel_ || tcgetattr(fd(), &tio) != 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  DCB d = dcb_;
  d.DCBlength = sizeof(DCB);
  speed_t speed = cfgetospeed(&tio);
  // A speed not in the table leaves the BaudRate taken from the saved dcb_.
  for (const BaudRate& rate : kBaudRates)
    if (rate.speed == speed) d.BaudRate = rate.rate;
  switch (tio.c_cflag & CSIZE) {
    case CS5: d.ByteSize = 5; break;
    case CS6: d.ByteSize = 6; break;
    case CS7: d.ByteSize = 7; break;
    // Any size other than CS5 to CS7 is reported as 8.
    default: d.ByteSize = 8; break;
  }
  // With CMSPAR the parity is mark when PARODD is set and space when it is not; these are the same
  // bits SetState writes.
  if ((tio.c_cflag & PARENB) == 0) d.Parity = NOPARITY;
  else if (tio.c_cflag & CMSPAR) d.Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  else d.Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  // CSTOPB reads as 1.5 stop bits for 5-bit bytes and as 2 otherwise, matching the rules SetState
  // enforces.
  d.StopBits = (tio.c_cflag & CSTOPB) ? (d.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
  // Only OUTX, INX and PARITY come from the tty; every other flag, such as DTR and RTS control,
  // comes from the saved DCB.
  auto setFlag = [&d](DWORD flag, bool on) { d.Flags = on ? (d.Flags | flag) : (d.Flags & ~flag); };
  setFlag(DCB_OUTX, (tio.c_iflag & IXON) != 0);
  setFlag(DCB_INX, (tio.c_iflag & IXOFF) != 0);
  setFlag(DCB_PARITY, (tio.c_iflag & INPCK) != 0);
  d.XonChar = char(tio.c_cc[VSTART]);
  d.XoffChar = char(tio.c_cc[VSTOP]);
  *dcb = d;
  return TRUE;
}

BOOL SerialPortObject::SetState(const DCB& dcb) {
  speed_t speed = 0;
  bool known = false;
  for (const BaudRate& rate : kBaudRates)
    if (rate.rate == dcb.BaudRate) {
      speed = rate.speed;
      known = true;
    }
  bool xonXoff = (dcb.Flags & (DCB_OUTX | DCB_INX)) != 0;
  // Every input is checked before the tty is touched, so a rejected DCB changes nothing. The
  // rules: 1.5 stop bits need 5-bit bytes, 2 stop bits need more than 5, and XON/XOFF needs two
  // different characters.
  if (!known || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS ||
      (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) || (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5) ||
      (xonXoff && dcb.XonChar == dcb.XoffChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios tio;
  if (parallel_ || tcgetattr(fd(), &tio) != 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // The settings start from raw mode each time, so bits left from earlier are cleared; only the
  // fields taken from the DCB are then set.
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // ByteSize has been checked to lie in 5..8, so the index is 0..3; for example, 7 gives CS7.
  tio.c_cflag |= kSizes[dcb.ByteSize - 5];
  switch (dcb.Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // Both ONE5STOPBITS and TWOSTOPBITS map to CSTOPB; the byte size decides which of them the tty
  // applies.
  if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
  DWORD rtsControl = (dcb.Flags & DCB_RTS_CONTROL_MASK) >> DCB_RTS_CONTROL_SHIFT;
  // CTS output flow and RTS handshake both turn on the tty's single combined hardware flow
  // control.
  if ((dcb.Flags & DCB_OUTX_CTS_FLOW) || rtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | INPCK);
  if (dcb.Flags & DCB_OUTX) tio.c_iflag |= IXON;
  if (dcb.Flags & DCB_INX) tio.c_iflag |= IXOFF;
  if (dcb.Flags & DCB_PARITY) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = cc_t(dcb.XonChar);
  tio.c_cc[VSTOP] = cc_t(dcb.XoffChar);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd(), TCSANOW, &tio) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // The modem lines are set only after tcsetattr succeeds, and their own failures are ignored.
  ApplyModemLines(fd(), dcb);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dcb_ = dcb;
  }
  OpenPorts& open = Open();
  std::lock_guard<std::mutex> lock(open.mutex);
  // mutex_ is released before open.mutex is taken. The DCB is saved per device, so the next open
  // of this port starts from it.
  open.states[{deviceId_, inode_}] = dcb;
  return TRUE;
}

// The queue sizes are only stored here and reported back by GetProperties.
BOOL SerialPortObject::Setup(DWORD inQueue, DWORD outQueue) {
  std::lock_guard<std::mutex> lock(mutex_);
  inQueue_ = inQueue;
  outQueue_ = outQueue;
  return TRUE;
}

BOOL SerialPortObject::SetMask(DWORD mask) {
  // Bits outside kKnownEvents are rejected. The mask is only stored and returned by GetMask.
  constexpr DWORD kKnownEvents = 0x1FFF;
  if ((mask & ~kKnownEvents) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  eventMask_ = mask;
  return TRUE;
}

BOOL SerialPortObject::GetMask(DWORD* mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  *mask = eventMask_;
  return TRUE;
}

BOOL SerialPortObject::GetTimeouts(COMMTIMEOUTS* timeouts) {
  *timeouts = Timeouts();
  return TRUE;
}

BOOL SerialPortObject::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The new time-outs take effect from the next Read or Write, since each copies them when it
  // starts.
  timeouts_ = timeouts;
  return TRUE;
}

}  // namespace vnplatform
