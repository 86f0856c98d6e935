/*
 * Loads, edits, queries and writes XML documents using pugixml. Input bytes are turned into UTF-8
 * by DecodeDocumentBytes, which looks at the byte-order mark, the first-character pattern or the
 * declared encoding. The text is then checked by InvalidUtf8Offset, parsed by pugixml and checked
 * again by CheckWellFormed; every failure is raised as EXmlError with a line and column.
 * TXmlDocument owns a shared TXmlTree, and each TXmlNode holds that same shared pointer plus raw
 * pugixml node and attribute pointers, built only through TXmlAccess. Moving a node within its own
 * tree is a pugixml move, while inserting a node from another tree copies it, and output is always
 * written as UTF-8.
 */
#include "platform/xml/XmlDom.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/core/Exceptions.h"
#include "platform/sys/CodePages.h"

// The parsed tree. Detached nodes (created, or removed from the tree) live
// under one hidden element at the top of the same pugixml document, so that
// they can be moved back into the tree without copying and handles to them
// never dangle. That element exists only while it holds something; every
// walk, selection and serialisation skips it.
struct TXmlTree {
  // Owns every node: the visible tree, and the detached nodes under the holder element.
  pugi::xml_document doc;
  // The hidden holder element, or a null node while nothing is detached; when set it is always a
  // direct child of doc.
  pugi::xml_node detached;
};

// The document's tree sits behind a shared pointer, so the TXmlNode handles made from it keep it
// alive after it is replaced or the document is destroyed.
struct TXmlDocument::Holder {
  std::shared_ptr<TXmlTree> tree;
};

// The only code that builds TXmlNode handles or reads their private pointers; the free helpers
// below go through it.
struct TXmlAccess {
  static TXmlNode Make(const std::shared_ptr<TXmlTree>& tree, pugi::xml_node node) {
    // A null pugixml node (no parent, no sibling, failed lookup) becomes a null handle, so callers
    // can pass pugixml results straight through.
    if (!node) return {};
    return TXmlNode(tree, node.internal_object());
  }
  static TXmlNode MakeAttribute(const std::shared_ptr<TXmlTree>& tree, pugi::xml_node element,
                                pugi::xml_attribute attribute) {
    if (!element || !attribute) return {};
    // An attribute handle keeps its owner element in node_, which OwnerElement and SelectNodes
    // rely on.
    return TXmlNode(tree, element.internal_object(), attribute.internal_object());
  }
  static pugi::xml_node Node(const TXmlNode& n) { return pugi::xml_node(n.node_); }
  static pugi::xml_attribute Attribute(const TXmlNode& n) { return pugi::xml_attribute(n.attribute_); }
  static const std::shared_ptr<TXmlTree>& Tree(const TXmlNode& n) { return n.tree_; }
};

namespace {

// Declarations, comments, processing instructions and the doctype are kept as nodes so they
// survive a load and save; parse_fragment is included, so the top-level shape is checked later by
// CheckWellFormed.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;

[[noreturn]] void Fail(const std::string& message) { throw EXmlError(message); }

// ---- UTF-8 and other Unicode forms ----------------------------------------

// Offset of the first byte that does not start a well-formed UTF-8
// character, or npos when the whole text is well formed.
size_t InvalidUtf8Offset(std::string_view s) {
  // Only overlong-free, non-surrogate code points up to 0x10FFFF pass: C0, C1 and F5 to FF never
  // start a character. For example "a\xC3" fails at offset 1 because the two-byte sequence runs
  // past the end, and E0 80 80 fails because it decodes to 0, below 0x800.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A stray continuation byte (80 to BF) also ends up here.
      return i;
    }
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return std::string_view::npos;
}

// Callers only pass code points up to 0x10FFFF: UTF-16 pairs cannot exceed it, UTF-32 is
// range-checked and Latin-1 stays below 0x100.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian, const std::string& source) {
  // An odd byte count cannot form whole 16-bit units, so it is rejected before any decoding.
  if (bytes.size() % 2 != 0) Fail(source + " is not valid UTF-16 text: odd number of bytes");
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    unsigned cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate at the very end has no low unit; reading 0 makes it fail as unpaired.
      const unsigned low = i + 3 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF)
        Fail(source + " is not valid UTF-16 text: unpaired surrogate at byte " + std::to_string(i));
      // Worked example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // low unit is consumed here, and the loop step skips the next two bytes.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      Fail(source + " is not valid UTF-16 text: unpaired surrogate at byte " + std::to_string(i));
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian, const std::string& source) {
  if (bytes.size() % 4 != 0) Fail(source + " is not valid UTF-32 text: incomplete character at the end");
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned cp = 0;
    for (int k = 0; k < 4; ++k) {
      // k runs over the four bytes most significant first. For little-endian input it reads them
      // from the last byte back, so 41 00 00 00 gives 0x41.
      const unsigned b = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | b;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      Fail(source + " is not valid UTF-32 text: invalid character at byte " + std::to_string(i));
    AppendUtf8(out, cp);
  }
  return out;
}

// Each byte becomes the code point of the same value, so 0xE9 becomes C3 A9. Bytes are never
// rejected, including bytes above 0x7F in text declared as ASCII.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The encoding named in the XML declaration at the start of ASCII-compatible
// bytes; empty when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
  // The declaration must start at byte 0. It is searched only up to "?>", so an "encoding" word
  // later in the document is never taken; for <?xml version="1.0" encoding='GBK'?> the result is
  // GBK as written.
  if (bytes.substr(0, 5) != "<?xml") return {};
  const size_t end = bytes.find("?>");
  const std::string_view decl = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end);
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos += 8;
  while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n'))
    ++pos;
  if (pos >= decl.size() || decl[pos] != '=') return {};
  ++pos;
  while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n'))
    ++pos;
  if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
  const char quote = decl[pos++];
  const size_t close = decl.find(quote, pos);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(pos, close - pos));
}

// The bytes of a document turned into UTF-8 text (not yet validated).
std::string DecodeDocumentBytes(std::string_view bytes, const std::string& source) {
  // The prefixes are checked in a fixed order. Each UTF-32 prefix is tested before the UTF-16
  // prefix of the same byte order, because the little-endian four-byte forms begin with the
  // two-byte forms. Prefixes with a byte-order mark have the mark stripped; the last four have
  // none, so the whole input is decoded.
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return std::string(bytes.substr(3));
  if (starts("\xFF\xFE\x00\x00"sv)) return Utf32ToUtf8(bytes.substr(4), false, source);
  if (starts("\x00\x00\xFE\xFF"sv)) return Utf32ToUtf8(bytes.substr(4), true, source);
  if (starts("\xFE\xFF"sv)) return Utf16ToUtf8(bytes.substr(2), true, source);
  if (starts("\xFF\xFE"sv)) return Utf16ToUtf8(bytes.substr(2), false, source);
  if (starts("\x3C\x00\x00\x00"sv)) return Utf32ToUtf8(bytes, false, source);
  if (starts("\x00\x00\x00\x3C"sv)) return Utf32ToUtf8(bytes, true, source);
  if (starts("\x3C\x00"sv)) return Utf16ToUtf8(bytes, false, source);
  if (starts("\x00\x3C"sv)) return Utf16ToUtf8(bytes, true, source);

  // Only ASCII-compatible bytes reach this point. The decoded text keeps its original declaration,
  // but Declaration always writes encoding="UTF-8", so a saved file stays consistent.
  const std::string declared = DeclaredEncoding(bytes);
  const std::string name = AsciiLower(declared);
  int codePage = 0;
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "utf-16" || name == "unicode") {
    // UTF-16 named but not found in the bytes: they are 8-bit text after all.
    return std::string(bytes);
  } else if (name == "gb2312" || name == "gbk" || name == "cp936" || name == "windows-936" ||
             name == "x-gbk" || name == "gb_2312-80" || name == "euc-cn") {
    codePage = 936;
  } else if (name == "big5" || name == "cp950" || name == "windows-950" || name == "x-big5" ||
             name == "big5-hkscs") {
    codePage = 950;
  } else if (name == "windows-1252" || name == "cp1252") {
    codePage = 1252;
  } else if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "us-ascii" ||
             name == "ascii") {
    return Latin1ToUtf8(bytes);
  } else {
    // Fail never returns, so no code page is left at 0 past this point.
    Fail(source + " declares the encoding \"" + declared + "\", which is not supported");
  }
  try {
    // Conversion errors are raised again with the source and the declared name in its original
    // case.
    return DecodeCodePage(bytes, codePage);
  } catch (const Exception& e) {
    Fail(source + " is not valid " + declared + " text: " + e.Message());
  }
}

// ---- error positions ------------------------------------------------------

// Line and column (both from 1, the column counted in characters) of a byte
// offset in UTF-8 text.
std::string Position(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;  // counted at the '\n'
      ++line;
      lineStart = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = lineStart; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

[[noreturn]] void Malformed(const std::string& source, std::string_view text, ptrdiff_t offset,
                            const std::string& reason) {
  // A negative offset, such as a pugixml offset_debug with no position, is reported as the start
  // of the text.
  Fail(source + " is malformed at " + Position(text, offset < 0 ? 0 : static_cast<size_t>(offset)) + ": " +
       reason);
}

// ---- names ----------------------------------------------------------------

bool IsXmlName(std::string_view name) {
  // A simplified name rule: any byte from 0x80 up passes as a letter, and digits, '-' and '.' may
  // not start a name, so "a-1" passes and "1a" fails.
  if (name.empty() || InvalidUtf8Offset(name) != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool rest = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (i == 0 ? !start : !rest) return false;
  }
  return true;
}

void CheckName(std::string_view name) {
  if (!IsXmlName(name)) Fail("\"" + std::string(name) + "\" is not a valid XML name");
}

void CheckComment(std::string_view text) {
  // These are the XML rules for comment text, checked both when a comment is created and when its
  // value is set.
  if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
    Fail("A comment cannot contain \"--\" or end with \"-\"");
}

// ---- parsing --------------------------------------------------------------

// After a successful pugixml parse: the rules it does not enforce itself.
void CheckWellFormed(const pugi::xml_document& doc, const std::string& source, std::string_view text) {
  // Only top-level nodes are scanned here; a second element stops the load at that element's
  // position.
  int elements = 0;
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      // Point at the text itself, not at the white space before it.
      size_t at = n.offset_debug() < 0 ? 0 : static_cast<size_t>(n.offset_debug());
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
      Malformed(source, text, static_cast<ptrdiff_t>(at), "Text outside the document element");
    }
    if (n.type() == pugi::node_element && ++elements == 2)
      Malformed(source, text, n.offset_debug(), "More than one document element");
  }
  // The error points at the end of the text, where the element was still expected.
  if (elements == 0) Malformed(source, text, static_cast<ptrdiff_t>(text.size()), "No document element found");

  // Each element's attribute names must differ.
  pugi::xml_node n = doc.first_child();
  std::unordered_set<std::string_view> seen;
  while (n) {
    // Elements with fewer than two attributes cannot have a duplicate, so the set is only filled
    // when needed. The string_views point at pugixml's own names, which stay valid because the
    // tree is not changed during the check.
    if (n.type() == pugi::node_element && n.first_attribute() && n.first_attribute().next_attribute()) {
      seen.clear();
      for (pugi::xml_attribute a : n.attributes())
        if (!seen.insert(a.name()).second)
          Malformed(source, text, n.offset_debug(), std::string("Duplicate attribute \"") + a.name() + "\"");
    }
    // An iterative pre-order walk with no recursion, so deep nesting cannot exhaust the stack. At
    // the top it climbs to the document, whose parent is null, which ends the loop.
    if (n.first_child()) {
      n = n.first_child();
    } else {
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
  }
}

std::shared_ptr<TXmlTree> ParseUtf8(std::string_view text, const std::string& source) {
  // UTF-8 is checked before parsing, so bad bytes are reported with a position instead of reaching
  // pugixml.
  const size_t bad = InvalidUtf8Offset(text);
  if (bad != std::string_view::npos)
    Malformed(source, text, static_cast<ptrdiff_t>(bad), "Invalid UTF-8 byte sequence");
  // The result is a fresh tree. Callers install it only after every check passes, so a failed load
  // leaves the previous document untouched.
  auto tree = std::make_shared<TXmlTree>();
  const pugi::xml_parse_result result =
      tree->doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  if (!result) Malformed(source, text, result.offset, result.description());
  CheckWellFormed(tree->doc, source, text);
  return tree;
}

// ---- serialisation --------------------------------------------------------

struct StringWriter : pugi::xml_writer {
  // Collects pugixml's output chunks into one string.
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The value is written inside double quotes, so single quotes stay as they are. Newline, CR and
// tab become character references so attribute-value normalisation does not turn them into spaces
// when the text is read back.
std::string EscapeAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text is UTF-8 whatever the loaded document declared, so the
// declaration written always says encoding="UTF-8".
std::string Declaration(pugi::xml_node decl) {
  // A missing version falls back to 1.0. Called with a null node, both lookups are empty, which
  // gives the plain default declaration.
  std::string out = "<?xml version=\"";
  const pugi::xml_attribute version = decl.attribute("version");
  out += version ? EscapeAttribute(version.value()) : "1.0";
  out += "\" encoding=\"UTF-8\"";
  if (const pugi::xml_attribute standalone = decl.attribute("standalone"))
    out += " standalone=\"" + EscapeAttribute(standalone.value()) + "\"";
  out += "?>";
  return out;
}

std::string WriteDocument(const TXmlTree& tree, bool indented, bool forceDeclaration) {
  StringWriter w;
  const unsigned flags = indented ? pugi::format_indent : pugi::format_raw;
  bool declared = false;
  // Top-level nodes are printed one at a time at depth 0, so the holder can be skipped and the
  // declaration can go through Declaration instead of pugixml.
  for (pugi::xml_node n : tree.doc.children()) {
    if (n == tree.detached) continue;
    if (n.type() == pugi::node_declaration) {
      w.text += Declaration(n);
      if (indented) w.text += '\n';
      declared = true;
      continue;
    }
    n.print(w, "  ", flags, pugi::encoding_utf8, 0);
  }
  // Save forces a declaration when the tree has none; XML() does not.
  if (forceDeclaration && !declared) return Declaration(pugi::xml_node()) + (indented ? "\n" : "") + w.text;
  return w.text;
}

// ---- tree helpers ---------------------------------------------------------

pugi::xml_node DetachedHolder(TXmlTree& tree) {
  // Created lazily as the last child of the document. Later appends to the document may land after
  // it, so it is not always last, and its name never shows because every walk skips it.
  if (!tree.detached) {
    tree.detached = tree.doc.append_child(pugi::node_element);
    tree.detached.set_name("detached");
  }
  return tree.detached;
}

void DropHolderIfEmpty(TXmlTree& tree) {
  // Called after a move out of the holder, so an empty holder never lingers in the document.
  if (tree.detached && !tree.detached.first_child()) {
    tree.doc.remove_child(tree.detached);
    tree.detached = pugi::xml_node();
  }
}

// The detached node a node belongs to (the holder itself for the holder),
// or an empty node for a node in the tree.
pugi::xml_node DetachedTop(const TXmlTree& tree, pugi::xml_node n) {
  if (!tree.detached) return {};
  if (n == tree.detached) return n;
  // Climbs until it reaches a direct child of the holder. A node in the visible tree reaches the
  // document instead and gets a null result.
  for (; n; n = n.parent())
    if (n.parent() == tree.detached) return n;
  return {};
}

pugi::xml_node SkipHolder(const TXmlTree& tree, pugi::xml_node n, bool forward) {
  // Only one holder exists, so one step past it is enough.
  if (n && n == tree.detached) return forward ? n.next_sibling() : n.previous_sibling();
  return n;
}

bool CanHaveChildren(pugi::xml_node n) {
  return n.type() == pugi::node_element || n.type() == pugi::node_document;
}

// Every text and CDATA value below the node, in document order.
std::string DescendantText(const TXmlTree& tree, pugi::xml_node start) {
  std::string out;
  // Pre-order walk that gathers text and CDATA only, skipping comments and processing
  // instructions; <a>x<b>y</b>z</a> gives "xyz". The holder is skipped at every level, so detached
  // text never shows in the document's text.
  pugi::xml_node n = SkipHolder(tree, start.first_child(), true);
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != start && !SkipHolder(tree, n.next_sibling(), true)) n = n.parent();
    if (n == start) break;
    n = SkipHolder(tree, n.next_sibling(), true);
  }
  return out;
}

// Used only to build error messages.
std::string TypeName(pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_document: return "a document";
    case pugi::node_element: return "an element";
    case pugi::node_pcdata: return "a text node";
    case pugi::node_cdata: return "a CDATA section";
    case pugi::node_comment: return "a comment";
    case pugi::node_pi: return "a processing instruction";
    case pugi::node_declaration: return "an XML declaration";
    case pugi::node_doctype: return "a document type";
    default: return "a null node";
  }
}

}  // namespace

// ---- TXmlNode -------------------------------------------------------------

TXmlNode::TXmlNode(std::shared_ptr<TXmlTree> tree, pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute)
    : tree_(std::move(tree)), node_(node), attribute_(attribute) {}

bool TXmlNode::operator==(const TXmlNode& other) const {
  // Two null handles are equal whatever tree they came from. Non-null handles must also share the
  // tree, because pointer values alone are compared.
  return node_ == other.node_ && attribute_ == other.attribute_ && (node_ == nullptr || tree_ == other.tree_);
}

TXmlNodeType TXmlNode::NodeType() const {
  if (IsNull()) return ntNone;
  if (attribute_) return ntAttribute;
  switch (pugi::xml_node(node_).type()) {
    case pugi::node_document: return ntDocument;
    case pugi::node_element: return ntElement;
    case pugi::node_pcdata: return ntText;
    case pugi::node_cdata: return ntCData;
    case pugi::node_comment: return ntComment;
    case pugi::node_pi:
    // The XML declaration is reported as a processing instruction; NodeName gives it the name
    // "xml".
    case pugi::node_declaration: return ntProcessingInstr;
    case pugi::node_doctype: return ntDocType;
    default: return ntNone;
  }
}

std::string TXmlNode::NodeName() const {
  if (IsNull()) return {};
  if (attribute_) return pugi::xml_attribute(attribute_).name();
  const pugi::xml_node n(node_);
  switch (n.type()) {
    case pugi::node_document: return "#document";
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_declaration: return "xml";
    case pugi::node_doctype: {
      // The doctype's name is its text up to the first white space or '['; "html PUBLIC ..." gives
      // "html".
      const std::string value = n.value();
      const size_t end = value.find_first_of(" \t\r\n[");
      return value.substr(0, end);
    }
    default: return n.name();
  }
}

std::string TXmlNode::NodeValue() const {
  if (IsNull()) return {};
  if (attribute_) return pugi::xml_attribute(attribute_).value();
  const pugi::xml_node n(node_);
  switch (n.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return n.value();
    case pugi::node_declaration: {
      // Rebuilt from the parsed pseudo-attributes, for example version="1.0" encoding="UTF-8". The
      // values are not escaped.
      std::string out;
      for (pugi::xml_attribute a : n.attributes()) {
        if (!out.empty()) out += ' ';
        out += std::string(a.name()) + "=\"" + a.value() + "\"";
      }
      return out;
    }
    default: return {};
  }
}

void TXmlNode::SetNodeValue(std::string_view value) const {
  if (IsNull()) Fail("Cannot set the value of a null node");
  // Copied because pugixml takes null-terminated strings and a string_view may not end in one.
  const std::string v(value);
  if (attribute_) {
    pugi::xml_attribute(attribute_).set_value(v.c_str());
    return;
  }
  pugi::xml_node n(node_);
  switch (n.type()) {
    // A comment is validated first, then shares the plain set with text and CDATA.
    case pugi::node_comment: CheckComment(value); [[fallthrough]];
    case pugi::node_pcdata:
    case pugi::node_cdata:
      n.set_value(v.c_str());
      return;
    case pugi::node_pi:
      if (v.find("?>") != std::string::npos) Fail("A processing instruction cannot contain \"?>\"");
      n.set_value(v.c_str());
      return;
    // Elements, the document, declarations and doctypes have no settable value.
    default: Fail("Cannot set the value of " + TypeName(n) + " \"" + NodeName() + "\"");
  }
}

std::string TXmlNode::Text() const {
  if (IsNull()) return {};
  if (attribute_) return NodeValue();
  const pugi::xml_node n(node_);
  // Elements and the document give their descendant text; other nodes give their own value.
  if (CanHaveChildren(n)) return DescendantText(*tree_, n);
  return NodeValue();
}

void TXmlNode::SetText(std::string_view text) const {
  if (IsNull()) Fail("Cannot set the text of a null node");
  if (attribute_) return SetNodeValue(text);
  pugi::xml_node n(node_);
  if (n.type() == pugi::node_document) Fail("Cannot set the text of a document");
  if (n.type() != pugi::node_element) return SetNodeValue(text);
  const std::string v(text);
  pugi::xml_node only = n.first_child();
  // Fast path: a single text child is rewritten in place, so the handle to it stays the same node.
  if (only && !only.next_sibling() && only.type() == pugi::node_pcdata && !v.empty()) {
    only.set_value(v.c_str());
    return;
  }
  // The old children become detached, so handles to them stay usable.
  while (pugi::xml_node child = n.first_child()) DetachedHolder(*tree_).append_move(child);
  // Empty text leaves the element with no children at all, not an empty text node.
  if (!v.empty()) n.append_child(pugi::node_pcdata).set_value(v.c_str());
}

std::string TXmlNode::XML() const {
  if (IsNull()) return {};
  if (attribute_) {
    const pugi::xml_attribute a(attribute_);
    return std::string(a.name()) + "=\"" + EscapeAttribute(a.value()) + "\"";
  }
  const pugi::xml_node n(node_);
  // The document is written raw, with no forced declaration, the same as TXmlDocument::XML.
  if (n.type() == pugi::node_document) return WriteDocument(*tree_, false, false);
  if (n.type() == pugi::node_declaration) return Declaration(n);
  StringWriter w;
  n.print(w, "", pugi::format_raw, pugi::encoding_utf8, 0);
  return w.text;
}

TXmlNode TXmlNode::ParentNode() const {
  if (IsNull() || attribute_) return {};
  const pugi::xml_node parent = pugi::xml_node(node_).parent();
  // A detached node has no parent, even though in pugixml its parent is the holder.
  if (parent == tree_->detached) return {};
  return TXmlAccess::Make(tree_, parent);
}

TXmlNode TXmlNode::OwnerElement() const {
  if (!attribute_) return {};
  return TXmlAccess::Make(tree_, pugi::xml_node(node_));
}

TXmlNode TXmlNode::FirstChild() const {
  if (IsNull() || attribute_) return {};
  return TXmlAccess::Make(tree_, SkipHolder(*tree_, pugi::xml_node(node_).first_child(), true));
}

TXmlNode TXmlNode::LastChild() const {
  if (IsNull() || attribute_) return {};
  return TXmlAccess::Make(tree_, SkipHolder(*tree_, pugi::xml_node(node_).last_child(), false));
}

TXmlNode TXmlNode::NextSibling() const {
  if (IsNull() || attribute_) return {};
  const pugi::xml_node n(node_);
  // Detached nodes are separate fragments, so other detached nodes never count as their siblings.
  if (n.parent() == tree_->detached) return {};
  return TXmlAccess::Make(tree_, SkipHolder(*tree_, n.next_sibling(), true));
}

TXmlNode TXmlNode::PreviousSibling() const {
  if (IsNull() || attribute_) return {};
  const pugi::xml_node n(node_);
  if (n.parent() == tree_->detached) return {};
  return TXmlAccess::Make(tree_, SkipHolder(*tree_, n.previous_sibling(), false));
}

bool TXmlNode::HasChildNodes() const { return !FirstChild().IsNull(); }

TXmlNodeList TXmlNode::ChildNodes() const {
  // A snapshot: later changes to the children are not reflected in the list.
  std::vector<TXmlNode> nodes;
  if (!IsNull() && !attribute_)
    for (pugi::xml_node c : pugi::xml_node(node_).children())
      if (c != tree_->detached) nodes.push_back(TXmlAccess::Make(tree_, c));
  return TXmlNodeList(std::move(nodes));
}

TXmlNodeList TXmlNode::Attributes() const {
  std::vector<TXmlNode> nodes;
  if (NodeType() == ntElement) {
    const pugi::xml_node n(node_);
    for (pugi::xml_attribute a : n.attributes()) nodes.push_back(TXmlAccess::MakeAttribute(tree_, n, a));
  }
  return TXmlNodeList(std::move(nodes));
}

bool TXmlNode::HasAttribute(std::string_view name) const { return !GetAttributeNode(name).IsNull(); }

// A missing attribute reads as "", the same as an empty one; HasAttribute tells the two apart.
std::string TXmlNode::GetAttribute(std::string_view name) const { return GetAttributeNode(name).NodeValue(); }

TXmlNode TXmlNode::GetAttributeNode(std::string_view name) const {
  if (NodeType() != ntElement) return {};
  const pugi::xml_node n(node_);
  for (pugi::xml_attribute a : n.attributes())
    if (name == a.name()) return TXmlAccess::MakeAttribute(tree_, n, a);
  return {};
}

void TXmlNode::SetAttribute(std::string_view name, std::string_view value) const {
  if (NodeType() != ntElement) Fail("Cannot set the attribute \"" + std::string(name) + "\" on " +
                                    (IsNull() ? std::string("a null node") : TypeName(pugi::xml_node(node_))) +
                                    (attribute_ ? " (an attribute)" : ""));
  // The node kind is checked first and the name second, so a null node reports the kind error even
  // for a bad name.
  CheckName(name);
  pugi::xml_node n(node_);
  const std::string v(value);
  for (pugi::xml_attribute a : n.attributes())
    if (name == a.name()) {
      a.set_value(v.c_str());
      return;
    }
  n.append_attribute(std::string(name).c_str()).set_value(v.c_str());
}

bool TXmlNode::RemoveAttribute(std::string_view name) const {
  if (NodeType() != ntElement) return false;
  pugi::xml_node n(node_);
  for (pugi::xml_attribute a : n.attributes())
    if (name == a.name()) return n.remove_attribute(a);
  return false;
}

namespace {

struct Insertion {
  pugi::xml_node parent;
  pugi::xml_node child;
  // Tells the caller whether to move the node (same tree) or insert a deep copy (another tree).
  bool sameTree;
};

Insertion CheckInsertion(const TXmlNode& self, const TXmlNode& child) {
  const pugi::xml_node parent = TXmlAccess::Node(self);
  if (self.IsNull() || self.NodeType() == ntAttribute || !CanHaveChildren(parent))
    Fail("Cannot add a child to " + (self.IsNull() ? std::string("a null node") : self.NodeType() == ntAttribute
                                                                                        ? std::string("an attribute")
                                                                                        : TypeName(parent)));
  if (child.IsNull()) Fail("Cannot add a null node as a child");
  if (child.NodeType() == ntAttribute) Fail("An attribute cannot be added as a child; use SetAttribute");
  const pugi::xml_node c = TXmlAccess::Node(child);
  if (c.type() == pugi::node_document) Fail("A document cannot be added as a child");
  const bool sameTree = TXmlAccess::Tree(self) == TXmlAccess::Tree(child);
  // Only possible within one tree: climbing from the new parent must not meet the child, or the
  // move would cut the subtree out of the document.
  if (sameTree)
    for (pugi::xml_node p = parent; p; p = p.parent())
      if (p == c) Fail("Cannot insert the node \"" + child.NodeName() + "\" into itself or its own descendant");
  if (parent.type() == pugi::node_document) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      Fail("Text cannot stand outside the document element");
    if (c.type() == pugi::node_element) {
      const TXmlNode root = TXmlNode(self).FirstChild();
      // The document may hold one element; moving that same element within its own document is
      // allowed.
      for (TXmlNode n = root; n; n = n.NextSibling())
        if (n.NodeType() == ntElement && !(sameTree && n == child))
          Fail("The document already has a document element \"" + n.NodeName() + "\"");
    }
  } else if (c.type() == pugi::node_declaration || c.type() == pugi::node_doctype) {
    Fail(TypeName(c) + " can only stand at the top of a document");
  }
  return {parent, c, sameTree};
}

}  // namespace

TXmlNode TXmlNode::AppendChild(const TXmlNode& child) const {
  Insertion ins = CheckInsertion(*this, child);
  // A node from another tree is copied, and the handle to the copy is returned; the original and
  // its tree are left unchanged.
  if (!ins.sameTree) return TXmlAccess::Make(tree_, ins.parent.append_copy(ins.child));
  if (!ins.parent.append_move(ins.child)) Fail("Cannot append the node \"" + child.NodeName() + "\"");
  // The node may have come from the holder, which could now be empty.
  DropHolderIfEmpty(*tree_);
  return child;
}

TXmlNode TXmlNode::InsertBefore(const TXmlNode& child, const TXmlNode& reference) const {
  // A null reference means append, so checking reference.IsNull() again below never succeeds.
  if (reference.IsNull()) return AppendChild(child);
  if (reference.NodeType() == ntAttribute || reference.tree_ != tree_ || reference.IsNull() ||
      pugi::xml_node(reference.node_).parent() != pugi::xml_node(node_) || IsNull())
    Fail("The reference node \"" + reference.NodeName() + "\" is not a child of \"" + NodeName() + "\"");
  Insertion ins = CheckInsertion(*this, child);
  const pugi::xml_node ref(reference.node_);
  if (!ins.sameTree) return TXmlAccess::Make(tree_, ins.parent.insert_copy_before(ins.child, ref));
  // Inserting a node before itself leaves it in place.
  if (ins.child == ref) return child;
  if (!ins.parent.insert_move_before(ins.child, ref)) Fail("Cannot insert the node \"" + child.NodeName() + "\"");
  DropHolderIfEmpty(*tree_);
  return child;
}

TXmlNode TXmlNode::ReplaceChild(const TXmlNode& newChild, const TXmlNode& oldChild) const {
  // Replacing a node with itself changes nothing and returns it as is.
  if (newChild == oldChild && !oldChild.IsNull()) return newChild;
  if (oldChild.IsNull()) Fail("Cannot replace a null node");
  // The insert comes first because the old child must still be in place as the reference. Removing
  // it afterwards detaches it, so handles to it stay usable.
  TXmlNode inserted = InsertBefore(newChild, oldChild);
  RemoveChild(oldChild);
  return inserted;
}

TXmlNode TXmlNode::RemoveChild(const TXmlNode& child) const {
  if (IsNull() || attribute_ || child.IsNull() || child.attribute_ || child.tree_ != tree_ ||
      pugi::xml_node(child.node_).parent() != pugi::xml_node(node_))
    Fail("The node \"" + child.NodeName() + "\" is not a child of \"" + NodeName() + "\"");
  const pugi::xml_node c(child.node_);
  if (c.type() == pugi::node_declaration || c.type() == pugi::node_doctype) {
    // These cannot be kept detached; they are dropped for good.
    pugi::xml_node(node_).remove_child(c);
    return {};
  }
  // The node moves under the holder, so the returned handle is the same node and can be inserted
  // again.
  if (!DetachedHolder(*tree_).append_move(c)) Fail("Cannot remove the node \"" + child.NodeName() + "\"");
  return child;
}

TXmlNode TXmlNode::AppendElement(std::string_view name) const {
  CheckName(name);
  if (IsNull() || attribute_ || !CanHaveChildren(pugi::xml_node(node_)))
    Fail("Cannot add the element \"" + std::string(name) + "\" to " +
         (IsNull() ? std::string("a null node") : attribute_ ? "an attribute" : TypeName(pugi::xml_node(node_))));
  // Created in the holder first so AppendChild applies its usual checks, such as only one document
  // element.
  pugi::xml_node holder = DetachedHolder(*tree_);
  pugi::xml_node created = holder.append_child(std::string(name).c_str());
  try {
    return AppendChild(TXmlAccess::Make(tree_, created));
  } catch (...) {
    // On failure the new element is removed again, so nothing is left behind in the holder.
    holder.remove_child(created);
    DropHolderIfEmpty(*tree_);
    throw;
  }
}

TXmlNodeList TXmlNode::SelectNodes(std::string_view xpath) const {
  if (IsNull()) return {};
  const std::string expr(xpath);
  pugi::xpath_node_set set;
  try {
    pugi::xpath_query query(expr.c_str());
    // Expressions that evaluate to numbers, strings or booleans are rejected here. This EXmlError
    // is not caught by the xpath_exception handler below.
    if (query.return_type() != pugi::xpath_type_node_set)
      Fail("The XPath expression \"" + expr + "\" does not select nodes");
    const pugi::xpath_node context = attribute_ ? pugi::xpath_node(pugi::xml_attribute(attribute_), pugi::xml_node(node_))
                                                : pugi::xpath_node(pugi::xml_node(node_));
    set = query.evaluate_node_set(context);
  } catch (const pugi::xpath_exception& e) {
    Fail("Invalid XPath expression \"" + expr + "\": " + e.what());
  }
  // Sorting puts the results into document order, which SelectSingleNode relies on.
  set.sort();
  // Selections stay within the part the context belongs to: the tree, or
  // the one detached node.
  const pugi::xml_node top = DetachedTop(*tree_, pugi::xml_node(node_));
  std::vector<TXmlNode> nodes;
  nodes.reserve(set.size());
  for (const pugi::xpath_node& x : set) {
    const pugi::xml_node owner = x.attribute() ? x.parent() : x.node();
    if (tree_->detached && DetachedTop(*tree_, owner) != top) continue;
    nodes.push_back(x.attribute() ? TXmlAccess::MakeAttribute(tree_, owner, x.attribute())
                                  : TXmlAccess::Make(tree_, owner));
  }
  return TXmlNodeList(std::move(nodes));
}

// The first match in document order, or a null node.
TXmlNode TXmlNode::SelectSingleNode(std::string_view xpath) const { return SelectNodes(xpath).Item(0); }

// ---- TXmlNodeList ---------------------------------------------------------

TXmlNode TXmlNodeList::Item(int index) const {
  // An out-of-range index gives a null node, not an error.
  if (index < 0 || index >= Count()) return {};
  return nodes_[static_cast<size_t>(index)];
}

TXmlNode TXmlNodeList::NamedItem(std::string_view name) const {
  for (const TXmlNode& n : nodes_)
    if (n.NodeName() == name) return n;
  return {};
}

// ---- TXmlDocument ---------------------------------------------------------

TXmlDocument::TXmlDocument() : holder_(std::make_shared<Holder>()) { holder_->tree = std::make_shared<TXmlTree>(); }

void TXmlDocument::Load(const std::string& fileName) {
  const std::string source = "XML file \"" + fileName + "\"";
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  // errno is read before any other call can change it.
  if (!f) Fail("Cannot open the " + source + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which could change it.
  const int error = errno;
  std::fclose(f);
  if (failed) Fail("Cannot read the " + source + ": " + std::strerror(error));
  // The old tree is replaced only if decoding and parsing both succeed.
  holder_->tree = ParseUtf8(DecodeDocumentBytes(bytes, source), source);
}

void TXmlDocument::LoadBytes(std::string_view bytes) {
  holder_->tree = ParseUtf8(DecodeDocumentBytes(bytes, "XML document"), "XML document");
}

void TXmlDocument::LoadXML(std::string_view text) {
  // Text that is not valid UTF-8, such as text starting with a UTF-16 byte-order mark, is decoded
  // as raw bytes. Valid UTF-8 is parsed as is and its declared encoding is ignored.
  if (InvalidUtf8Offset(text) != std::string_view::npos) return LoadBytes(text);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  holder_->tree = ParseUtf8(text, "XML document");
}

void TXmlDocument::Save(const std::string& fileName) const {
  // Saved indented, always with a declaration that names UTF-8.
  const std::string text = WriteDocument(*holder_->tree, true, true);
  // Written beside the file first, so a failed write leaves the old file whole.
  const std::string temp = fileName + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) Fail("Cannot write the XML file \"" + fileName + "\": " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int error = errno;
  // A close error counts only if the write succeeded, so the first error is the one reported.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temp.c_str(), fileName.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // The temporary file is removed, so a failed save leaves nothing beside the target.
    std::remove(temp.c_str());
    Fail("Cannot write the XML file \"" + fileName + "\": " + std::strerror(error));
  }
}

std::string TXmlDocument::XML() const { return WriteDocument(*holder_->tree, false, false); }

// The document node itself; its first visible child is not necessarily the document element.
TXmlNode TXmlDocument::Node() const { return TXmlAccess::Make(holder_->tree, holder_->tree->doc); }

TXmlNode TXmlDocument::DocumentElement() const {
  for (pugi::xml_node n : holder_->tree->doc.children())
    if (n.type() == pugi::node_element && n != holder_->tree->detached) return TXmlAccess::Make(holder_->tree, n);
  return {};
}

TXmlNode TXmlDocument::CreateElement(std::string_view name) {
  CheckName(name);
  TXmlTree& tree = *holder_->tree;
  // The new element is detached and stays in the holder until it is inserted, so the tree keeps it
  // alive even if the handle is dropped.
  return TXmlAccess::Make(holder_->tree, DetachedHolder(tree).append_child(std::string(name).c_str()));
}

namespace {
// Shared by the text, CDATA and comment factories; the node starts detached.
pugi::xml_node CreateValueNode(TXmlTree& tree, pugi::xml_node_type type, std::string_view text) {
  pugi::xml_node n = DetachedHolder(tree).append_child(type);
  n.set_value(std::string(text).c_str());
  return n;
}
}  // namespace

TXmlNode TXmlDocument::CreateTextNode(std::string_view text) {
  return TXmlAccess::Make(holder_->tree, CreateValueNode(*holder_->tree, pugi::node_pcdata, text));
}

TXmlNode TXmlDocument::CreateCDataSection(std::string_view text) {
  return TXmlAccess::Make(holder_->tree, CreateValueNode(*holder_->tree, pugi::node_cdata, text));
}

TXmlNode TXmlDocument::CreateComment(std::string_view text) {
  // Comment text is validated before the node is created, so an invalid comment never reaches the
  // holder.
  CheckComment(text);
  return TXmlAccess::Make(holder_->tree, CreateValueNode(*holder_->tree, pugi::node_comment, text));
}
