/*
 * Checks the platform's Win32-style debug output, message formatting, local memory and last-error
 * calls against the results a Windows caller expects. OutputDebugStringA texts go to a sink
 * installed with SetDebugOutputSink, or to standard error when VNFACET_DEBUG_OUTPUT is set and no
 * sink is installed. Each test that installs a sink removes it again, so later tests start without
 * one. FormatAllocated wraps FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER, and
 * FormatFromString feeds it a variadic list, so most FormatMessage checks compare a returned
 * string and the error left in an out parameter.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/storage.h"

namespace {

// Sink callback: context must point to a std::vector<std::string>, and each text is appended as a
// copy; building a string from null would be undefined, and the tests expect null texts never to
// reach a sink.
void CollectText(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// FormatMessageA with an allocated buffer; the text, or "" with *error set.
std::string FormatAllocated(DWORD flags, const void* source, DWORD id, DWORD language, DWORD* error,
                            va_list* arguments = nullptr) {
  // Starts null so that a failing call can be checked to have left no buffer behind.
  char* text = nullptr;
  // Primes the last error, so a code read after a failure must have been set by FormatMessageA
  // itself.
  SetLastError(0xDEAD);
  // With ALLOCATE_BUFFER the buffer argument receives the address of the allocated text, hence the
  // cast of &text; an nSize of 0 asks for no minimum allocation.
  const DWORD length = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, source, id, language,
                                      reinterpret_cast<char*>(&text), 0, arguments);
  *error = length == 0 ? GetLastError() : ERROR_SUCCESS;
  // A failure returns the empty string; success never does, because a length of 0 is the failure
  // signal.
  if (length == 0) {
    EXPECT_EQ(nullptr, text);
    return std::string();
  }
  std::string result(text);
  // The returned length counts characters without the terminator, e.g. 19 for "Access is
  // denied.\r\n".
  EXPECT_EQ(length, result.size());
  // The allocated text is released with LocalFree, which answers null on success.
  EXPECT_EQ(nullptr, LocalFree(text));
  return result;
}

// Formats a literal format with FORMAT_MESSAGE_FROM_STRING, using this function's own variadic
// arguments as the va_list; the error code is dropped, so a failure shows only as an empty result.
std::string FormatFromString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DWORD error;
  std::string text = FormatAllocated(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, &error, &args);
  va_end(args);
  return text;
}

}  // namespace

// The empty text is delivered and the null one dropped; once the sink is removed with a null
// callback, nothing more arrives.
TEST(OutputDebugString, SinkReceivesEachTextUntilRemoved) {
  std::vector<std::string> texts;
  SetDebugOutputSink(CollectText, &texts);
  OutputDebugStringA("first\r\n");
  OutputDebugStringA("");
  OutputDebugStringA(nullptr);
  SetDebugOutputSink(nullptr, nullptr);
  OutputDebugStringA("after");
  // Only the two texts sent while the sink was installed, and not the null one, may appear.
  EXPECT_EQ((std::vector<std::string>{"first\r\n", ""}), texts);
}

TEST(OutputDebugString, GoesToStandardErrorOnlyWhenAsked) {
  // Clears the variable first, so the environment the tests run in cannot decide the first
  // expectation.
  unsetenv("VNFACET_DEBUG_OUTPUT");
  testing::internal::CaptureStderr();
  OutputDebugStringA("quiet");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  // The overwrite flag 1 replaces any value already set.
  setenv("VNFACET_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  OutputDebugStringA("loud\n");
  EXPECT_EQ("loud\n", testing::internal::GetCapturedStderr());

  // An installed sink takes precedence: with the variable still set, nothing reaches standard
  // error.
  std::vector<std::string> texts;
  SetDebugOutputSink(CollectText, &texts);
  testing::internal::CaptureStderr();
  OutputDebugStringA("captured");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  SetDebugOutputSink(nullptr, nullptr);
  // Restores the unset state for later tests.
  unsetenv("VNFACET_DEBUG_OUTPUT");
  EXPECT_EQ(1u, texts.size());
}

// Every system message is looked up with language 0 and with 0x409; both must give the same text,
// ending in CR LF.
TEST(FormatMessage, SystemTextsInEnglishEndInCrLf) {
  const struct {
    DWORD id;
    const char* text;
  } cases[] = {
      {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
      {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
      {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
      {ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process.\r\n"},
      {ERROR_FILE_EXISTS, "The file exists.\r\n"},
      {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
      {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
      {ERROR_MORE_DATA, "More data is available.\r\n"},
      {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
      {ERROR_INVALID_ADDRESS, "Attempt to access invalid address.\r\n"},
      {ERROR_NO_UNICODE_TRANSLATION,
       "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
      {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section.\r\n"},
      {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file.\r\n"},
      {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file.\r\n"},
      {DWORD(E_FAIL), "Unspecified error\r\n"},
      {DWORD(E_NOTIMPL), "Not implemented\r\n"},
      {DWORD(E_NOINTERFACE), "No such interface supported\r\n"},
      {DWORD(E_POINTER), "Invalid pointer\r\n"},
      {DWORD(E_UNEXPECTED), "Catastrophic failure\r\n"},
      // FACILITY_WIN32 HRESULTs answer with their Win32 code's text.
      {DWORD(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation.\r\n"},
      {DWORD(E_INVALIDARG), "The parameter is incorrect.\r\n"},
      {DWORD(E_ACCESSDENIED), "Access is denied.\r\n"},
      {DWORD(STG_E_READFAULT), "A disk error occurred during a read operation.\r\n"},
      {DWORD(STG_E_DOCFILECORRUPT), "The docfile has been corrupted.\r\n"},
      {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class\r\n"},
      {0x8002000B /* DISP_E_BADINDEX */, "Invalid index.\r\n"},
  };
  for (const auto& c : cases) {
    for (DWORD language : {DWORD(0), DWORD(0x409)}) {
      DWORD error;
      // The id is streamed in hex so that a failing case can be told apart in the output.
      EXPECT_EQ(c.text, FormatAllocated(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, c.id, language, &error))
          << std::hex << c.id;
    }
  }
}

// Each case must fail with an empty result and leave its specific last error.
TEST(FormatMessage, FailsAsWindowsDoes) {
  const struct {
    DWORD flags;
    const void* source;
    DWORD id;
    DWORD language;
    DWORD error;
  } cases[] = {
      {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x1234567, 0x409, ERROR_MR_MID_NOT_FOUND},
      {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, STATUS_NO_MEMORY, 0x409, ERROR_MR_MID_NOT_FOUND},
      {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0x407, ERROR_RESOURCE_LANG_NOT_FOUND},
      // The program carries no message table.
      {FORMAT_MESSAGE_FROM_HMODULE, nullptr, ERROR_FILE_NOT_FOUND, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {0, nullptr, ERROR_FILE_NOT_FOUND, 0, ERROR_INVALID_PARAMETER},
      // An insert without arguments.
      {FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(STG_E_FILENOTFOUND), 0, ERROR_INVALID_PARAMETER},
      // Line wrapping at a width is not served.
      {FORMAT_MESSAGE_FROM_SYSTEM | 40, nullptr, ERROR_FILE_NOT_FOUND, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    DWORD error;
    // The empty result alone cannot tell which failure happened, so the error is checked as well.
    EXPECT_EQ("", FormatAllocated(c.flags, c.source, c.id, c.language, &error)) << std::hex << c.id;
    EXPECT_EQ(c.error, error) << std::hex << c.id;
  }
}

// The module handle of ntdll serves NT status texts through FORMAT_MESSAGE_FROM_HMODULE.
TEST(FormatMessage, NtdllHandleCarriesNtStatusTexts) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  ASSERT_NE(nullptr, ntdll);
  DWORD error;
  EXPECT_EQ(
      "{Not Enough Quota}\r\nNot enough virtual memory or paging file quota is available to complete the "
      "specified operation.\r\n",
      FormatAllocated(FORMAT_MESSAGE_FROM_HMODULE, ntdll, STATUS_NO_MEMORY, 0x409, &error));
  EXPECT_EQ("The instruction at 0x%08lx referenced memory at 0x%08lx. The memory could not be %s.\r\n",
            FormatAllocated(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ntdll,
                            STATUS_ACCESS_VIOLATION, 0x409, &error));
  // Without IGNORE_INSERTS the "%0" of "%08lx" ends the text, as on Windows.
  EXPECT_EQ("The instruction at 0x",
            FormatAllocated(FORMAT_MESSAGE_FROM_HMODULE, ntdll, STATUS_ACCESS_VIOLATION, 0x409, &error));
  // A code the module lacks falls back to the system's table only when asked.
  EXPECT_EQ("", FormatAllocated(FORMAT_MESSAGE_FROM_HMODULE, ntdll, ERROR_FILE_NOT_FOUND, 0, &error));
  // The module lookup alone fails with the message-not-found error.
  EXPECT_EQ(DWORD(ERROR_MR_MID_NOT_FOUND), error);
  EXPECT_EQ("The system cannot find the file specified.\r\n",
            FormatAllocated(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, ntdll, ERROR_FILE_NOT_FOUND,
                            0, &error));
}

// Insert expansion, argument arrays and the escape sequences of FORMAT_MESSAGE_FROM_STRING.
TEST(FormatMessage, ExpandsInsertsAndEscapes) {
  DWORD error;
  EXPECT_EQ("%1 could not be found.\r\n", FormatAllocated(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                                          nullptr, DWORD(STG_E_FILENOTFOUND), 0, &error));
  // With FORMAT_MESSAGE_ARGUMENT_ARRAY the arguments pointer is an array of DWORD_PTR values
  // rather than a real va_list, hence the cast below; each insert takes one element.
  DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>("model.vnf")};
  EXPECT_EQ("model.vnf could not be found.\r\n",
            FormatAllocated(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                            DWORD(STG_E_FILENOTFOUND), 0, &error, reinterpret_cast<va_list*>(array)));

  // %1!d! prints 7, %2 the text, %3!u! 100, %% a literal percent sign, %. a literal period and %n
  // a CR LF.
  EXPECT_EQ("7 of files: 100% done.\r\n", FormatFromString("%1!d! of %2: %3!u!%% done%.%n", 7, "files", 100u));
  // Printf specifications between bangs: width 5 pads -42 to "  -42", 08X shows 42 as 0000002A,
  // and c prints the character.
  EXPECT_EQ("[  -42] [0000002A] [x]", FormatFromString("[%1!5d!] [%2!08X!] [%3!c!]", -42, 42, 'x'));
  // Inserts may take their arguments in any order; %2 is read first here.
  EXPECT_EQ("second then first", FormatFromString("%2 then %1", "first", "second"));
  // lx reads a 32-bit value and I64x a 64-bit one, so each argument must have the width its
  // specification names.
  EXPECT_EQ("ffffffff 123456789abc", FormatFromString("%1!lx! %2!I64x!", 0xFFFFFFFFu, 0x123456789ABCull));
  // %0 ends the output where it stands, with no CR LF added.
  EXPECT_EQ("stops here", FormatFromString("stops here%0 and not here"));

  // With the whole width mask set, the expected text shows the trailing CR LF turned into a single
  // space.
  EXPECT_EQ("The system cannot find the file specified. ",
            FormatAllocated(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                            ERROR_FILE_NOT_FOUND, 0, &error));
}

// The nSize of a caller's buffer counts the terminator too.
TEST(FormatMessage, CallerBufferMustHoldTextAndTerminator) {
  const std::string expected = "Access is denied.\r\n";
  char buffer[64];
  // 20 for the 19 characters of the text plus its terminator.
  const DWORD exact = DWORD(expected.size() + 1);
  EXPECT_EQ(expected.size(),
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, exact, nullptr));
  EXPECT_EQ(expected, buffer);
  SetLastError(0);
  // One character less fails and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, exact - 1,
                               nullptr));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// LPTR gives a zero-filled fixed block, and LocalFree answers null on success.
TEST(LocalMemory, ZeroInitAndFreeReturnsNull) {
  unsigned char* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 256));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(std::vector<unsigned char>(256, 0), std::vector<unsigned char>(block, block + 256));
  EXPECT_EQ(nullptr, LocalFree(block));
  // A zero-size fixed allocation still gives a non-null pointer that must be freed.
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(nullptr, empty);
  LocalFree(empty);
  // Moveable memory is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(nullptr, LocalAlloc(0x2 /* LMEM_MOVEABLE */, 16));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1, so reading 0 shows that the new thread began with a last error of its own.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  // The thread's own SetLastError does not reach this thread, which still holds
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(0u, seen);
  EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
}
