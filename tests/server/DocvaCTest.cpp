// The document object: a document of the server lands in the temporary
// folder under the last part of its name only.
#include "server/DocvaC.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/Environment.h"
#include "platform/variant/Automation.h"
#include "support/ScriptedObject.h"
#include "support/TempFolder.h"

namespace {

// CheckOut writes the document's content into a pmv21-docs folder under the temporary folder,
// keeping only the last part of the name the server returns.
TEST(DocumentObject, ChecksOutIntoTheTemporaryFolderOnly) {
  RegisterDocumentClass();
  auto [server, serverVar] = test_support::MakeScripted();
  Variant answer;
  server->On("CheckOutDocument", [&answer](VarArgs&) { return answer; });
  Variant docs = CreateOleObject("DocvaC.DocvaClass1");
  const std::string folder = IncludeTrailingPathDelimiter(TempFolder()) + "pmv21-docs/";
  Variant files;
  auto checkOut = [&] {
    files = Variant();
    return OleCall(docs, "CheckOut",
                   {Variant("KX"), Variant("R"), Variant("DOC-9"), Variant("1"), VarArg::Ref(files)})
        .AsInteger();
  };
  // -1 when no Server has been set, and -1 again when the server's answer is empty.
  EXPECT_EQ(checkOut(), -1) << "no server";
  OleSet(docs, "Server", serverVar);
  EXPECT_EQ(checkOut(), -1) << "no such document";

  struct Case {
    const char* name;
    const char* stored;
  } cases[] = {{"drawing.txt", "drawing.txt"}, {"../../escape.txt", "escape.txt"}, {"..\\..\\win.txt", "win.txt"},
               {"..", "DOC-9.txt"}};
  for (const Case& c : cases) {
    answer = Variant::ArrayOf({Variant(c.name), Variant("content of " + std::string(c.name))});
    ASSERT_EQ(checkOut(), 0) << c.name;
    ASSERT_TRUE(files.IsArray());
    EXPECT_EQ(VarToStr(files.At(files.LowBound())), folder + c.stored);
    EXPECT_EQ(test_support::ReadFile(folder + c.stored), "content of " + std::string(c.name));
    std::filesystem::remove(folder + c.stored);
  }
  // The server is asked for the document by its code, the third CheckOut argument.
  EXPECT_EQ(server->CallsOf("CheckOutDocument")[0].args[0], Variant("DOC-9"));
}

}  // namespace
