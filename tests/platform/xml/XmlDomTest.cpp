/*
 * Tests TXmlDocument and TXmlNode. The cases cover XPath selection over a sample language package,
 * messages for bad expressions and malformed input, decoding by declared code page or byte-order
 * mark, and building, editing, saving and reloading trees. Joined turns a selection into one
 * string and XmlErrorOf turns a failure into its message, so most cases fit in tables. Files are
 * written into a TempFolder.
 */
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/core/Exceptions.h"
#include "platform/sys/CodePages.h"
#include "support/TempFolder.h"

namespace {

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

// Two forms with captioned Item elements, a captioned root, and an sEmpty element whose attribute
// is present but empty.
const char* kLanguagePackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<Lang Caption="主窗口">
  <Form Name="TfrmSingle">
    <Item Caption="保存" Key="S"/>
    <Item Caption="取消"/>
  </Form>
  <Form Name="TfrmBase">
    <Item Caption="查询"/>
    <sCompany Msg="公司"/>
    <sEmpty Msg=""/>
  </Form>
</Lang>)";

// The captions (or, for other nodes, the texts) of the selection, joined by "|".
std::string Joined(const TXmlNodeList& nodes) {
  std::string out;
  for (const TXmlNode& n : nodes) {
    if (!out.empty()) out += '|';
    // Attribute nodes and uncaptioned elements fall back to Text, so sEmpty adds an empty entry.
    out += n.IsElement() && n.HasAttribute("Caption") ? n.GetAttribute("Caption") : n.Text();
  }
  return out;
}

// The message of the EXmlError the action raises ("" when none is raised).
template <typename F>
std::string XmlErrorOf(F action) {
  // Only EXmlError is caught, and any other exception fails the test. An EXmlError with an empty
  // message looks the same as no error.
  try {
    action();
  } catch (const EXmlError& e) {
    return e.Message();
  }
  return {};
}

}  // namespace

TEST(XmlSelection, SelectsByPathAndAttributePredicates) {
  TXmlDocument doc;
  doc.LoadXML(kLanguagePackage);
  struct Case {
    const char* xpath;
    const char* expected;
  } cases[] = {
      {"//Form[@Name='TfrmSingle']/Item", "保存|取消"},
      {"//Form[@Name=\"TfrmBase\"]/Item", "查询"},
      {"//Form[@Name='TfrmNone']/Item", ""},
      {"/Lang/Form/Item[@Key]", "保存"},
      {"//Item[2]", "取消"},
      {"//Form[2]/*[last()]", ""},  // sEmpty: no caption, no text
      {"//sCompany/@Msg", "公司"},
      {"//@Caption", "主窗口|保存|取消|查询"},  // document order
      {"/Lang/@Caption", "主窗口"},
  };
  // "//Item[2]" counts position within each parent, so only the first form, which has two Items,
  // contributes. "last()" in the second form picks sEmpty.
  for (const Case& c : cases) EXPECT_EQ(Joined(doc.SelectNodes(c.xpath)), c.expected) << c.xpath;
}

TEST(XmlSelection, SingleNodeIsFirstMatchOrNull) {
  TXmlDocument doc;
  doc.LoadXML(kLanguagePackage);
  const TXmlNode root = doc.DocumentElement();
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(root.NodeName(), "Lang");

  EXPECT_EQ(root.SelectSingleNode("Form/Item").GetAttribute("Caption"), "保存");
  // A lookup with no match yields a null node, whose Text is "".
  EXPECT_TRUE(root.SelectSingleNode("//Missing").IsNull());
  EXPECT_EQ(root.SelectSingleNode("//Missing").Text(), "");
  EXPECT_TRUE(doc.SelectSingleNode("//sCompany/@Nothing").IsNull());

  // An attribute node that exists but is empty is found, with an empty text.
  const TXmlNode empty = doc.SelectSingleNode("//sEmpty/@Msg");
  ASSERT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.NodeType(), ntAttribute);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_EQ(empty.OwnerElement().NodeName(), "sEmpty");

  // Relative to a node, with the element lookup form used for settings.
  const TXmlNode form = doc.SelectSingleNode("//Form[@Name='TfrmBase']");
  EXPECT_EQ(form.SelectSingleNode("Item").GetAttribute("Caption"), "查询");
  // ".." climbs to the root before the positional step picks the first form.
  EXPECT_EQ(form.SelectSingleNode("../Form[1]/@Name").NodeValue(), "TfrmSingle");
  EXPECT_EQ(form.Attributes().NamedItem("Name").Text(), "TfrmBase");
  EXPECT_EQ(form.GetAttribute("Missing"), "");
}

TEST(XmlSelection, InvalidExpressionNamesItAndTheReason) {
  TXmlDocument doc;
  doc.LoadXML(kLanguagePackage);
  for (const char* xpath : {"//Form[@Name='x'", "//Item/", "count(//Item)", "", "//a[@b=]"}) {
    // The message must quote the expression and add at least 30 more characters of reason.
    const std::string message = XmlErrorOf([&] { doc.SelectNodes(xpath); });
    EXPECT_NE(message.find(std::string("\"") + xpath + "\""), std::string::npos) << message;
    EXPECT_GT(message.size(), std::string(xpath).size() + 30) << message;
  }
}

TEST(XmlParsing, MalformedDocumentReportsLineAndColumn) {
  struct Case {
    const char* text;
    const char* where;
    const char* reason;
  } cases[] = {
      // Column in characters: the Chinese attribute text before the fault counts 2.
      {"<Lang>\n  <Form Name=\"x\">\n  <a t=\"中文\"></b>\n</Form></Lang>", "line 3, column 15", "mismatch"},
      {"<Lang>\n<Form>\n<Item Caption=\"open/>\n</Form>\n</Lang>", "line 3", "attribute"},
      {"<a/>\r\n<b/>\r\n<c/>", "line 2, column 2", "More than one document element"},
      {"<a/>\n\n  stray text", "line 3, column 3", "Text outside"},
      {"<a>\n<b/>\n<c x=\"1\" x=\"2\"/></a>", "line 3, column 2", "Duplicate attribute \"x\""},
      {"", "line 1, column 1", "No document element"},
      {"<a>\n\n<b>\xC3</b></a>", "line 3, column 4", "UTF-8"},
  };
  for (const Case& c : cases) {
    TXmlDocument doc;
    const std::string message = XmlErrorOf([&] { doc.LoadXML(c.text); });
    EXPECT_NE(message.find(c.where), std::string::npos) << c.text << "\n -> " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.text << "\n -> " << message;
  }
}

TEST(XmlParsing, FailedLoadKeepsTheDocumentAndNamesTheFile) {
  const TempFolder folder;
  TXmlDocument doc;
  doc.LoadXML("<Keep/>");
  WriteFile(folder.Path("bad.Lng"), "<a>\n<b>\n</a>");
  // The message names the file and the line of the fault. A missing file also raises, and neither
  // failure replaces the loaded <Keep/>.
  const std::string message = XmlErrorOf([&] { doc.Load(folder.Path("bad.Lng")); });
  EXPECT_NE(message.find("bad.Lng"), std::string::npos) << message;
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
  EXPECT_NE(XmlErrorOf([&] { doc.Load(folder.Path("missing.Lng")); }), "");
  EXPECT_EQ(doc.DocumentElement().NodeName(), "Keep");
}

TEST(XmlEncoding, CodePageDeclaredBytesAreDecoded) {
  struct Case {
    const char* declared;
    int codePage;
    const char* text;
  } cases[] = {
      {"GB2312", 936, "颜色管理xml格式错误"},
      {"gbk", 936, "单头单尾"},
      {"Big5", 950, "顏色管理格式錯誤"},
      {"BIG5", 950, "單頭"},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    const std::string utf8 = std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>\n<MT_User ID=\"" +
                             c.text + "\"><Caption>" + c.text + "</Caption></MT_User>";
    const std::string bytes = EncodeCodePage(utf8, c.codePage);
    // This check ensures the text has really changed bytes, so the cases below test decoding and
    // not a plain copy.
    ASSERT_NE(bytes, utf8);
    WriteFile(folder.Path("doc.xml"), bytes);

    TXmlDocument fromFile, fromBytes, fromText;
    fromFile.Load(folder.Path("doc.xml"));
    fromBytes.LoadBytes(bytes);
    fromText.LoadXML(bytes);  // stored bytes handed over as text
    // Loading from a file, from bytes, or from bytes passed as text all decode the same way.
    // Encoding names are matched without regard to case.
    for (const TXmlDocument* doc : {&fromFile, &fromBytes, &fromText}) {
      EXPECT_EQ(doc->DocumentElement().GetAttribute("ID"), c.text) << c.declared;
      EXPECT_EQ(doc->SelectSingleNode("/MT_User/Caption").Text(), c.text) << c.declared;
    }
    // What is written out again is UTF-8 and says so.
    EXPECT_EQ(fromFile.XML().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << fromFile.XML();
  }
}

TEST(XmlEncoding, ProgramTextIsUtf8WhateverItDeclares) {
  // The built-in settings template declares GB2312 but is program text.
  const std::string tmpl =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><!-- XimoERP用户设置 -->"
      "<MT_User CompanyID=\"\" ProgID=\"\"><Components/></MT_User>";
  TXmlDocument doc;
  // Unlike the code-page bytes above, this text is valid UTF-8 despite its declaration and is read
  // as it stands.
  doc.LoadXML(tmpl);
  EXPECT_EQ(doc.DocumentElement().NodeName(), "MT_User");
  // The comment is the document's second child.
  EXPECT_EQ(doc.ChildNodes().Item(1).NodeValue(), " XimoERP用户设置 ");
  EXPECT_FALSE(doc.DocumentElement().SelectSingleNode("Components").IsNull());
}

TEST(XmlEncoding, UnicodeFormsWithByteOrderMarkLoad) {
  const std::u16string text = u"<a t=\"中文\">颜色</a>";
  // Writes the byte-order mark, then each code unit in the chosen byte order. Every character here
  // fits in one unit.
  auto utf16 = [&](bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += bigEndian ? hi : lo;
      bytes += bigEndian ? lo : hi;
    }
    return bytes;
  };
  const std::string inputs[] = {"\xEF\xBB\xBF<a t=\"中文\">颜色</a>", utf16(false), utf16(true)};
  for (const std::string& bytes : inputs) {
    TXmlDocument doc;
    doc.LoadBytes(bytes);
    EXPECT_EQ(doc.DocumentElement().GetAttribute("t"), "中文");
    EXPECT_EQ(doc.DocumentElement().Text(), "颜色");
  }
  TXmlDocument doc;
  // An unsupported declared encoding is refused with its name in the message.
  EXPECT_NE(XmlErrorOf([&] { doc.LoadBytes("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"); })
                .find("Shift_JIS"),
            std::string::npos);
}

TEST(XmlTree, TextConcatenatesDescendants) {
  TXmlDocument doc;
  doc.LoadXML("<a>x<b>y<c>z</c></b><!--not text--><![CDATA[<w>]]><d/>v</a>");
  const TXmlNode a = doc.DocumentElement();
  // Text joins text and CDATA in document order and skips comments. An element's own NodeValue is
  // "".
  EXPECT_EQ(a.Text(), "xyz<w>v");
  EXPECT_EQ(doc.Node().Text(), "xyz<w>v");
  EXPECT_EQ(a.SelectSingleNode("b").Text(), "yz");
  // The children are x, b, the comment, the CDATA, d and v.
  EXPECT_EQ(a.ChildNodes().Count(), 6);
  EXPECT_EQ(a.FirstChild().NodeType(), ntText);
  EXPECT_EQ(a.FirstChild().NodeValue(), "x");
  EXPECT_EQ(a.NodeValue(), "");

  // Setting the text replaces the children; a handle to an old child stays usable.
  const TXmlNode b = a.SelectSingleNode("b");
  // SetText replaces all children with one text node, and the output escapes & and <. The old
  // child b is detached but keeps its subtree.
  a.SetText("新 & <文本>");
  EXPECT_EQ(a.Text(), "新 & <文本>");
  EXPECT_EQ(a.ChildNodes().Count(), 1);
  EXPECT_EQ(b.Text(), "yz");
  EXPECT_TRUE(b.ParentNode().IsNull());
  EXPECT_EQ(doc.XML(), "<a>新 &amp; &lt;文本&gt;</a>");
}

TEST(XmlTree, CreateModifySaveAndReload) {
  TXmlDocument doc;
  const TXmlNode root = doc.AppendChild(doc.CreateElement("MT_User"));
  root.SetAttribute("CompanyID", "公司01");
  root.SetAttribute("ProgID", "PMV21");
  const TXmlNode components = root.AppendElement("Components");
  const TXmlNode first = components.AppendElement("Component");
  first.SetAttribute("ID", "edME001");
  first.AppendElement("Caption").SetText("品号");
  const TXmlNode second = doc.CreateElement("Component");
  second.SetAttribute("ID", "edME003");
  second.SetAttribute("Items", "甲\n乙\t\"丙\" & 丁");
  second.AppendElement("Required").SetText("-1");
  // Not in the tree until it is inserted.
  EXPECT_TRUE(doc.SelectSingleNode("//Component[@ID='edME003']").IsNull());
  // Insertion order puts edME003 before edME001.
  components.InsertBefore(second, first);
  root.InsertBefore(doc.CreateComment(" 用户设置 "), components);
  const TXmlNode gone = components.AppendElement("Gone");
  components.RemoveChild(gone);
  root.SetAttribute("ProgID", "PMV21C");
  EXPECT_TRUE(root.RemoveAttribute("CompanyID"));
  // Setting an existing attribute keeps its place, but removing and re-adding moves it to the end,
  // which is why Item(1) is CompanyID below.
  root.SetAttribute("CompanyID", "公司02");

  // The predicate compares a child element's text with '-1'.
  EXPECT_EQ(Joined(root.SelectNodes("Components/*[Required='-1']/@ID")), "edME003");
  EXPECT_TRUE(doc.SelectSingleNode("//Gone").IsNull());

  const TempFolder folder;
  doc.Save(folder.Path("settings.xml"));
  // Save writes a UTF-8 declaration followed by a newline. The reloaded XML() keeps the
  // declaration but without that newline.
  EXPECT_EQ(ReadFile(folder.Path("settings.xml")).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);

  TXmlDocument again;
  again.Load(folder.Path("settings.xml"));
  EXPECT_EQ(again.XML(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc.XML());
  const TXmlNode loaded = again.DocumentElement();
  EXPECT_EQ(loaded.GetAttribute("CompanyID"), "公司02");
  EXPECT_EQ(loaded.GetAttribute("ProgID"), "PMV21C");
  EXPECT_EQ(loaded.Attributes().Item(1).NodeName(), "CompanyID");
  EXPECT_EQ(loaded.FirstChild().NodeValue(), " 用户设置 ");
  EXPECT_EQ(Joined(loaded.SelectNodes("Components/Component/@ID")), "edME003|edME001");
  // Newline, tab, quote and & in an attribute survive a save and reload.
  EXPECT_EQ(again.SelectSingleNode("//Component[@ID='edME003']").GetAttribute("Items"), "甲\n乙\t\"丙\" & 丁");
  EXPECT_EQ(again.SelectSingleNode("//Component[@ID='edME001']/Caption").Text(), "品号");
}

TEST(XmlTree, DetachedNodesMoveAndInvalidChangesAreRefused) {
  TXmlDocument doc;
  doc.LoadXML("<r><a><b/></a><c/></r>");
  const TXmlNode r = doc.DocumentElement();
  const TXmlNode a = r.SelectSingleNode("a");
  const TXmlNode b = a.FirstChild();
  const TXmlNode c = r.SelectSingleNode("c");

  // Removed, then appended elsewhere: the same node moves, its handle stays valid.
  EXPECT_EQ(a.RemoveChild(b), b);
  EXPECT_TRUE(b.ParentNode().IsNull());
  EXPECT_EQ(doc.XML(), "<r><a/><c/></r>");
  EXPECT_EQ(c.AppendChild(b), b);
  EXPECT_EQ(b.ParentNode(), c);
  EXPECT_EQ(doc.XML(), "<r><a/><c><b/></c></r>");
  EXPECT_EQ(a.NextSibling(), c);
  EXPECT_EQ(c.PreviousSibling(), a);

  // A node of another document is copied in.
  TXmlDocument other;
  other.LoadXML("<x k=\"1\"><y/></x>");
  // A node from another document is copied, and the source document stays unchanged.
  const TXmlNode copy = r.AppendChild(other.DocumentElement());
  EXPECT_NE(copy, other.DocumentElement());
  EXPECT_EQ(copy.XML(), "<x k=\"1\"><y/></x>");
  EXPECT_EQ(other.XML(), "<x k=\"1\"><y/></x>");

  // Each change is refused with an EXmlError message. The following check shows the refusals left
  // the tree as it was.
  const std::string refused[] = {
      XmlErrorOf([&] { b.AppendChild(r); }),                       // into its own descendant
      XmlErrorOf([&] { a.AppendChild(a); }),                       // into itself
      XmlErrorOf([&] { doc.AppendChild(doc.CreateElement("r2")); }),  // second document element
      XmlErrorOf([&] { doc.AppendChild(doc.CreateTextNode("t")); }),
      XmlErrorOf([&] { a.RemoveChild(c); }),                       // not its child
      XmlErrorOf([&] { a.InsertBefore(doc.CreateElement("n"), b); }),
      XmlErrorOf([&] { r.SetAttribute("1bad", "v"); }),
      XmlErrorOf([&] { doc.CreateElement("a b"); }),
      XmlErrorOf([&] { doc.CreateComment("a--b"); }),
      XmlErrorOf([&] { r.SetNodeValue("v"); }),
      XmlErrorOf([&] { TXmlNode().AppendElement("n"); }),
  };
  for (const std::string& message : refused) EXPECT_NE(message, "");
  EXPECT_EQ(doc.XML(), "<r><a/><c><b/></c><x k=\"1\"><y/></x></r>");
}
