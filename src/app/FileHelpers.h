#pragma once
// Whole-file text reading and writing, paths, system error texts and the
// digits-only reading of typed or scanned serial numbers. Stateless apart from
// the message-box handler that the main window installs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/SystemErrors.h"

namespace zr3 {

// Message boxes of these helpers go to the main window through this handler
// (text, caption, style; style values as zr3::mb, 0x40 = information icon).
// Without a handler the message is written to stderr.
using AppMessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
void SetAppMessageBoxHandler(AppMessageBoxHandler handler);
int ShowAppMessageBox(const std::string& text, const std::string& caption, unsigned style);

// Replaces a file as a whole: the bytes go to a temporary file in the same
// folder, are synced, and the temporary file is renamed over the old one. A
// failure (disk full, no room for the folder entry) leaves the old file as it
// was and removes the temporary one. A symbolic link is followed, so the link
// stays; an existing file keeps its permission bits, a new one gets 0666 less
// the umask. Every program file that is rewritten goes through here.
// 0 on success, else the errno value; `stage` (optional) is 1 when the
// temporary file could not be created, 2 when writing or renaming failed.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        int* stage = nullptr);

// Writes UTF-8 text as Windows-1251, replacing the file as a whole
// (WriteFileAtomically). 1 on success; 0 on failure after a message box
// "%s (gWriteTxtFile (1) - %s)" (system error text, path; (2) when the
// writing itself failed) with the caption "Информация".
int gWriteTxtFile(const std::filesystem::path& path, std::string_view text);
// Reads a Windows-1251 file as UTF-8 text, up to its first zero byte. 1 on
// success; 0 with "%s (gReadTxtFile (1) - %s)" in error and nothing shown.
int gReadTxtFile(const std::filesystem::path& path, std::string& text, std::string& error);
// The same without conversion: bytes as they are on disk.
int gWriteTxtFileBytes(const std::filesystem::path& path, std::string_view bytes);
int gReadTxtFileBytes(const std::filesystem::path& path, std::string& bytes, std::string& error);


// Path whose file name ends with the extension: every occurrence of the
// extension is removed from the file name, then it is appended. A path
// without a directory separator comes back unchanged.
std::string EnsureExtension(const std::string& path, const std::string& extension);

// Creates every missing folder of the path. 1 when the whole path exists as a
// folder afterwards; else 0 with the system error text in *error (if given).
// Folders created before a failure stay.
int CreateDirectoryPath(const std::filesystem::path& path, std::string* error = nullptr);

bool DirectoryExists(const std::filesystem::path& path);
bool FileExists(const std::filesystem::path& path);
// Search form of the existence test: the file name may hold the wildcards '*'
// and '?'; true when some matching entry of the folder is not a folder.
bool FileFound(const std::filesystem::path& pattern);

// Removes every character that is not 0-9; returns how many were removed.
int KeepDigits(std::string& text);
// Decimal value of the digits of the text (0 when none); saturates instead of
// overflowing.
uint64_t DigitsToNumber(std::string_view text);

}  // namespace zr3
