// The language packages the framework and the programs ship: every language
// has the same packages with the same elements and attributes, each parses,
// and the English ones hold no Chinese left over; installed, they dress a
// window in the language of the interface code page without a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "LangFixture.h"
#include "framework/KXForm.h"
#include "query/KxQBE.h"
#include "platform/xml/XmlDom.h"

namespace {

namespace fs = std::filesystem;

// The test data folder is tests/data of the source tree.
const fs::path kSourceRoot = fs::path(PMV21_TEST_DATA).parent_path().parent_path();

// Every MultiLanguage folder of the sources.
std::vector<fs::path> PackageFolders() {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "src"))
    if (entry.is_directory() && entry.path().filename() == "MultiLanguage") folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Element names and attribute names, in document order.
std::string Shape(const TXmlNode& node) {
  std::string shape = "<" + node.NodeName();
  for (const TXmlNode& attribute : node.Attributes()) shape += " " + attribute.NodeName();
  shape += ">";
  for (const TXmlNode& child : node.ChildNodes())
    if (child.IsElement()) shape += Shape(child);
  return shape;
}

std::string AllTexts(const TXmlNode& node) {
  std::string texts;
  for (const TXmlNode& attribute : node.Attributes()) texts += attribute.NodeValue() + "\n";
  for (const TXmlNode& child : node.ChildNodes())
    if (child.IsElement()) texts += AllTexts(child);
  return texts;
}

TEST(ShippedPackages, EveryLanguageHasTheSamePackagesOfTheSameShape) {
  const std::vector<fs::path> folders = PackageFolders();
  ASSERT_GE(folders.size(), 2u) << "the framework's and the product cost program's";
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    std::map<std::string, std::string> reference;  // package -> shape, from CHS
    for (const char* code : {"CHS", "CHT", "ENG"}) {
      SCOPED_TRACE(code);
      std::map<std::string, std::string> shapes;
      for (const auto& entry : fs::directory_iterator(folder / code)) {
        ASSERT_EQ(entry.path().extension(), ".Lng") << entry.path();
        TXmlDocument document;
        ASSERT_NO_THROW(document.Load(entry.path().string())) << entry.path();
        const TXmlNode root = document.DocumentElement();
        EXPECT_EQ(root.NodeName(), entry.path().stem().string()) << "the document element names the class";
        shapes[entry.path().stem().string()] = Shape(root);
        if (std::string(code) == "ENG") {
          const std::string texts = AllTexts(root);
          EXPECT_TRUE(std::all_of(texts.begin(), texts.end(), [](char c) { return (c & 0x80) == 0; }))
              << entry.path() << ": " << texts;
        }
      }
      if (reference.empty()) {
        reference = shapes;
        EXPECT_FALSE(reference.empty());
      } else {
        EXPECT_EQ(shapes, reference);
      }
    }
  }
}

class ShippedPackagesInstalled : public lang_test::LangFixture {
 protected:
  // Copies the shipped packages into the installation, as demo-install does.
  void InstallShipped() {
    for (const fs::path& folder : PackageFolders())
      fs::copy(folder, Path("MultiLanguage"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
};

struct ShippedCase {
  const char* codePage;
  const char* company;  // the display label of the company field
  const char* font;     // the font of every window
};

TEST_F(ShippedPackagesInstalled, AWindowSpeaksTheLanguageOfTheCodePage) {
  InstallShipped();
  const ShippedCase cases[] = {
      {"936", "公司编号", "宋体"}, {"950", "公司編號", "新細明體"}, {"437", "Company", "Tahoma"}};
  for (const ShippedCase& c : cases) {
    SCOPED_TRACE(c.codePage);
    Install(c.codePage);
    TKXForm* form = CreateForm<TKXForm>(nullptr);
    std::string text;
    form->GetLangText("TdmRadical", "sCompany", text, false, "built-in");
    EXPECT_EQ(text, c.company);
    form->ApplyLanguage(form, true);
    EXPECT_EQ(form->Font()->Name(), c.font);
    form->Free();
  }
  EXPECT_EQ(LogText(), "") << "the shipped packages apply without a fault";
}

// The query window's operator list and message lines come whole from each
// language: every operator of the vocabulary, no line refused, twelve messages.
TEST_F(ShippedPackagesInstalled, TheQueryWindowReadsItsOperatorsAndMessages) {
  InstallShipped();
  const struct {
    const char* codePage;
    const char* equal;
    const char* message0;
  } cases[] = {{"936", "等于", "请输入条件值!"}, {"950", "等於", "請輸入條件值!"}, {"437", "Equal", "Please enter a value!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    Install(c.codePage);
    TQBEForm* form = CreateForm<TQBEForm>(nullptr);
    std::string lines;
    form->GetLangText("TQBEForm", "C_Operators", lines, false, "");
    std::vector<std::string> refused;
    TQBEOperators operators;
    operators.Load(lines, &refused);
    EXPECT_TRUE(refused.empty());
    ASSERT_EQ(operators.Items().size(), form->Model().Operators().Items().size());
    EXPECT_EQ(operators.Items().size(), 11u);
    EXPECT_EQ(form->Model().Operators().Items()[0].Display, c.equal);
    EXPECT_EQ(form->MessageLine(0), c.message0);
    EXPECT_FALSE(form->MessageLine(11).empty());
    EXPECT_EQ(form->MessageLine(12), "");
    form->Free();
  }
  EXPECT_EQ(LogText(), "");
}

}  // namespace
