#pragma once
// Plain text files that people read: logs and reports.
//
// Log files are written in the system code page when it is a Chinese one (936
// or 950), so that tools of that system read them; on any other system they
// are UTF-8, which keeps every character (a Western code page would turn
// Chinese text into question marks).

#include <string>
#include <string_view>

// The bytes a log line is written as (see above). Characters the code page
// cannot hold become '?' here only, never in data.
std::string LogTextBytes(std::string_view utf8);

// Text from outside (a user name, a message built from a client's input) as
// a part of one log line: backslashes, control characters (C0, DEL, C1),
// the Unicode line and paragraph separators and bytes that are not UTF-8
// become escapes ("\\", "\n", "\r", "\t", "\x1b", "\u2028"), so that no
// text can end a line, begin a forged one or drive a terminal. Other
// characters, Chinese ones among them, stay as they are.
std::string EscapeLogText(std::string_view text);

// Appends the text and a line end ("\n") to the file, creating it when it
// is missing; the file is opened and closed for this one line. False when
// the file cannot be opened, written or closed. Never raises.
bool AppendLogLine(const std::string& fileName, std::string_view utf8Line);
