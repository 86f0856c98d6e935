#pragma once
// What the record window tests share: the cost table of the in-memory
// server and a window connected to it and to a scripted host.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/BaseCD.h"
#include "framework/RadicalCF.h"
#include "platform/data/MemoryProvider.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/ScriptedDialogs.h"
#include "server/Brokers.h"
#include "support/ScriptedHost.h"

namespace window_test {

// Rows of the cost table: items I1000.., month 202501, quantity 1.5 * i,
// creator KX, group G1.
inline std::vector<Variant> Rows(int count) {
  std::vector<Variant> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(Variant::ArrayOf({Variant("I" + std::to_string(1000 + i)), Variant("202501"), Variant(1.5 * i),
                                     Variant("KX"), Variant("G1"), Variant("0")}));
  return rows;
}

// The window's broker talks to the scripted host as user KX of company C01
// in program PMV21; its data module reads "pvdMain" (with `rows` rows) and
// "pvdColor" from the in-memory server, 20 records a packet.
inline void Connect(TfrmRadical* window, TdmBase* dm, test_support::ScriptedHost& scripted,
                    const std::shared_ptr<TMemoryProviderServer>& memory, int rows) {
  TBrokers* broker = window->Broker();
  broker->SetHostObject(scripted.hostVar);
  broker->SetCounterObject(scripted.counterVar);
  broker->SetUserID("KX");
  broker->SetCompanyID("C01");
  broker->SetDatabaseName("DEMO");
  broker->SetProgramID("PMV21");
  scripted.counter->On("GETCOUNTER", [](VarArgs&) { return Variant(); });
  dm->SetBroker(broker);
  const TPacketMetaData fields = {PacketField("ME001", ftString, 20, pfKey), PacketField("ME002", ftString, 6, pfKey),
                                  PacketField("ME003", ftFloat),           PacketField("CREATOR", ftString, 10),
                                  PacketField("USR_GROUP", ftString, 10),  PacketField("FLAG", ftString, 4)};
  memory->AddProvider("pvdMain", fields, Rows(rows));
  memory->AddProvider("pvdColor", fields, {});
  dm->MIDAS()->SetProviderServer(memory);
  broker->ServerData().SetText("MAX_RECORD=20\nM11_TABLE=CSTME\nM11_KEY=ME001,ME002\n");
}

// What every window test holds: the scripted dialogs, the module's file
// name, and the window, freed again with the pending messages.
template <class TWindow>
class WindowTestBase : public ::testing::Test {
 public:
  void SetUp() override {
    SetModuleFileNameForTesting("/opt/pmv21/PMV21C.so");
    previousDialogs_ = SetDialogService(&dialogs_);
  }
  void TearDown() override {
    if (window_ != nullptr) window_->Free();
    Application->ProcessMessages();
    EXPECT_TRUE(dialogs_.AllDone()) << dialogs_.Report();
    SetDialogService(previousDialogs_);
    SetModuleFileNameForTesting("");
  }

  ScopedAnsiCodePage codePage_{936};
  TScriptedDialogService dialogs_;
  TDialogService* previousDialogs_ = nullptr;
  TWindow* window_ = nullptr;
};

}  // namespace window_test
