#pragma once
// An XML DOM document with XPath node selection.
//
// TXmlDocument, TXmlNode and TXmlNodeList are light handles. A document is a
// shared reference (copies of a TXmlDocument are the same document, as with
// an interface reference). A node handle keeps the tree it belongs to alive,
// so it stays valid for as long as it is held, even after its document was
// reloaded or went out of scope. A null node handle (IsNull()) stands for
// "no node": every read on it gives an empty answer, every change raises
// EXmlError. A handle is like a pointer: changing the node through a const
// handle is allowed.
//
// Text inside the document is UTF-8. Loading from bytes honours the
// encoding the bytes carry: a byte-order mark (UTF-8, UTF-16, UTF-32) or
// the encoding named in the XML declaration (GB2312/GBK: code page 936,
// Big5: 950, windows-1252, ISO-8859-1, UTF-8/UTF-16). Whatever was loaded,
// the text produced by XML() and Save() is UTF-8 and its declaration says
// encoding="UTF-8".
//
// Nodes created by a document, and nodes removed from the tree, are
// detached: they belong to the document but are not part of its tree (no
// parent, not found by selections from the tree) until they are appended or
// inserted somewhere. Appending a node of another document appends a copy of
// it and returns the copy. Detached nodes are kept until the document's tree
// goes away; while any exist, a position test over the document's own
// children (such as "/*[last()]") may find nothing.
//
// Every failure (malformed text, invalid XPath, an impossible change) raises
// EXmlError from platform/core/Exceptions.h.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

struct TXmlTree;  // the parsed tree behind a document
class TXmlNodeList;
class TXmlDocument;

// Node types, numbered as the DOM numbers them.
enum TXmlNodeType {
  ntNone = 0,  // a null handle
  ntElement = 1,
  ntAttribute = 2,
  ntText = 3,
  ntCData = 4,
  ntProcessingInstr = 7,  // also the XML declaration (name "xml")
  ntComment = 8,
  ntDocument = 9,
  ntDocType = 10,
};

class TXmlNode {
 public:
  TXmlNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return !IsNull(); }
  // The same node of the same tree.
  bool operator==(const TXmlNode& other) const;
  bool operator!=(const TXmlNode& other) const { return !(*this == other); }

  TXmlNodeType NodeType() const;
  bool IsElement() const { return NodeType() == ntElement; }
  // Element, attribute and processing-instruction names; "#text",
  // "#cdata-section", "#comment", "#document" for the others; "xml" for the
  // declaration and the root name for a document type.
  std::string NodeName() const;

  // The value of an attribute, text, CDATA, comment or processing
  // instruction; empty for elements and documents.
  std::string NodeValue() const;
  // Sets the value; raises EXmlError on an element, document or null node.
  void SetNodeValue(std::string_view value) const;

  // Elements and documents: the text of every text and CDATA node below,
  // concatenated in document order. Other nodes: their value.
  std::string Text() const;
  // Elements: replaces every child by one text node holding the text (no
  // node when the text is empty). Other nodes: sets their value.
  void SetText(std::string_view text) const;

  // The node written as XML text, without indentation.
  std::string XML() const;

  // Navigation; a null handle where there is no such node. An attribute has
  // no parent and no siblings; its element is OwnerElement().
  TXmlNode ParentNode() const;
  TXmlNode OwnerElement() const;
  TXmlNode FirstChild() const;
  TXmlNode LastChild() const;
  TXmlNode NextSibling() const;
  TXmlNode PreviousSibling() const;
  bool HasChildNodes() const;
  TXmlNodeList ChildNodes() const;

  // Attributes of an element (empty for any other node). GetAttribute gives
  // an empty text when the attribute is missing. Names are case-sensitive.
  TXmlNodeList Attributes() const;
  bool HasAttribute(std::string_view name) const;
  std::string GetAttribute(std::string_view name) const;
  TXmlNode GetAttributeNode(std::string_view name) const;
  // Creates the attribute when it is missing; raises EXmlError on anything
  // but an element or for a name that is not an XML name.
  void SetAttribute(std::string_view name, std::string_view value) const;
  // False when there was no such attribute.
  bool RemoveAttribute(std::string_view name) const;

  // Tree changes. Each returns the node now in the tree (the copy when the
  // child came from another document). Raises EXmlError for a null child, an
  // attribute or document as child, a node inserted into itself or its own
  // descendant, or a reference node that is not a child of this node.
  TXmlNode AppendChild(const TXmlNode& child) const;
  // A null reference appends.
  TXmlNode InsertBefore(const TXmlNode& child, const TXmlNode& reference) const;
  TXmlNode ReplaceChild(const TXmlNode& newChild, const TXmlNode& oldChild) const;
  // Detaches the child and returns it; it can be appended again.
  TXmlNode RemoveChild(const TXmlNode& child) const;
  // Creates an element with the name and appends it.
  TXmlNode AppendElement(std::string_view name) const;

  // XPath 1.0 node selection with this node as context, in document order.
  // An invalid expression, or one that gives no node set, raises EXmlError
  // naming the expression and the reason.
  TXmlNodeList SelectNodes(std::string_view xpath) const;
  // The first selected node, or a null handle when nothing matches.
  TXmlNode SelectSingleNode(std::string_view xpath) const;

 private:
  friend class TXmlDocument;
  friend struct TXmlAccess;
  TXmlNode(std::shared_ptr<TXmlTree> tree, pugi::xml_node_struct* node,
           pugi::xml_attribute_struct* attribute = nullptr);

  std::shared_ptr<TXmlTree> tree_;
  pugi::xml_node_struct* node_ = nullptr;  // for an attribute: its element
  pugi::xml_attribute_struct* attribute_ = nullptr;
};

// A list of nodes, also an element's attribute map.
class TXmlNodeList {
 public:
  TXmlNodeList() = default;
  explicit TXmlNodeList(std::vector<TXmlNode> nodes) : nodes_(std::move(nodes)) {}

  int Count() const { return static_cast<int>(nodes_.size()); }
  bool IsEmpty() const { return nodes_.empty(); }
  // A null handle when the index is out of range.
  TXmlNode Item(int index) const;
  // The first node with that name (case-sensitive); null when there is none.
  TXmlNode NamedItem(std::string_view name) const;

  std::vector<TXmlNode>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<TXmlNode>::const_iterator end() const { return nodes_.end(); }

 private:
  std::vector<TXmlNode> nodes_;
};

class TXmlDocument {
 public:
  // An empty document (no document element).
  TXmlDocument();

  // Loading replaces the whole document. On failure EXmlError is raised and
  // the document keeps what it held before. A malformed text is reported
  // with its line and column.
  //
  // From a file: its bytes, in the encoding they carry (see above).
  void Load(const std::string& fileName);
  // From bytes, in the encoding they carry.
  void LoadBytes(std::string_view bytes);
  // From the program's own text, which is UTF-8: a declared encoding is
  // ignored then. Text that is not valid UTF-8 is taken as bytes instead
  // (LoadBytes), so a GB2312 document handed over as it was stored still
  // loads.
  void LoadXML(std::string_view text);

  // Writes the document as UTF-8 with an XML declaration, indented.
  void Save(const std::string& fileName) const;
  // The document as text, without indentation; the declaration only when
  // the document has one.
  std::string XML() const;

  // The document node, for navigation and tree changes at the top.
  TXmlNode Node() const;
  // The root element; a null handle when the document is empty.
  TXmlNode DocumentElement() const;
  TXmlNodeList ChildNodes() const { return Node().ChildNodes(); }
  TXmlNode AppendChild(const TXmlNode& child) { return Node().AppendChild(child); }

  // Detached new nodes of this document. Names must be XML names.
  TXmlNode CreateElement(std::string_view name);
  TXmlNode CreateTextNode(std::string_view text);
  TXmlNode CreateCDataSection(std::string_view text);
  TXmlNode CreateComment(std::string_view text);

  TXmlNodeList SelectNodes(std::string_view xpath) const { return Node().SelectNodes(xpath); }
  TXmlNode SelectSingleNode(std::string_view xpath) const { return Node().SelectSingleNode(xpath); }

 private:
  struct Holder;
  std::shared_ptr<Holder> holder_;
};
