/*
 * Implements the host object the module calls by method name: the constructor registers each
 * method as a lambda, and calls that need a person go to the front end it was given. The
 * lookup-window service is built once here, and only when data services exist. It fetches
 * candidate rows from the services' lookup object, turns each into cell texts for the front end,
 * and answers the row chosen. A recursive-descent parser evaluates the calculator expressions of
 * GetCalcValue. The front end is held as a plain pointer by both objects, so it must outlive them.
 */
#include "host/HostObject.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/sys/SysUtils.h"

IHostFrontEnd::~IHostFrontEnd() = default;

namespace {

// Grammar: Sum is Product joined by + or -, Product is Factor joined by * or /, Factor is a signed
// Factor, a parenthesised Sum or a number with an optional %. Each level folds left to right, so
// "8-2-1" is (8-2)-1 = 5, and * and / bind tighter than + and -.
class TExpressionParser {
 public:
  explicit TExpressionParser(const std::string& text) : text_(text) {}

  // The whole text must be used: "2 3" stops after 2 with text left, which fails.
  double Parse() {
    const double value = Sum();
    Skip();
    if (pos_ != text_.size()) Fail();
    return value;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  [[noreturn]] void Fail() { throw EOleError("\"" + text_ + "\" is no arithmetic expression"); }

  double Sum() {
    double value = Product();
    for (;;) {
      Skip();
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        const char op = text_[pos_++];
        const double right = Product();
        value = op == '+' ? value + right : value - right;
      } else {
        return value;
      }
    }
  }

  double Product() {
    double value = Factor();
    for (;;) {
      Skip();
      if (pos_ < text_.size() && (text_[pos_] == '*' || text_[pos_] == '/')) {
        const char op = text_[pos_++];
        const double right = Factor();
        // A zero divisor raises instead of giving an infinity, also when it is computed, as in
        // "1/(2-2)".
        if (op == '/' && right == 0) throw EOleError("Division by zero in \"" + text_ + "\"");
        value = op == '*' ? value * right : value / right;
      } else {
        return value;
      }
    }
  }

  double Factor() {
    Skip();
    if (pos_ >= text_.size()) Fail();
    const char c = text_[pos_];
    // Signs recurse, so "--3" is 3 and "-2*3" is (-2)*3.
    if (c == '+' || c == '-') {
      ++pos_;
      const double value = Factor();
      return c == '-' ? -value : value;
    }
    if (c == '(') {
      ++pos_;
      // Nesting is capped at 100 parentheses so the recursion stays bounded; the 101st open
      // parenthesis fails.
      if (++depth_ > 100) Fail();
      const double value = Sum();
      --depth_;
      Skip();
      if (pos_ >= text_.size() || text_[pos_] != ')') Fail();
      ++pos_;
      return value;
    }
    const size_t begin = pos_;
    // Only digits and dots are taken, so no exponent reaches strtod; "1.2.3" is taken whole,
    // strtod stops at the second dot, and the end check fails it.
    while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
      ++pos_;
    if (begin == pos_) Fail();
    const std::string number = text_.substr(begin, pos_ - begin);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (!end || *end != '\0') Fail();
    // A percentage ("12.5%", as a percent field shows it) is its fraction.
    Skip();
    // "12.5%" gives 0.125, and "50% * 4" gives 2.
    if (pos_ < text_.size() && text_[pos_] == '%') {
      ++pos_;
      return value / 100;
    }
    return value;
  }

  // A reference to the caller's text; the parser only lives inside EvaluateExpression's one
  // expression, while that text still exists.
  const std::string& text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

double EvaluateExpression(const std::string& expression) {
  return TExpressionParser(expression).Parse();
}

// A cell holds one text, so an array shows as a fixed placeholder.
std::string CellText(const Variant& value) {
  if (value.IsArray()) return "(array)";
  return VarToStr(value);
}

// ---------------------------------------------------------------------------

THostObject::THostObject(std::shared_ptr<appserver::THostDataServices> services, int dependencyVersion,
                         IHostFrontEnd* frontEnd, std::string loginPassword)
    : services_(std::move(services)) {
  // Without services lookupWindow_ stays null and Com_F2Window answers unassigned.
  if (services_) lookupWindow_ = std::make_shared<TLookupWindowService>(services_->Lookup(), frontEnd);

  RegisterMethod("DependencyVersion", [dependencyVersion](VarArgs&) { return Variant(dependencyVersion); });
  RegisterMethod("LoginPassword", [password = std::move(loginPassword)](VarArgs&) { return Variant(password); });
  // Without services every message text is empty; otherwise the first two arguments go to
  // GetMessage as texts.
  RegisterMethod("GetMessage", [this](VarArgs& a) {
    if (!services_) return Variant(std::string());
    return Variant(services_->GetMessage(VarToStr(OleArg(a, 0)), VarToStr(OleArg(a, 1))));
  });
  RegisterMethod("Com_Validator", [this](VarArgs&) { return services_ ? Variant(services_->Validator()) : Variant(); });
  RegisterMethod("Com_Counter", [this](VarArgs&) { return services_ ? Variant(services_->Counter()) : Variant(); });
  RegisterMethod("Com_F2Window", [this](VarArgs&) { return lookupWindow_ ? Variant(lookupWindow_) : Variant(); });
  // (identity array: user, company, program ID, handle; parameter; mode array; 2; output)
  RegisterMethod("ExecWork", [frontEnd](VarArgs& a) {
    // The program ID is element 2 of the identity array, trimmed; an empty ID answers -1 without
    // asking the front end.
    const std::string programId = Trim(VarToStr(VarElement(OleArg(a, 0), 2)));
    // The output argument is cleared before anything else, so it is unassigned even when the ID is
    // empty.
    if (a.size() > 4) a[4].Set(Variant());
    if (programId.empty()) return Variant(-1);
    return Variant(frontEnd->StartProgram(programId, OleArg(a, 1), OleArg(a, 2)));
  });
  // (prefix, context)
  RegisterMethod("CallHelp", [frontEnd](VarArgs& a) {
    // Elements 0 and 1 of the topic array become the help prefix and context.
    const Variant topic = OleArg(a, 0);
    frontEnd->ShowHelp(VarToStr(VarElement(topic, 0)), VarToStr(VarElement(topic, 1)));
    return Variant();
  });
}

// ---------------------------------------------------------------------------

TLookupWindowService::TLookupWindowService(AutomationPtr lookupData, IHostFrontEnd* frontEnd)
    : lookupData_(std::move(lookupData)), frontEnd_(frontEnd) {
  RegisterMethod("F2GetData", [this](VarArgs& a) { return F2GetData(OleArg(a, 0)); });
  // (user, company, window handle, phrase in/out)
  RegisterMethod("GetPhrase2", [this](VarArgs& a) {
    // The phrase in argument 3 is shown to the user; on cancel the answer is -1 and the argument
    // is left as it was, otherwise it gets the edited phrase when the caller passed it, and the
    // answer is 0.
    std::string phrase = VarToStr(OleArg(a, 3));
    if (!frontEnd_->AskPhrase(phrase)) return Variant(-1);
    if (a.size() > 3) a[3].Set(Variant(phrase));
    return Variant(0);
  });
  // This host has no table of special characters to choose from.
  RegisterMethod("ShowCharaters", [](VarArgs&) { return Variant(); });
  // (expression, window handle)
  RegisterMethod("GetCalcValue", [](VarArgs& a) { return Variant(EvaluateExpression(VarToStr(OleArg(a, 0)))); });
}

Variant TLookupWindowService::F2GetData(const Variant& params) {
  // The parameter array goes unchanged to the data services' own F2GetData.
  const Variant candidates = OleCall(Variant(lookupData_), "F2GetData", {params});
  std::vector<Variant> rows;
  // Only a one-dimensional array gives rows; any other answer leaves the list empty, and the front
  // end is still asked to choose.
  if (candidates.IsArray() && candidates.DimCount() == 1)
    for (int i = candidates.LowBound(); i <= candidates.HighBound(); ++i) rows.push_back(candidates.At(i));
  TTextRows texts;
  for (const Variant& row : rows) {
    std::vector<std::string> cells;
    // A row that is a one-dimensional array gives one cell per element; any other value gives a
    // single cell.
    if (row.IsArray() && row.DimCount() == 1)
      for (int k = row.LowBound(); k <= row.HighBound(); ++k) cells.push_back(CellText(row.At(k)));
    else
      cells.push_back(CellText(row));
    texts.push_back(std::move(cells));
  }
  // The table name is upper-cased; the code and search text are elements 1 and 4 of the
  // parameters.
  const int chosen = frontEnd_->ChooseLookupRow(UpperCase(VarToStr(VarElement(params, 0))), VarToStr(VarElement(params, 1)),
                                                VarToStr(VarElement(params, 4)), texts);
  // An index outside the rows, including -1, answers unassigned; otherwise the chosen original row
  // is wrapped in a one-element array.
  if (chosen < 0 || chosen >= static_cast<int>(rows.size())) return Variant();
  return Variant::ArrayOf({rows[chosen]});
}
