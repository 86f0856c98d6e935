#pragma once
// The host's data services, as automation objects the reference host hands to
// the module: the counter service ("Com_Counter"), the validator
// ("Com_Validator"), the data part of the lookup service ("Com_F2Window"),
// and the message texts behind the host's GetMessage.
//
// They act for the user the host logged in (company and user fixed at
// creation). SQL texts from the module are parsed (SqlParser.h) and run only
// as single reads of the company's rows ("SimpleSql") or as the one
// attachment delete ("TransactionSQL"); every statement binds its values.
// Lookups, value checks and single reads read what the user's rights on the
// program the call names permit (base-data limits, cost fields hidden
// without the cost right); a call naming no program, or one the user has no
// right on, reads under every program's limits together and sees no cost
// field.

#include <memory>
#include <string>

#include "appserver/Storage.h"
#include "platform/variant/Automation.h"

namespace appserver {

class THostDataServices {
 public:
  // db: the database; language: "zh_CN", "zh_TW" or "en" for message texts
  // (traditional texts the table lacks come from the simplified ones).
  THostDataServices(std::string db, std::string company, std::string user, std::string language = "zh_CN");
  ~THostDataServices();

  AutomationPtr Counter();
  AutomationPtr Validator();
  AutomationPtr Lookup();

  // The text of a message code ("" when there is none); kind "T" reads the
  // text of kind "E"; a code without a text of its kind takes any kind's.
  std::string GetMessage(const std::string& kind, const std::string& code);

  struct Context;

 private:
  std::shared_ptr<Context> context_;
  AutomationPtr counter_, validator_, lookup_;
};

}  // namespace appserver
