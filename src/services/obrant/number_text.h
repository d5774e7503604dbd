// Numbers as registry texts: "%d" and "%lf" forms that read and write '.' as
// the decimal point whatever the C runtime's locale, so that a value saved
// under one user locale reads the same under another.
#pragma once

#include <string>

// The "%lf" text of value (six decimals), in full however long it is.
std::string FormatDoubleText(double value);
// "%lf" over a terminated text: leading space, a sign, digits with '.';
// 0.0 when the text holds no number.
double ParseDoubleText(const char* text);
// "%d" over a terminated text, wrapping at 32 bits as the 32-bit runtime
// does; 0 when the text holds no number.
int ParseIntText(const char* text);
