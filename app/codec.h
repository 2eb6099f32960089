#pragma once
// CP932 (Windows Shift-JIS) bytes <-> Unicode, at the shell boundary only.
// glibc iconv's "CP932" maps what Linux input methods type (U+301C WAVE DASH,
// U+2016, U+2212, U+2014) to the bytes Windows stores (0x81 0x60 ...); Qt's
// ICU-backed "windows-31j" does not, so it is not used here.
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace mirufe {

// Never fails: a byte that is not part of a valid character shows as U+FFFD.
QString FromCp932(std::string_view bytes);

// nullopt when the text holds a character CP932 cannot store.
std::optional<std::string> ToCp932(const QString& text);

// True when every character of the text can be stored in CP932.
bool FitsCp932(const QString& text);

// Bytes from one iconv charset to another; nullopt when a character has no
// place in the target or the input is broken.
std::optional<std::string> ConvertCharset(std::string_view bytes, const char* from,
                                          const char* to);

}  // namespace mirufe
