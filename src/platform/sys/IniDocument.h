#pragma once
// The text form shared by INI files and the registry stand-in: lines kept as
// they were read, so that a write changes only the line it must and keeps
// comments, blank lines and the order of everything else.
//
// Reading rules: a UTF-8 byte order mark is skipped, CRLF and LF line ends are
// both accepted, blank lines and lines starting with ';' are comments, a line
// "[name]" starts a section, "key=value" lines give values (key and value
// trimmed of surrounding blanks; the value is everything after the first
// '='), lines before the first section are ignored, the first of duplicate
// keys wins. Section and key names are compared without regard to (ASCII)
// case; a section given twice is read as one.
//
// Not thread-safe by itself; the file functions below serialise the
// read-modify-write of a file within the process.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniDocument {
 public:
  enum class TLoadResult { Loaded, Missing, Unreadable };

  // Reads the file; on Missing or Unreadable the document is empty.
  TLoadResult LoadFromFile(const std::string& fileName);
  void LoadFromText(std::string_view text);
  std::string SaveToText() const;
  // Writes the whole document to a temporary file beside the target and
  // renames it over the target, so the file is either old or new, never
  // half written. Raises EInOutError when that fails (for instance when the
  // folder does not exist).
  void SaveToFile(const std::string& fileName) const;

  bool SectionExists(std::string_view section) const;
  // Names of the sections in file order (each name once, first spelling).
  std::vector<std::string> Sections() const;
  bool FindValue(std::string_view section, std::string_view key, std::string& value) const;
  // The section's keys and values in file order, first of duplicates only.
  std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

  // Sets the value: replaces the first line of the key, else adds the key at
  // the end of the section, else adds the section at the end of the text.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  // Adds an empty section when it does not exist yet.
  void AddSection(std::string_view section);
  // Removes every line of the key in the section; false when there was none.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes the section's header and all its lines; false when there was none.
  bool EraseSection(std::string_view section);

  // Raises Exception for names and values a line cannot hold (line breaks,
  // '=' in a key, ']' in a section name, empty names).
  static void CheckSectionName(std::string_view section);
  static void CheckKeyName(std::string_view key);
  static void CheckValue(std::string_view value);

 private:
  enum class TLineKind { Other, Section, Value };
  struct TLineInfo {
    TLineKind kind;
    std::string name;   // section or key name, trimmed
    std::string value;  // value, trimmed
  };
  static TLineInfo Classify(const std::string& line);
  // Index one past the last key line of the section occurrence starting at
  // header index h (before any trailing blank or comment lines).
  size_t EndOfSection(size_t h) const;

  std::vector<std::string> lines_;
  bool crlf_ = false;
  bool bom_ = false;
};

// Serialises read-modify-write cycles on profile and registry files within
// the process.
class TIniWriteLock {
 public:
  TIniWriteLock();
  ~TIniWriteLock();
  TIniWriteLock(const TIniWriteLock&) = delete;
  TIniWriteLock& operator=(const TIniWriteLock&) = delete;
};
