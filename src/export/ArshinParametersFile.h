#pragma once
// Writing "arshin_params.txt": the commented template of a first start, the
// file the parameters dialog writes (Windows-1251, CRLF, the lines it does
// not know kept), and the checks of what the registry's schema will demand.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/ArshinParameters.h"

namespace zr3 {

// The first start's file: comment lines (no brackets, so nothing in them
// reads as a key) and every key with an empty value. UTF-8 here.
std::string ArshinParametersTemplate();

// Writes the template when the file is missing. True when it is there then.
bool EnsureArshinParametersFile(const std::filesystem::path& path);

// The file's text (UTF-8 here) holding `p`: the lines of `existing` that
// carry no key stay where they are; the keys are written, one line each (an
// instrument with its sub-keys on one line), where the first key line was
// (at the end when there was none). Lines end in "\r\n".
std::string ArshinParametersText(const ArshinParameters& p, std::string_view existing);

// What the schema would refuse, one line per value ("Знак поверителя: ...").
// Empty when every value may go.
std::vector<std::string> CheckArshinParameters(const ArshinParameters& p);

// Writes `p` into the file atomically in Windows-1251. False with the
// system's reason.
bool SaveArshinParameters(const std::filesystem::path& path, const ArshinParameters& p,
                          std::string* error);

}  // namespace zr3
