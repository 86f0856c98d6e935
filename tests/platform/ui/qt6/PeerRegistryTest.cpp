// Peers chosen by model class: a registration covers the descendants of its
// class, the nearest registered class wins whatever the order of
// registration, and every control family of the widgetset gets its own
// widget.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt6/QtPeer.h"
#include "platform/ui/qt6/QtWidgetSet.h"

using namespace pmv21_qt;

namespace {

// A peer without a widget that tells which registration made it.
class TTaggedPeer : public TQtPeer {
 public:
  TTaggedPeer(TControl* c, char tag) : TQtPeer(c), tag_(tag) {}
  char Tag() const { return tag_; }

 private:
  char tag_;
};

template <char Mark>
class TTagPeer : public TTaggedPeer {
 public:
  explicit TTagPeer(TControl* c) : TTaggedPeer(c, Mark) {}
};

// The tag of the peer the registry makes for a control of the class; '-'
// when no registration covers it.
char TagFor(const TPeerRegistry& registry, TClass cls) {
  TPeerRegistry::TMake make = registry.Find(cls);
  if (!make) return '-';
  std::unique_ptr<TQtPeer> peer = make(nullptr);  // tagged peers never look at their control
  auto* tagged = dynamic_cast<TTaggedPeer*>(peer.get());
  return tagged ? tagged->Tag() : '?';
}

TEST(PeerRegistry, NearestRegisteredClassAlongTheParentChainWins) {
  // 'E' on the edit family, 'M' on the masked edits below it.
  struct Case {
    TClass cls;
    char expected;
  };
  const std::vector<Case> cases = {
      {TCustomEdit::StaticClass(), 'E'},      // the registered class itself
      {TEdit::StaticClass(), 'E'},            // a descendant of it
      {TMemo::StaticClass(), 'E'},            // two levels down, nothing nearer
      {TCustomMaskEdit::StaticClass(), 'M'},  // a more derived registration
      {TMaskEdit::StaticClass(), 'M'},        // below the more derived one
      {TDBEdit::StaticClass(), 'M'},
      {TWinControl::StaticClass(), '-'},      // an ancestor gets nothing
      {TPanel::StaticClass(), '-'},           // an unrelated branch
  };
  // The base registered first or last: the outcome is the same.
  for (bool baseFirst : {true, false}) {
    TPeerRegistry registry;
    if (baseFirst) registry.RegisterPeer<TCustomEdit, TTagPeer<'E'>>();
    registry.RegisterPeer<TCustomMaskEdit, TTagPeer<'M'>>();
    if (!baseFirst) registry.RegisterPeer<TCustomEdit, TTagPeer<'E'>>();
    for (const Case& c : cases)
      EXPECT_EQ(TagFor(registry, c.cls), c.expected) << c.cls->Name << (baseFirst ? " (base first)" : " (base last)");
  }
}

TEST(PeerRegistry, RegisteringAClassAgainReplacesItsPeer) {
  TPeerRegistry registry;
  registry.RegisterPeer<TCustomEdit, TTagPeer<'A'>>();
  registry.RegisterPeer<TCustomEdit, TTagPeer<'B'>>();
  EXPECT_EQ(TagFor(registry, TEdit::StaticClass()), 'B');
}

TEST(PeerRegistry, UnregisteredControlGetsAPlainWidgetThatTakesClicks) {
  TPeerRegistry registry;
  registry.RegisterPeer<TCustomEdit, TTagPeer<'E'>>();
  std::unique_ptr<TComponent> owner(new TComponent(nullptr));
  auto* panel = new TPanel(owner.get());
  std::unique_ptr<TQtPeer> peer = registry.MakePeer(panel);
  ASSERT_NE(peer->Widget(), nullptr);
  EXPECT_STREQ(peer->Widget()->metaObject()->className(), "QWidget");
  EXPECT_TRUE(peer->ClicksOnRelease());
  EXPECT_EQ(peer->Control(), panel);
}

bool HasChildWidget(const QWidget* w, const std::string& className) {
  for (const QObject* o : w->children())
    if (o->isWidgetType() && o->metaObject()->className() == className) return true;
  return false;
}

// Every family file registers its peers with the widgetset: a control of
// each family shown on a form gets its own kind of widget, the more derived
// classes theirs rather than their ancestor's.
TEST(PeerRegistry, WidgetSetRegistersEveryControlFamily) {
  TQtWidgetSet widgets;
  struct Case {
    TClass cls;
    const char* widget;
    const char* child = nullptr;  // a widget the peer puts inside its own
    void (*prepare)(TControl*) = nullptr;
  };
  auto report = [](TControl* c) { static_cast<TListView*>(c)->SetViewStyle(vsReport); };
  auto panels = [](TControl* c) { static_cast<TStatusBar*>(c)->AddPanel(); };
  const std::vector<Case> cases = {
      {TLabel::StaticClass(), "QLabel"},
      {TDBText::StaticClass(), "QLabel"},
      {TEdit::StaticClass(), "QLineEdit"},
      {TMaskEdit::StaticClass(), "QLineEdit"},
      {TDBEdit::StaticClass(), "QLineEdit"},
      {TMemo::StaticClass(), "QPlainTextEdit"},
      {TDBMemo::StaticClass(), "QPlainTextEdit"},
      {TComboBox::StaticClass(), "QComboBox"},
      {TDBComboBox::StaticClass(), "QComboBox"},
      {TListBox::StaticClass(), "QListWidget"},
      {TCheckListBox::StaticClass(), "QListWidget"},
      {TCheckBox::StaticClass(), "QCheckBox"},
      {TDBCheckBox::StaticClass(), "QCheckBox"},
      {TRadioButton::StaticClass(), "QRadioButton"},
      {TButton::StaticClass(), "QPushButton"},
      {TBitBtn::StaticClass(), "QPushButton"},
      {TGroupBox::StaticClass(), "QGroupBox"},
      {TRadioGroup::StaticClass(), "QGroupBox"},
      {TSpeedButton::StaticClass(), "QToolButton"},
      {TPanel::StaticClass(), "QFrame"},
      {TBevel::StaticClass(), "QFrame"},
      {TImage::StaticClass(), "QLabel"},
      {TGauge::StaticClass(), "QProgressBar"},
      {TSplitter::StaticClass(), "QFrame"},
      {TProgressBar::StaticClass(), "QProgressBar"},
      {TStatusBar::StaticClass(), "QWidget", "QLabel", panels},
      {TPageControl::StaticClass(), "QWidget", "QTabBar"},
      {TToolButton::StaticClass(), "QToolButton"},
      {TListView::StaticClass(), "QListWidget"},
      {TListView::StaticClass(), "QTreeWidget", nullptr, report},
      {TStringGrid::StaticClass(), "QTableWidget"},
      {TDBGrid::StaticClass(), "QTableWidget"},
      {THintWindow::StaticClass(), "QLabel"},
  };
  TForm* form = CreateForm<TForm>(nullptr);
  std::vector<TControl*> controls;
  for (const Case& c : cases) {
    auto* control = ObjectAs<TControl>(c.cls->Create(form));
    ASSERT_NE(control, nullptr) << c.cls->Name;
    control->SetParent(form);
    if (c.prepare) c.prepare(control);
    controls.push_back(control);
  }
  form->Show();
  ProcessQtEvents();
  for (size_t i = 0; i < cases.size(); ++i) {
    QWidget* w = WidgetOf(controls[i]);
    ASSERT_NE(w, nullptr) << cases[i].cls->Name;
    EXPECT_STREQ(w->metaObject()->className(), cases[i].widget) << cases[i].cls->Name;
    if (cases[i].child) {
      EXPECT_TRUE(HasChildWidget(w, cases[i].child)) << cases[i].cls->Name;
    }
  }
  form->Free();
}

}  // namespace
