/*
 * Implements the line-keeping INI document and the TIniFile profile calls built on it.
 * TIniDocument holds the raw lines plus whether the text had a byte order mark and CRLF line ends.
 * Every query classifies the lines again with Classify, so nothing is cached and an edit touches
 * only the lines it changes. Each TIniFile read loads the file into a fresh document and drops it.
 * Each write checks its arguments, takes TIniWriteLock, loads with LoadForWrite, edits, and saves
 * through SaveToFile's temp-file-and-rename, so writes within the process cannot interleave their
 * load and save.
 */
#include "platform/sys/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/core/Exceptions.h"
#include "platform/sys/Environment.h"
#include "platform/sys/IniDocument.h"
#include "platform/sys/SysUtils.h"

namespace {

// Text for an errno value, used in SaveToFile's messages.
std::string ErrorText(int code) { return std::generic_category().message(code); }

// The mutex is a function-local static, so it is built on first use whatever order other statics
// start in.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// These are the lines EndOfSection steps over, so a key added to a section lands before the
// section's trailing blanks and comments.
bool IsBlankOrComment(const std::string& line) {
  const std::string t = Trim(line);
  return t.empty() || t[0] == ';';
}

}  // namespace

// ---------------------------------------------------------------- TIniDocument

TIniDocument::TLineInfo TIniDocument::Classify(const std::string& line) {
  // Examples: "[Main] ; x" gives Section "Main", because text after ']' is dropped; " a = b = c"
  // gives Value key "a" with value "b = c". "[open" without ']' and "=x" with an empty key are
  // Other, so they are kept in the text but never read.
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return {TLineKind::Other, {}, {}};
  if (t[0] == '[') {
    const size_t close = t.find(']');
    if (close == std::string::npos) return {TLineKind::Other, {}, {}};
    return {TLineKind::Section, Trim(std::string_view(t).substr(1, close - 1)), {}};
  }
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return {TLineKind::Other, {}, {}};
  std::string key = Trim(std::string_view(t).substr(0, eq));
  if (key.empty()) return {TLineKind::Other, {}, {}};
  return {TLineKind::Value, std::move(key), Trim(std::string_view(t).substr(eq + 1))};
}

void TIniDocument::LoadFromText(std::string_view text) {
  // The flags are reset so a reused document does not keep the previous text's byte order mark or
  // line-end style.
  lines_.clear();
  crlf_ = false;
  bom_ = false;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    text.remove_prefix(3);
  }
  // Splits on '\n'. A last line without a line end is kept, and a trailing '\n' adds no empty
  // line: "a\nb\n" and "a\nb" both give two lines.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    // A trailing '\r' is stripped from every line, but only one followed by '\n' marks the text as
    // CRLF, so a lone '\r' at the very end does not switch the style.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      if (!last) crlf_ = true;
    }
    lines_.emplace_back(line);
    pos = nl + 1;
  }
}

std::string TIniDocument::SaveToText() const {
  std::string out;
  if (bom_) out = "\xEF\xBB\xBF";
  // Every line, the last one included, gets the one style found at load, so mixed line ends come
  // back uniform and the text always ends with a line end.
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (const std::string& line : lines_) {
    out += line;
    out += eol;
  }
  return out;
}

TIniDocument::TLoadResult TIniDocument::LoadFromFile(const std::string& fileName) {
  // The document is cleared first, so it is empty on Missing and Unreadable.
  lines_.clear();
  crlf_ = false;
  bom_ = false;
  // An empty name, which RegistryFileName gives when no home folder is found, counts as Missing
  // rather than as an error.
  if (fileName.empty()) return TLoadResult::Missing;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a path through something that is not a folder, is Missing. Any other open
    // failure, such as a permission error, is Unreadable, which LoadForWrite refuses to overwrite.
    return (errno == ENOENT || errno == ENOTDIR) ? TLoadResult::Missing : TLoadResult::Unreadable;
  }
  struct stat st {};
  // A folder or device at the name is Unreadable, not Missing.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return TLoadResult::Unreadable;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    // Reads in 64 KiB chunks until end of file and retries a read interrupted by a signal.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return TLoadResult::Unreadable;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  LoadFromText(text);
  return TLoadResult::Loaded;
}

void TIniDocument::SaveToFile(const std::string& fileName) const {
  if (fileName.empty()) throw EInOutError(ENOENT, "Cannot write a profile file without a name");
  // Write through a symbolic link to the file it names instead of replacing the link.
  std::string target = fileName;
  struct stat lst {};
  // lstat sees the link itself, and realpath resolves the whole chain. When resolving fails, for
  // example for a dangling link, the link's own name stays the target.
  if (::lstat(fileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(fileName.c_str(), resolved) != nullptr) target = resolved;
  }
  // The temporary file gets the target's permission bits, so the rename keeps them. A new file
  // asks for 0666, which open reduces by the umask.
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // The process id plus a per-process counter keep temp names distinct between processes and
  // between calls, and O_EXCL refuses an existing file. For example, "a.ini" saved a third time by
  // process 412 uses "a.ini.tmp412_2".
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  // Each failure throws with the caller's file name, the errno text and the step that failed.
  auto fail = [&](int code, const char* what) {
    throw EInOutError(code, Format("Cannot write the file \"%s\": %s (%s)", fileName.c_str(),
                                   ErrorText(code).c_str(), what));
  };
  // The file is created beside the target, because rename replaces a file atomically only within
  // one file system.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail(errno, "create");
  const std::string text = SaveToText();
  size_t done = 0;
  // write may take less than asked, so the loop runs until the whole text is out.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      fail(code, "write");
    }
    done += static_cast<size_t>(n);
  }
  // fsync before the rename puts the new contents on disk before the name points to them. On
  // failure only the temporary file is removed and the target is left as it was.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    fail(code, "flush");
  }
  // Readers see either the old file or the complete new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    fail(code, "rename");
  }
}

bool TIniDocument::SectionExists(std::string_view section) const {
  for (const std::string& line : lines_) {
    const TLineInfo info = Classify(line);
    if (info.kind == TLineKind::Section && SameText(info.name, section)) return true;
  }
  return false;
}

// The inner scan keeps the first spelling of a repeated section: "[Main]" followed later by
// "[MAIN]" yields only "Main".
std::vector<std::string> TIniDocument::Sections() const {
  std::vector<std::string> result;
  for (const std::string& line : lines_) {
    TLineInfo info = Classify(line);
    if (info.kind != TLineKind::Section) continue;
    bool seen = false;
    for (const std::string& s : result) seen = seen || SameText(s, info.name);
    if (!seen) result.push_back(std::move(info.name));
  }
  return result;
}

bool TIniDocument::FindValue(std::string_view section, std::string_view key,
                             std::string& value) const {
  // Every occurrence of the section is scanned, since a repeated section reads as one, and the
  // first matching key in file order wins.
  bool inSection = false;
  for (const std::string& line : lines_) {
    TLineInfo info = Classify(line);
    if (info.kind == TLineKind::Section) {
      inSection = SameText(info.name, section);
    } else if (inSection && info.kind == TLineKind::Value && SameText(info.name, key)) {
      value = std::move(info.value);
      return true;
    }
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> TIniDocument::SectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> result;
  bool inSection = false;
  for (const std::string& line : lines_) {
    TLineInfo info = Classify(line);
    if (info.kind == TLineKind::Section) {
      inSection = SameText(info.name, section);
    } else if (inSection && info.kind == TLineKind::Value) {
      // Duplicate keys, even ones under a repeated header, keep the first value.
      bool seen = false;
      for (const auto& kv : result) seen = seen || SameText(kv.first, info.name);
      if (!seen) result.emplace_back(std::move(info.name), std::move(info.value));
    }
  }
  return result;
}

size_t TIniDocument::EndOfSection(size_t h) const {
  // Example: a header at index 0, then "a=1", "", "; note", "[Next]" gives 2, so a new key goes
  // after "a=1" and before the blank and the comment. A header with no keys gives h + 1. Other
  // lines, such as "[open", count as content and move the end past them.
  size_t end = h + 1;
  for (size_t i = h + 1; i < lines_.size(); ++i) {
    const TLineInfo info = Classify(lines_[i]);
    if (info.kind == TLineKind::Section) break;
    if (!IsBlankOrComment(lines_[i])) end = i + 1;
  }
  return end;
}

void TIniDocument::SetValue(std::string_view section, std::string_view key,
                            std::string_view value) {
  bool inSection = false;
  size_t header = std::string::npos;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TLineInfo info = Classify(lines_[i]);
    if (info.kind == TLineKind::Section) {
      inSection = SameText(info.name, section);
      // Only the first occurrence's header is remembered, so a missing key is added to the first
      // occurrence of a repeated section.
      if (inSection && header == std::string::npos) header = i;
    } else if (inSection && info.kind == TLineKind::Value && SameText(info.name, key)) {
      // The key keeps the spelling already in the file, and the line is rewritten without its
      // original spacing around '='.
      lines_[i] = info.name + "=" + std::string(value);
      return;
    }
  }
  std::string line = std::string(key) + "=" + std::string(value);
  if (header != std::string::npos) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(EndOfSection(header)),
                  std::move(line));
    return;
  }
  // No such section: AddSection appends the header, and the key follows it at the very end of the
  // text.
  AddSection(section);
  lines_.push_back(std::move(line));
}

void TIniDocument::AddSection(std::string_view section) {
  if (SectionExists(section)) return;
  // Keeps one blank line between the earlier text and the new header, unless the text is empty or
  // already ends blank.
  if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
  lines_.push_back("[" + std::string(section) + "]");
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  bool inSection = false;
  bool found = false;
  // The index advances only when nothing was erased, so the line that slides into position i is
  // checked too. Every duplicate of the key, under every occurrence of the section, is removed.
  for (size_t i = 0; i < lines_.size();) {
    const TLineInfo info = Classify(lines_[i]);
    if (info.kind == TLineKind::Section) inSection = SameText(info.name, section);
    if (inSection && info.kind == TLineKind::Value && SameText(info.name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

bool TIniDocument::EraseSection(std::string_view section) {
  bool inSection = false;
  bool found = false;
  for (size_t i = 0; i < lines_.size();) {
    const TLineInfo info = Classify(lines_[i]);
    if (info.kind == TLineKind::Section) {
      inSection = SameText(info.name, section);
      found = found || inSection;
    }
    // Everything from the header up to the next header of another name goes, comments included. A
    // later repeat of the same section is erased as well.
    if (inSection) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return found;
}

void TIniDocument::CheckSectionName(std::string_view section) {
  // A ']' would end the header early, and a line break would split the line.
  if (Trim(section).empty()) throw Exception("A profile section needs a name");
  if (section.find_first_of("]\r\n") != std::string_view::npos)
    throw Exception("Invalid profile section name \"" + std::string(section) + "\"");
}

void TIniDocument::CheckKeyName(std::string_view key) {
  const std::string t = Trim(key);
  if (t.empty()) throw Exception("A profile key needs a name");
  // A key whose trimmed form starts with ';' or '[' would read back as a comment or a header, and
  // an '=' would move the split point.
  if (t[0] == ';' || t[0] == '[' || key.find_first_of("=\r\n") != std::string_view::npos)
    throw Exception("Invalid profile key name \"" + std::string(key) + "\"");
}

void TIniDocument::CheckValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw Exception("A profile value cannot hold a line break");
}

// The lock is held for the object's lifetime. std::mutex is not recursive, so code holding one
// TIniWriteLock must not create another.
TIniWriteLock::TIniWriteLock() { WriteMutex().lock(); }
TIniWriteLock::~TIniWriteLock() { WriteMutex().unlock(); }

// -------------------------------------------------------------------- TIniFile

namespace {

TIniDocument Load(const std::string& fileName) {
  // The load result is ignored, so a missing or unreadable file reads as empty and callers get
  // their defaults.
  TIniDocument doc;
  doc.LoadFromFile(fileName);
  return doc;
}

// Loads the file for a change; a file that exists but cannot be read must not
// be replaced by one holding only the new value.
TIniDocument LoadForWrite(const std::string& fileName) {
  TIniDocument doc;
  if (doc.LoadFromFile(fileName) == TIniDocument::TLoadResult::Unreadable)
    throw EInOutError(EACCES, "Cannot read the file \"" + fileName + "\" to change it");
  return doc;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::string value;
  // Section and key are trimmed to match the trimmed names Classify stores. Stored values are
  // trimmed too, so surrounding blanks are never returned.
  return Load(fileName_).FindValue(Trim(section), Trim(key), value) ? value : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
  std::string value;
  if (!Load(fileName_).FindValue(Trim(section), Trim(key), value)) return defaultValue;
  // A "0x" prefix is rewritten to the '$' form, so "0x1F" reaches StrToIntDef as "$1F". A bare
  // "0x" is left as it is.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
    value = "$" + value.substr(2);
  return StrToIntDef(value, defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  // The default is passed on as 1 or 0, so a missing value maps back to defaultValue, while a
  // stored "-3" or "0x10" is true.
  const int sentinel = defaultValue ? 1 : 0;
  return ReadInteger(section, key, sentinel) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // Checks run before the lock and the load, so a bad name or value throws without touching the
  // file.
  TIniDocument::CheckSectionName(section);
  TIniDocument::CheckKeyName(key);
  TIniDocument::CheckValue(value);
  // The lock spans load, edit and save, so two writers in this process cannot both load the old
  // text and lose one change. Other processes are not serialised by it.
  TIniWriteLock lock;
  TIniDocument doc = LoadForWrite(fileName_);
  // The value is stored as given, but reads trim it, so surrounding blanks do not survive a round
  // trip.
  doc.SetValue(Trim(section), Trim(key), value);
  doc.SaveToFile(fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
  return Load(fileName_).SectionExists(Trim(section));
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string value;
  return Load(fileName_).FindValue(Trim(section), Trim(key), value);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  for (auto& kv : Load(fileName_).SectionValues(Trim(section))) keys.push_back(std::move(kv.first));
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> lines;
  for (const auto& kv : Load(fileName_).SectionValues(Trim(section)))
    lines.push_back(kv.first + "=" + kv.second);
  return lines;
}

std::vector<std::string> TIniFile::ReadSections() const { return Load(fileName_).Sections(); }

void TIniFile::EraseSection(const std::string& section) {
  TIniWriteLock lock;
  TIniDocument doc = LoadForWrite(fileName_);
  // The file is saved only when something was removed, so erasing an absent section neither
  // creates nor rewrites the file.
  if (doc.EraseSection(Trim(section))) doc.SaveToFile(fileName_);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  TIniWriteLock lock;
  TIniDocument doc = LoadForWrite(fileName_);
  if (doc.DeleteKey(Trim(section), Trim(key))) doc.SaveToFile(fileName_);
}
