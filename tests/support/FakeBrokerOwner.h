#pragma once
// The program window as the broker and the data module see it, for tests:
// every answer is a field a test may set, and the message dialogs are
// recorded and answered with `answer`.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "server/Brokers.h"

namespace test_support {

class FakeBrokerOwner : public TComponent, public TBrokerOwner {
 public:
  FakeBrokerOwner() : TComponent(nullptr) {}
  // The owned broker and data modules go while this is still a broker owner.
  ~FakeBrokerOwner() override { DestroyComponents(); }

  uint8_t BrokerInterfaceMode() const override { return interfaceMode; }
  std::string BrokerUICodePage() const override { return uiCodePage; }
  std::string BrokerSystemCodePage() const override { return systemCodePage; }
  int64_t BrokerWindowHandle() override { return windowHandle; }
  std::string BrokerWindowCaption() const override { return caption; }
  int BrokerShowDialog(const TMessageRequest& dialog) override {
    dialogs.push_back(dialog);
    messages.push_back(dialog.Text);
    return answer;
  }
  void AfterMessage() override { ++afterMessages; }
  uint8_t BrokerLookupState() const override { return lookupState; }
  void SetBrokerLookupOpenParam(const Variant& value) override { lookupOpenParam = value; }
  Variant BrokerLookupReturnValue() const override { return lookupReturnValue; }
  bool BrokerHasRight(int element) const override { return rights.count(element) > 0; }
  std::string BrokerToDisplay(const std::string& text) override { return toDisplay ? toDisplay(text) : text; }

  uint8_t interfaceMode = 0;
  std::string uiCodePage = "936";
  std::string systemCodePage = "936";
  int64_t windowHandle = 1;
  std::string caption = "PMV21";
  uint8_t lookupState = 0;
  Variant lookupReturnValue;
  std::set<int> rights;
  std::function<std::string(const std::string&)> toDisplay;  // none: texts unchanged
  int answer = 1;

  std::vector<TMessageRequest> dialogs;
  std::vector<std::string> messages;  // the texts of the dialogs
  int afterMessages = 0;
  Variant lookupOpenParam;
};

// A broker of `owner`, signed in as user KX of company C01 on database DEMO
// for program PMV21.
inline TBrokers* NewTestBroker(TComponent* owner) {
  auto* broker = new TBrokers(owner);
  broker->SetUserID("KX");
  broker->SetCompanyID("C01");
  broker->SetDatabaseName("DEMO");
  broker->SetProgramID("PMV21");
  return broker;
}

}  // namespace test_support
