#include "platform/sys/TextFiles.h"

#include <cstdio>

#include "platform/sys/CodePages.h"

std::string LogTextBytes(std::string_view utf8) {
  const int codePage = SystemAnsiCodePage();
  if (codePage == 936 || codePage == 950) return EncodeCodePageLossy(utf8, codePage);
  return std::string(utf8);
}

bool AppendLogLine(const std::string& fileName, std::string_view utf8Line) {
  try {
    std::string bytes = LogTextBytes(utf8Line);
    bytes += "\n";
    std::FILE* file = std::fopen(fileName.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed;
  } catch (...) {
    return false;
  }
}
