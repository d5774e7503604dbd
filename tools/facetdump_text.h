// The texts that facetdump prints: numbers that read back as the value the
// library gave, colours, HRESULTs with their texts, and the conversions
// between the command line's UTF-8 and the library's BSTRs.
#pragma once

#include <string>

#include "platform/automation.h"

// The shortest text that reads back as the same value: 0.9775390625, 0.1,
// 1e-07 (a float as a float: 14.4775, not 14.477499961853027).
std::string NumberText(double value);
std::string NumberText(float value);

// A COLORREF (0x00BBGGRR, as the styles interface gives it) as the web form
// of the colour and the value itself: "#BF7F3F (0x003F7FBF)".
std::string ColourText(LONG colour);

// "0x80004005 Unspecified error": the HRESULT and the system's text of it,
// with insert in place of every insert ("%1", "%2") that some texts hold (a
// file's name).
std::string ResultText(HRESULT hr, const char* insert = nullptr);

// The BSTR of UTF-8 text; NULL when the text is not UTF-8; std::bad_alloc
// when memory runs out.
BSTR Utf8ToBstr(const char* text);
// The UTF-8 of a BSTR ("" for NULL).
std::string BstrToUtf8(BSTR text);
