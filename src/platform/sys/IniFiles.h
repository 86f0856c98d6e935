#pragma once
// INI files with the Windows profile rules: sections and keys are compared
// without regard to case, keys and values are trimmed, a missing file, section
// or key gives the default, and writing creates the file and the section.
// Comment lines start with ';'. Files are UTF-8 text.
//
// Each call reads the file afresh and each write saves it, so two objects on
// the same file see each other's changes, as profile calls do.

#include <string>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  // "1"/"0" as stored by WriteBool; other integers: non-zero is true.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Raise Exception when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Key names of the section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // "NAME=VALUE" lines of the section, in file order.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  std::vector<std::string> ReadSections() const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  std::string fileName_;
};
