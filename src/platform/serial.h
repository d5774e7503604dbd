// Serial ports: the Win32 communications calls over the platform's ttys.
//
// CreateFileA (platform/file.h) opens "COM1" to "COM4" and "LPT1", "LPT2"
// (any case, with or without a "\\.\" prefix) as ports. Each maps to a device
// path: the environment variable VNFACET_PORT_<NAME> (e.g. VNFACET_PORT_COM1)
// when it is set, else /dev/ttyS0 to /dev/ttyS3 and /dev/lp0, /dev/lp1. A
// variable set to an empty text means the machine has no such port
// (ERROR_FILE_NOT_FOUND). A port is opened exclusively (a second open, from
// this process or another, fails with ERROR_ACCESS_DENIED) and raw, without
// becoming the process's controlling terminal. ReadFile and WriteFile
// (platform/file.h) on a port keep the port's COMMTIMEOUTS; a fresh port has
// kFreshPortTimeouts, so that no read waits for ever.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// The device control block: 28 bytes, as the Win32 ports take it. The bit
// fields of the flags word are addressed through the DCB_* masks.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD Flags;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "the control block keeps its 32-bit size");
typedef DCB* LPDCB;

// The flags word of a DCB.
#define DCB_BINARY 0x00000001u
#define DCB_PARITY 0x00000002u
#define DCB_OUTX_CTS_FLOW 0x00000004u
#define DCB_OUTX_DSR_FLOW 0x00000008u
#define DCB_DTR_CONTROL_MASK 0x00000030u
#define DCB_DTR_CONTROL_SHIFT 4
#define DCB_DSR_SENSITIVITY 0x00000040u
#define DCB_TX_CONTINUE_ON_XOFF 0x00000080u
#define DCB_OUTX 0x00000100u
#define DCB_INX 0x00000200u
#define DCB_ERROR_CHAR 0x00000400u
#define DCB_NULL 0x00000800u
#define DCB_RTS_CONTROL_MASK 0x00003000u
#define DCB_RTS_CONTROL_SHIFT 12
#define DCB_ABORT_ON_ERROR 0x00004000u

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200

struct COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  WCHAR wcProvChar[1];
};
typedef COMMPROP* LPCOMMPROP;

#define SP_SERIALCOMM 0x00000001u

#define PST_UNSPECIFIED 0x00000000u
#define PST_RS232 0x00000001u
#define PST_PARALLELPORT 0x00000002u

#define PCF_DTRDSR 0x0001u
#define PCF_RTSCTS 0x0002u
#define PCF_RLSD 0x0004u
#define PCF_PARITY_CHECK 0x0008u
#define PCF_XONXOFF 0x0010u
#define PCF_SETXCHAR 0x0020u
#define PCF_TOTALTIMEOUTS 0x0040u
#define PCF_INTTIMEOUTS 0x0080u
#define PCF_SPECIALCHARS 0x0100u
#define PCF_16BITMODE 0x0200u

#define SP_PARITY 0x0001u
#define SP_BAUD 0x0002u
#define SP_DATABITS 0x0004u
#define SP_STOPBITS 0x0008u
#define SP_HANDSHAKING 0x0010u
#define SP_PARITY_CHECK 0x0020u
#define SP_RLSD 0x0040u

#define BAUD_075 0x00000001u
#define BAUD_110 0x00000002u
#define BAUD_134_5 0x00000004u
#define BAUD_150 0x00000008u
#define BAUD_300 0x00000010u
#define BAUD_600 0x00000020u
#define BAUD_1200 0x00000040u
#define BAUD_1800 0x00000080u
#define BAUD_2400 0x00000100u
#define BAUD_4800 0x00000200u
#define BAUD_7200 0x00000400u
#define BAUD_9600 0x00000800u
#define BAUD_14400 0x00001000u
#define BAUD_19200 0x00002000u
#define BAUD_38400 0x00004000u
#define BAUD_56K 0x00008000u
#define BAUD_128K 0x00010000u
#define BAUD_115200 0x00020000u
#define BAUD_57600 0x00040000u
#define BAUD_USER 0x10000000u

#define DATABITS_5 0x0001u
#define DATABITS_6 0x0002u
#define DATABITS_7 0x0004u
#define DATABITS_8 0x0008u
#define DATABITS_16 0x0010u
#define DATABITS_16X 0x0020u

#define STOPBITS_10 0x0001u
#define STOPBITS_15 0x0002u
#define STOPBITS_20 0x0004u
#define PARITY_NONE 0x0100u
#define PARITY_ODD 0x0200u
#define PARITY_EVEN 0x0400u
#define PARITY_MARK 0x0800u
#define PARITY_SPACE 0x1000u

// Read time-outs as on Win32: a read ends when its count has come, when
// ReadTotalTimeoutMultiplier x count + ReadTotalTimeoutConstant milliseconds
// have passed (no limit when both are 0), or when more than
// ReadIntervalTimeout milliseconds pass between two bytes (0: not used).
// ReadIntervalTimeout MAXDWORD with both total fields 0 returns at once with
// what is there; with the multiplier also MAXDWORD and a constant between 0
// and MAXDWORD, a read returns as soon as any byte is there, or after the
// constant with none. A write ends after WriteTotalTimeoutMultiplier x count +
// WriteTotalTimeoutConstant milliseconds (no limit when both are 0).
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;
#define MAXDWORD 0xFFFFFFFFu

constexpr COMMTIMEOUTS kFreshPortTimeouts = {50, 0, 1000, 0, 1000};

#define EV_RXCHAR 0x0001u
#define EV_RXFLAG 0x0002u
#define EV_TXEMPTY 0x0004u
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u
#define EV_PERR 0x0200u
#define EV_RX80FULL 0x0400u
#define EV_EVENT1 0x0800u
#define EV_EVENT2 0x1000u

#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// A port that is a tty reports an RS-232 provider with the settings below; a
// parallel port reports PST_PARALLELPORT and has no DCB. Calls on a handle
// that is not a port fail with ERROR_INVALID_HANDLE.
BOOL GetCommProperties(HANDLE port, COMMPROP* properties);
// The DCB maps onto the tty: baud rate (the standard rates), data bits 5 to 8,
// parity, one or two stop bits (one and a half only with 5 data bits), CTS
// output flow (or RTS handshaking) as hardware flow control, XON/XOFF flow
// with its characters; DTR and RTS are raised or dropped by their control
// fields (ports that have no modem lines, such as a pseudo-terminal, ignore
// that). The other fields are kept and read back as set. XonChar equal to
// XoffChar is refused (ERROR_INVALID_PARAMETER) only while XON/XOFF flow is on.
BOOL GetCommState(HANDLE port, DCB* dcb);
BOOL SetCommState(HANDLE port, DCB* dcb);
// Records the queue sizes the caller asks for; the tty's queues stay as they are.
BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
BOOL SetCommMask(HANDLE port, DWORD eventMask);
BOOL GetCommMask(HANDLE port, DWORD* eventMask);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
// Sends one byte, waiting for room up to the write time-out.
BOOL TransmitCommChar(HANDLE port, char c);

VNF_PLATFORM_END_EXPORTS
