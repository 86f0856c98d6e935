/*
 * Registers an automation class whose objects hold a server object in the Server property and
 * expose a CheckOut method. The Server property must be set before CheckOut is called. CheckOut
 * calls the server's CheckOutDocument, writes the returned content into a subfolder of the temp
 * folder, and returns the file path through the caller's fifth argument.
 */
#include "server/DocvaC.h"

#include <algorithm>
#include <fstream>

#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/variant/Automation.h"

namespace {

constexpr const char* kDocumentProgId = "DocvaC.DocvaClass1";

class TDocumentObject : public TAutomationObject {
 public:
  TDocumentObject() {
    RegisterProperty(
        "Server", [this](VarArgs&) { return server_; }, [this](VarArgs&, const Variant& value) { server_ = value; });
    RegisterMethod("CheckOut", [this](VarArgs& a) {
      // Arguments 2 and 3 carry the document id and version. Arguments 0 and 1 are not read here.
      const std::string path = CheckOut(VarToStr(OleArg(a, 2)), VarToStr(OleArg(a, 3)));
      if (path.empty()) return Variant(-1);
      // The path is written back only when the caller supplied a fifth argument.
      if (a.size() > 4) a[4].Set(Variant::ArrayOf({Variant(path)}));
      return Variant(0);
    });
  }
  std::string AutomationClassName() const override { return kDocumentProgId; }

 private:
  std::string CheckOut(const std::string& docId, const std::string& version) {
    if (!server_.IsObject() || Trim(docId).empty()) return {};
    const Variant document = OleCall(server_, "CheckOutDocument", {Variant(docId), Variant(version)});
    // The reply must hold at least two elements: the name at the low bound and the content right
    // after it.
    if (!document.IsArray() || document.HighBound() < document.LowBound() + 1) return {};
    std::string name = VarToStr(document.At(document.LowBound()));
    // Turning backslashes into slashes lets ExtractFileName drop the folders from either style of
    // path, so "..\\x\\a.doc" becomes "a.doc".
    std::replace(name.begin(), name.end(), '\\', '/');
    name = ExtractFileName(name);
    if (name.empty() || name == "." || name == "..") name = Trim(docId) + ".txt";
    const std::string folder = IncludeTrailingPathDelimiter(TempFolder()) + "pmv21-docs";
    if (!ForceDirectories(folder)) return {};
    const std::string path = folder + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string content = VarToStr(document.At(document.LowBound() + 1));
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open or write yields an empty path, which CheckOut turns into -1.
    return file ? path : std::string();
  }

  Variant server_;
};

}  // namespace

void RegisterDocumentClass() {
  if (IsOleClassRegistered(kDocumentProgId)) return;
  RegisterOleClass(kDocumentProgId, [] { return std::make_shared<TDocumentObject>(); });
}
