#include "module/ScriptBridge.h"

#include <memory>

#include "framework/RadicalCD.h"
#include "module/DLLMTCtrller.h"
#include "platform/core/TypInfo.h"
#include "platform/data/DB.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UserInput.h"
#include "platform/variant/Automation.h"
#include "server/Brokers.h"

namespace {

// ---- Keys -----------------------------------------------------------------------------

// "Ctrl+Shift+F2" -> key and shift; EOleError for a key it does not know.
void ParseKeys(const std::string& text, uint16_t& key, TShiftState& shift) {
  shift = {};
  std::string rest = Trim(text);
  for (;;) {
    const size_t plus = rest.find('+');
    if (plus == std::string::npos || plus == rest.size() - 1) break;
    const std::string modifier = rest.substr(0, plus);
    if (SameText(modifier, "Ctrl")) {
      shift.Include(ssCtrl);
    } else if (SameText(modifier, "Alt")) {
      shift.Include(ssAlt);
    } else if (SameText(modifier, "Shift")) {
      shift.Include(ssShift);
    } else {
      throw EOleError("Unknown key modifier '" + modifier + "' in '" + text + "'");
    }
    rest = rest.substr(plus + 1);
  }
  static const struct {
    const char* name;
    uint16_t key;
  } kNamed[] = {{"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Escape", 27},   {"Esc", 27},
                {"Tab", 9},           {"Up", 38},          {"Down", 40},     {"Left", 37},
                {"Right", 39},        {"PageUp", 33},      {"PageDown", 34}, {"Home", 36},
                {"End", 35},          {"Delete", 46},      {"Insert", 45},   {"Backspace", 8},
                {"Space", 32}};
  for (const auto& named : kNamed)
    if (SameText(rest, named.name)) {
      key = named.key;
      return;
    }
  if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f')) {
    int n = 0;
    if (TryStrToInt(rest.substr(1), n) && n >= 1 && n <= 12) {
      key = static_cast<uint16_t>(VK_F1 + n - 1);
      return;
    }
  }
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    key = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(rest[0])));
    return;
  }
  throw EOleError("Unknown key '" + text + "'");
}

// ---- Message dialogs for scripts ------------------------------------------------------------

// While a script runs, every message dialog goes to the host's sink; the
// other dialogs (modal forms, file choosers, the desktop) go where they went.
class TSinkDialogService : public TDialogService {
 public:
  static TSinkDialogService& Instance() {
    static TSinkDialogService service;
    return service;
  }

  void Install(const Variant& sink) {
    sink_ = sink;
    if (!installed_) {
      previous_ = SetDialogService(this);
      installed_ = true;
    }
  }

  TModalResult MessageDialog(const TMessageRequest& request) override {
    std::string kind;
    std::string code;
    if (!request.MessageCode.empty()) {
      const size_t semicolon = request.MessageCode.find(';');
      kind = request.MessageCode.substr(0, semicolon);
      if (semicolon != std::string::npos) code = request.MessageCode.substr(semicolon + 1);
    }
    std::string buttons;
    for (int b = mbYes; b <= mbHelp; ++b) {
      if (!request.Buttons.Contains(static_cast<TMsgDlgBtn>(b))) continue;
      if (!buttons.empty()) buttons += ",";
      buttons += kMessageButtonNames[static_cast<size_t>(b)];
    }
    const int defaultButton = DefaultButtonOf(request);
    const std::string defaultName = defaultButton >= 0 ? kMessageButtonNames[static_cast<size_t>(defaultButton)] : "";
    int answer = 0;
    if (sink_.IsObject())
      answer = OleCall(sink_, "Message",
                       {Variant(kind), Variant(code), Variant(request.Text), Variant(buttons), Variant(defaultName)})
                   .AsInteger();
    if (answer != 0) return answer;
    return defaultButton >= 0 ? ModalResultOf(static_cast<TMsgDlgBtn>(defaultButton)) : mrOk;
  }
  TModalResult RunModal(TCustomForm* form) override { return Previous().RunModal(form); }
  bool ChooseFile(TFileRequest& request) override { return Previous().ChooseFile(request); }
  bool ShellExecute(const std::string& target, const std::string& verb) override {
    return Previous().ShellExecute(target, verb);
  }

 private:
  TDialogService& Previous() {
    if (previous_ == nullptr) throw EUnexpectedDialog("No dialog service behind the script's");
    return *previous_;
  }
  Variant sink_;
  TDialogService* previous_ = nullptr;
  bool installed_ = false;
};

// ---- The bridge ------------------------------------------------------------------------------

class TScriptBridge : public TAutomationObject {
 public:
  explicit TScriptBridge(TDLLBaseController* controller) : controller_(controller) {
    RegisterMethod("Press", [this](VarArgs& a) {
      uint16_t key = 0;
      TShiftState shift;
      ParseKeys(Arg(a, 0), key, shift);
      if (TUserInput* input = RealInput()) {
        input->Key(Target(), key, shift);
        return Variant(true);
      }
      return UserAction([&] { Target()->PressKey(key, shift); });
    });
    RegisterMethod("Click", [this](VarArgs& a) {
      TComponent* component = Find(Arg(a, 0));
      TUserInput* input = RealInput();
      if (auto* item = dynamic_cast<TMenuItem*>(component)) {
        if (input) input->ChooseMenuItem(item);
        else item->Click();
      } else if (auto* sheet = dynamic_cast<TTabSheet*>(component); sheet && sheet->PageControl()) {
        // A page: a click on its tab.
        if (!sheet->PageControl()->IsShowing() || !sheet->TabVisible())
          throw EOleError("'" + Arg(a, 0) + "' cannot be clicked: its tab is hidden");
        if (input) input->ChooseItem(sheet->PageControl(), sheet->TabIndex());
        else sheet->PageControl()->ChangeActivePage(sheet);
      } else if (auto* control = dynamic_cast<TControl*>(component)) {
        if (!control->IsShowing() || !control->IsEnabled())
          throw EOleError("'" + Arg(a, 0) + "' cannot be clicked: it is hidden or disabled");
        if (input) {
          input->Mouse(control, TMouseAction::Click, mbLeft, {});
          return Variant(true);
        }
        return UserAction([control] { control->Click(); });
      } else {
        throw EOleError("'" + Arg(a, 0) + "' cannot be clicked");
      }
      return Variant(true);
    });
    // A double click on a control as the user would give it.
    RegisterMethod("DoubleClick", [this](VarArgs& a) {
      auto* control = dynamic_cast<TControl*>(Find(Arg(a, 0)));
      if (control == nullptr || !control->IsShowing() || !control->IsEnabled())
        throw EOleError("'" + Arg(a, 0) + "' cannot be double-clicked: it is no control, hidden or disabled");
      if (TUserInput* input = RealInput()) {
        input->Mouse(control, TMouseAction::DoubleClick, mbLeft, {});
        return Variant(true);
      }
      return UserAction([control] {
        control->Click();
        control->DblClick();
      });
    });
    // An edit or a combo box is clicked into; other controls take the focus
    // without a click (a click would press a button or move a grid's row).
    RegisterMethod("Focus", [this](VarArgs& a) {
      TWinControl* control = FocusControl(Arg(a, 0));
      TUserInput* input = RealInput();
      if (input && IsTextEntry(control) && !input->HasFocus(control))
        input->Mouse(control, TMouseAction::Click, mbLeft, {});
      else
        control->SetFocus();
      return Variant(true);
    });
    RegisterMethod("TypeText", [this](VarArgs& a) {
      TWinControl* control = FocusControl(Arg(a, 0));
      if (TUserInput* input = RealInput()) return Variant(TypeByKeys(*input, control, Arg(a, 1)));
      control->SetFocus();
      if (auto* edit = dynamic_cast<TCustomEdit*>(control)) {
        edit->SetTextFromUser(Arg(a, 1));
      } else if (auto* combo = dynamic_cast<TCustomComboBox*>(control)) {
        combo->SetTextFromUser(Arg(a, 1));
      } else {
        control->SetText(Arg(a, 1));
      }
      // Leaving the control stores the text; a refused entry keeps the focus there.
      return UserAction([control] {
        if (TCustomForm* form = control->ParentForm()) form->SelectNext(control, true, true);
      });
    });
    // Types into a cell of a grid as the user would: the cell is selected
    // (OnSelectCell may refuse it) and the text stored through its editor.
    RegisterMethod("TypeCell", [this](VarArgs& a) {
      int col = 0, row = 0;
      TCustomGrid* grid = GridCell(a, col, row);
      if (TUserInput* input = RealInput()) {
        TypeIntoCell(*input, grid, col, row, Arg(a, 3));
        return Variant(true);
      }
      if (grid->CanFocus()) grid->SetFocus();
      if (!grid->SelectCellFromUser(col, row)) throw EOleError("the cell cannot be selected");
      grid->SetEditText(col, row, Arg(a, 3));
      return Variant(true);
    });
    // Clicks a cell of a grid as the user would: a data grid's title runs
    // its title click, a data cell moves there (with "Ctrl" held when the
    // fourth argument says so).
    RegisterMethod("ClickCell", [this](VarArgs& a) {
      int col = 0, row = 0;
      TCustomGrid* grid = GridCell(a, col, row);
      const std::string held = a.size() > 3 ? Arg(a, 3) : std::string();
      if (!held.empty() && !SameText(held, "Ctrl")) throw EOleError("'" + held + "' is no key to hold (Ctrl)");
      if (TUserInput* input = RealInput()) {
        input->MouseCell(grid, col, row, TMouseAction::Click, held.empty() ? TShiftState{} : TShiftState{ssCtrl});
        return Variant(true);
      }
      if (grid->CanFocus()) grid->SetFocus();
      if (auto* dbGrid = dynamic_cast<TCustomDBGrid*>(grid))
        dbGrid->ClickCell(col, row, held.empty() ? TShiftState{} : TShiftState{ssCtrl});
      else if (!grid->SelectCellFromUser(col, row))
        throw EOleError("the cell cannot be selected");
      return Variant(true);
    });
    // Double-clicks a cell as the user would: a browse grid shows the record.
    RegisterMethod("DoubleClickCell", [this](VarArgs& a) {
      int col = 0, row = 0;
      TCustomGrid* grid = GridCell(a, col, row);
      if (TUserInput* input = RealInput()) {
        input->MouseCell(grid, col, row, TMouseAction::DoubleClick, {});
        return Variant(true);
      }
      if (grid->CanFocus()) grid->SetFocus();
      if (!grid->SelectCellFromUser(col, row)) throw EOleError("the cell cannot be selected");
      return UserAction([grid] { grid->DblClick(); });
    });
    // Chooses how the members above give input: "real" (key and mouse
    // events to the widgets, the default where a widgetset shows them) or
    // "model" (straight to the controls, for the few checks of the model
    // itself). Answers the way in use.
    RegisterMethod("SetInput", [this](VarArgs& a) {
      const std::string way = LowerCase(Arg(a, 0));
      if (way != "real" && way != "model") throw EOleError("input is real or model, not '" + Arg(a, 0) + "'");
      if (way == "real" && (WidgetSet() == nullptr || WidgetSet()->UserInput() == nullptr))
        throw EOleError("no widgets take real input here");
      modelInput_ = way == "model";
      return Variant(way);
    });
    // Clicks an item by its caption: of a menu (a popup menu or a menu
    // item), a list box or a list view.
    RegisterMethod("ClickItem", [this](VarArgs& a) {
      TComponent* component = Find(Arg(a, 0));
      if (auto* list = dynamic_cast<TCustomListBox*>(component)) {
        const int index = ItemIndexOf(list->Items(), Arg(a, 0), Arg(a, 1));
        if (TUserInput* input = RealInput()) {
          input->ChooseItem(list, index);
          return Variant(true);
        }
        if (list->CanFocus()) list->SetFocus();
        list->ClickItem(index);
        return Variant(true);
      }
      if (auto* combo = dynamic_cast<TCustomComboBox*>(component)) {
        const int index = ItemIndexOf(combo->Items(), Arg(a, 0), Arg(a, 1));
        if (TUserInput* input = RealInput()) {
          input->ChooseItem(combo, index);
          return Variant(true);
        }
        if (combo->CanFocus()) combo->SetFocus();
        combo->SelectFromUser(index);
        return Variant(true);
      }
      if (auto* view = dynamic_cast<TListView*>(component)) {
        TListItem* item = ListViewItem(view, Arg(a, 0), Arg(a, 1));
        if (TUserInput* input = RealInput()) {
          input->ChooseItem(view, item->Index());
          return Variant(true);
        }
        if (view->CanFocus()) view->SetFocus();
        view->ClickItem(item);
        return Variant(true);
      }
      TMenuItem* items = nullptr;
      if (auto* menu = dynamic_cast<TMenu*>(component)) items = menu->Items();
      if (auto* item = dynamic_cast<TMenuItem*>(component)) items = item;
      if (items == nullptr) throw EOleError("'" + Arg(a, 0) + "' is no menu");
      for (int i = 0; i < items->Count(); ++i)
        if (StripHotkey(items->Items(i)->Caption()) == Arg(a, 1)) {
          if (TUserInput* input = RealInput()) input->ChooseMenuItem(items->Items(i));
          else items->Items(i)->Click();
          return Variant(true);
        }
      throw EOleError("'" + Arg(a, 0) + "' has no item '" + Arg(a, 1) + "'");
    });
    // Edits the caption of a list view's item in place, as the user would.
    RegisterMethod("EditItem", [this](VarArgs& a) {
      auto* view = dynamic_cast<TListView*>(Find(Arg(a, 0)));
      if (view == nullptr) throw EOleError("'" + Arg(a, 0) + "' is no list view");
      TListItem* item = ListViewItem(view, Arg(a, 0), Arg(a, 1));
      view->ClickItem(item);
      if (!view->BeginEdit(item)) throw EOleError("'" + Arg(a, 1) + "' cannot be edited");
      view->EndEdit(Arg(a, 2));
      return Variant(true);
    });
    RegisterMethod("GetProperty", [this](VarArgs& a) {
      const std::string path = Arg(a, 0);
      const size_t dot = path.find('.');
      if (dot == std::string::npos) throw EOleError("'" + path + "' names no property");
      TObject* object = Find(path.substr(0, dot));
      Variant value;
      if (!TryGetPropValue(object, path.substr(dot + 1), value))
        throw EOleError("'" + path + "' is no property that can be read");
      return Variant(VarToStr(value));
    });
    RegisterMethod("FieldValue", [this](VarArgs& a) {
      auto* dataSet = dynamic_cast<TDataSet*>(Find(Arg(a, 0)));
      if (dataSet == nullptr) throw EOleError("'" + Arg(a, 0) + "' is no dataset");
      if (!dataSet->Active()) throw EOleError("'" + Arg(a, 0) + "' is not open");
      TField* field = dataSet->FindField(Arg(a, 1));
      if (field == nullptr) throw EOleError("'" + Arg(a, 0) + "' has no field '" + Arg(a, 1) + "'");
      return Variant(field->AsString());
    });
    // Types a value into a field of a record being edited or added, as an
    // edit bound to it would.
    RegisterMethod("SetFieldValue", [this](VarArgs& a) {
      auto* dataSet = dynamic_cast<TDataSet*>(Find(Arg(a, 0)));
      if (dataSet == nullptr) throw EOleError("'" + Arg(a, 0) + "' is no dataset");
      if (dataSet->State() != dsEdit && dataSet->State() != dsInsert)
        throw EOleError("'" + Arg(a, 0) + "' is not being edited");
      TField* field = dataSet->FindField(Arg(a, 1));
      if (field == nullptr) throw EOleError("'" + Arg(a, 0) + "' has no field '" + Arg(a, 1) + "'");
      field->SetText(Arg(a, 2));
      return Variant(true);
    });
    // The text of a panel (from 0) of the window's status bar: what the user
    // reads there (the mode, the record counter).
    RegisterMethod("StatusText", [this](VarArgs& a) {
      TfrmRadical* window = Window();
      TStatusBar* bar = nullptr;
      for (int i = 0; i < window->ComponentCount() && bar == nullptr; ++i)
        bar = dynamic_cast<TStatusBar*>(window->Components(i));
      if (bar == nullptr) throw EOleError("The window has no status bar");
      const int index = OleRequiredArg(a, 0).AsInteger();
      if (index < 0 || index >= bar->PanelCount())
        throw EOleError("The status bar has no panel " + std::to_string(index) + " (it has " +
                        std::to_string(bar->PanelCount()) + ")");
      return Variant(bar->Panels(index)->Text());
    });
    RegisterMethod("Screenshot", [this](VarArgs& a) { return Variant(SaveFormImage(Target(), Arg(a, 0))); });
    RegisterMethod("ProcessMessages", [](VarArgs&) {
      Application->ProcessMessages();
      return Variant(true);
    });
    RegisterMethod("SetMessageSink", [](VarArgs& a) {
      TSinkDialogService::Instance().Install(a.empty() ? Variant() : a[0].Get());
      return Variant(true);
    });
  }
  std::string AutomationClassName() const override { return "ScriptBridge"; }

 private:
  static std::string Arg(VarArgs& args, size_t i) { return VarToStr(OleRequiredArg(args, i)); }

  // What the user did: true, or false when the program refused it silently
  // (a refused entry or save: its message has said why), as the message
  // loop takes it from the user. Any other error is the caller's.
  template <class Action>
  static Variant UserAction(Action&& action) {
    try {
      action();
    } catch (const EAbort&) {
      return Variant(false);
    }
    return Variant(true);
  }

  // The real input of the widgetset, unless the model's own is asked for.
  TUserInput* RealInput() const {
    if (modelInput_ || WidgetSet() == nullptr) return nullptr;
    return WidgetSet()->UserInput();
  }

  static bool IsTextEntry(TControl* control) {
    return dynamic_cast<TCustomEdit*>(control) != nullptr || dynamic_cast<TCustomComboBox*>(control) != nullptr;
  }

  // What a person does to type into a control: clicks into it (its whole
  // text is selected on entry; where the focus already is, Home and
  // Shift+End select it), types the characters one by one (Delete for
  // nothing) and leaves with Tab. False when the control kept the focus
  // (its entry was refused; its message has said why).
  bool TypeByKeys(TUserInput& input, TWinControl* control, const std::string& text) {
    TCustomForm* form = control->ParentForm();
    auto* combo = dynamic_cast<TCustomComboBox*>(control);
    const bool list = combo != nullptr && combo->Style() == csDropDownList;
    if (input.HasFocus(control)) {
      if (!list) {
        input.Key(form, VK_HOME, {});
        input.Key(form, VK_END, TShiftState{ssShift});
      }
    } else if (list || !IsTextEntry(control)) {
      control->SetFocus();  // a list's click would drop it down: Tab reaches it
    } else {
      input.Mouse(control, TMouseAction::Click, mbLeft, {});
    }
    if (!input.HasFocus(control)) throw EOleError("'" + control->Name() + "' did not take the focus");
    if (text.empty()) input.Key(form, VK_DELETE, {});
    else input.Type(form, text);
    if (!input.HasFocus(control)) return true;  // the entry itself moved on (a list chosen, Enter)
    input.Key(form, VK_TAB, {});
    return !input.HasFocus(control);
  }

  // Types into a cell as a person does: a click on it, the characters (the
  // first opens the cell's editor over what it held), Enter to store them;
  // an empty text by the editor opened with F2, emptied and stored.
  void TypeIntoCell(TUserInput& input, TCustomGrid* grid, int col, int row, const std::string& text) {
    TCustomForm* form = grid->ParentForm();
    input.MouseCell(grid, col, row, TMouseAction::Click, {});
    if (grid->Col() != col || grid->Row() != row) throw EOleError("the cell cannot be selected");
    if (text.empty()) {
      input.Key(form, VK_F2, {});
      input.Key(form, VK_HOME, {});
      input.Key(form, VK_END, TShiftState{ssShift});
      input.Key(form, VK_DELETE, {});
    } else {
      input.Type(form, text);
    }
    if (!input.HasFocus(grid)) return;
    input.Key(form, VK_RETURN, {});
  }

  TfrmRadical* Window() const {
    auto* controller = dynamic_cast<TDLLMTCtrller*>(controller_);
    if (controller == nullptr || controller->Window == nullptr) throw EOleError("The program window is not open");
    return controller->Window;
  }

  // The modal form shown over the window (the query window), else the window:
  // keys and screenshots go there.
  TCustomForm* Target() const {
    std::vector<TCustomForm*> modal = ModalForms();
    return modal.empty() ? Window() : modal.front();
  }

  // The modal forms shown over the window, the latest first.
  std::vector<TCustomForm*> ModalForms() const {
    TfrmRadical* window = Window();
    std::vector<TCustomForm*> forms;
    for (int i = Screen->FormCount() - 1; i >= 0; --i) {
      TCustomForm* form = Screen->Forms(i);
      if (form != window && form->IsModal() && form->Visible()) forms.push_back(form);
    }
    return forms;
  }

  // A component of the modal forms shown over the window (each found by its
  // own name too), the latest first, else of the window or of its data
  // module; "Self" is the window.
  // The grid named by the first argument and the cell of the next two.
  TCustomGrid* GridCell(VarArgs& a, int& col, int& row) const {
    auto* grid = dynamic_cast<TCustomGrid*>(Find(Arg(a, 0)));
    if (grid == nullptr) throw EOleError("'" + Arg(a, 0) + "' is no grid");
    col = OleRequiredArg(a, 1).AsInteger();
    row = OleRequiredArg(a, 2).AsInteger();
    if (col < 0 || row < 0 || col >= grid->ColCount() || row >= grid->RowCount())
      throw EOleError("'" + Arg(a, 0) + "' has no cell " + std::to_string(col) + "," + std::to_string(row));
    return grid;
  }

  TComponent* Find(const std::string& name) const {
    TfrmRadical* window = Window();
    for (TCustomForm* modal : ModalForms()) {
      if (SameText(name, modal->Name())) return modal;
      if (TComponent* c = modal->FindComponent(name)) return c;
    }
    if (SameText(name, "Self") || SameText(name, window->Name())) return window;
    if (TComponent* c = window->FindComponent(name)) return c;
    if (TdmRadical* dataModule = window->DataModule()) {
      if (SameText(name, dataModule->Name())) return dataModule;
      if (TComponent* c = dataModule->FindComponent(name)) return c;
    }
    throw EOleError("The window has no component '" + name + "'");
  }

  // The item shown with that caption; an item showing more columns
  // ("caption<Tab>column") by its first.
  static int ItemIndexOf(TItemStrings* items, const std::string& name, const std::string& caption) {
    for (int i = 0; i < items->Count(); ++i) {
      const std::string& text = items->Strings(i);
      if (text == caption || TrimRight(text.substr(0, text.find('\t'))) == caption) return i;
    }
    throw EOleError("'" + name + "' has no item '" + caption + "'");
  }

  static TListItem* ListViewItem(TListView* view, const std::string& name, const std::string& caption) {
    TListItem* item = view->FindCaption(caption);
    if (item == nullptr) throw EOleError("'" + name + "' has no item '" + caption + "'");
    return item;
  }

  TWinControl* FocusControl(const std::string& name) const {
    auto* control = dynamic_cast<TWinControl*>(Find(name));
    if (control == nullptr || !control->CanFocus()) throw EOleError("'" + name + "' cannot take the focus");
    return control;
  }

  TDLLBaseController* controller_;
  bool modelInput_ = false;
};

}  // namespace

bool MakeScriptBridge(TDLLBaseController* controller, Variant* bridge) {
  if (controller == nullptr || bridge == nullptr) return false;
  *bridge = Variant(AutomationPtr(std::make_shared<TScriptBridge>(controller)));
  return true;
}
