// The .reg text format of registry exports ("Windows Registry Editor Version 5.00"), so that a
// store can be backed up, compared and moved between machines.
//
// Written as the registry editor writes it: UTF-16LE with a byte-order mark and CRLF line ends;
// one "[HIVE\path]" block per key, its values as "name"=... lines ("@" for the default value):
// "text" strings (backslash and quote escaped), dword:xxxxxxxx, hex:bytes for REG_BINARY and
// hex(N):bytes for every other type (the exact bytes, also for strings that do not end in one
// terminator). Read back: UTF-16LE or UTF-16BE with a byte-order mark, or UTF-8 with or without
// one; ";" comments, values continued over lines with a final backslash, "[-KEY]" (delete the key
// with everything below it) and "name"=- (delete the value).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "owutils/WinTypes.h"

namespace owutil {

struct RegValue {
  std::u16string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegKeyBlock {
  std::u16string path;  // full path starting with its long hive name
  std::vector<RegValue> values;
};

// The whole file as bytes.
std::string WriteRegFile(const std::vector<RegKeyBlock>& keys);

// One change a .reg file asks for, in file order.
struct RegChange {
  enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  std::u16string path;  // as written in the file (hive long or short)
  RegValue value;       // SetValue, DeleteValue (name only)
  int line = 0;
};

// Parses a whole file. Malformed input gives false with "line N: what is wrong" in `error`;
// nothing is changed then.
bool ReadRegFile(const std::string& bytes, std::vector<RegChange>& changes, std::string& error);

}  // namespace owutil
