#pragma once
// The host object the module talks to (the controller's HostObject): the
// version it was built against, message texts, the validator, lookup-window
// and counter services, starting other programs, and help. What needs a
// person (choosing a lookup row, a phrase, help, starting a program) goes to
// the host's front end, which the script mode replaces.

#include <memory>
#include <string>
#include <vector>

#include "appserver/HostServices.h"
#include "platform/variant/Automation.h"

using TTextRows = std::vector<std::vector<std::string>>;

class IHostFrontEnd {
 public:
  virtual ~IHostFrontEnd();
  // The index of the row the user chose among the candidates, -1 for none.
  virtual int ChooseLookupRow(const std::string& table, const std::string& code, const std::string& search,
                              const TTextRows& rows) = 0;
  // A phrase for a text field; false when the user cancelled.
  virtual bool AskPhrase(std::string& phrase) = 0;
  virtual void ShowHelp(const std::string& prefix, const std::string& context) = 0;
  // Starts the program with the ID; the status ExecWork answers (0 started,
  // -1 not installed, -2 cannot be loaded, -6 did not open).
  virtual int StartProgram(const std::string& programId, const Variant& param, const Variant& mode) = 0;
};

class THostObject : public TAutomationObject {
 public:
  // services may be null (no database): the services are then unassigned and
  // every message text empty. loginPassword: what LoginPassword answers, the
  // password the module presents to a socket server ("" : none).
  THostObject(std::shared_ptr<appserver::THostDataServices> services, int dependencyVersion,
              IHostFrontEnd* frontEnd, std::string loginPassword = "");
  std::string AutomationClassName() const override { return "HostObject"; }

 private:
  std::shared_ptr<appserver::THostDataServices> services_;
  AutomationPtr lookupWindow_;
};

// The lookup-window service handed out as Com_F2Window: the candidate rows
// come from the data services, the choice from the front end.
class TLookupWindowService : public TAutomationObject {
 public:
  TLookupWindowService(AutomationPtr lookupData, IHostFrontEnd* frontEnd);
  std::string AutomationClassName() const override { return "F2Window"; }

  // The candidates of a lookup parameter array ([0] table, [1] code, [4]
  // search text) as an array of rows; an array of the one chosen row, or
  // unassigned when nothing was chosen.
  Variant F2GetData(const Variant& params);

 private:
  AutomationPtr lookupData_;
  IHostFrontEnd* frontEnd_;
};

// The value of an arithmetic expression (numbers, + - * /, parentheses,
// unary signs) as the host's calculator computes it. EOleError for a text
// that is no expression or divides by zero.
double EvaluateExpression(const std::string& expression);

// A variant value as a cell text of the lookup window.
std::string CellText(const Variant& value);
