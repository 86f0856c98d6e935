/*
 * Registers the published properties and events of the test fixture classes and implements their
 * few members that are not inline. Each PMV21_PUBLISHED block lists properties in the order the
 * type-info tests expect them, with a getter alone or a getter and setter. The colour type is
 * built once and attached to the font's Color property. TTestControl owns its font, records its
 * name in a shared log when destroyed, and keeps its Partner pointer current through free
 * notifications.
 */
#include "Fixtures.h"

#include "platform/core/Published.h"

const TTypeInfo* TestColorType() {
  // Built on the first call and reused, so every caller gets the same TTypeInfo pointer and the
  // two constants are registered once.
  static const TTypeInfo* type = [] {
    const TTypeInfo* t = MakeIntegerTypeInfo("TColor", INT32_MIN, INT32_MAX);
    RegisterIntegerConsts(t, {{0x0000FF, "clRed"}, {0x000000, "clBlack"}});
    return t;
  }();
  return type;
}

PMV21_PUBLISHED(TTestFont) {
  b.Property("Name", &TTestFont::Name, &TTestFont::SetName);
  b.Property("Size", &TTestFont::Size, &TTestFont::SetSize);
  b.Property("Style", &TTestFont::Style, &TTestFont::SetStyle);
  // Overriding PropType replaces the type deduced from the int field with TColor, so the property
  // reports that name and its constants.
  b.Property("Color", &TTestFont::Color).PropType = TestColorType();
  b.Event("OnChange", &TTestFont::OnChange);
}

void TTestFont::Assign(TPersistent* source) {
  // Only another TTestFont is copied field by field; any other source falls through to the base
  // class.
  if (auto* font = ObjectAs<TTestFont>(source)) {
    name_ = font->name_;
    size_ = font->size_;
    style_ = font->style_;
    // The fields are written directly rather than through the setters, so the single Changed()
    // call below fires OnChange once for the whole copy instead of once per property.
    Color = font->Color;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

PMV21_PUBLISHED(TTestControl) {
  b.Property("Caption", &TTestControl::Caption);
  b.Property("Visible", &TTestControl::Visible);
  b.Property("Align", &TTestControl::Align);
  b.Property("Ratio", &TTestControl::Ratio);
  b.Property("Accel", &TTestControl::Accel);
  b.Property("Gap", &TTestControl::Gap);
  b.Property("Big", &TTestControl::Big);
  b.Property("Data", &TTestControl::Data);
  b.Property("Stamp", &TTestControl::Stamp).PropType = DateTimeTypeInfo();
  // A null setter makes Width read-only.
  b.Property("Width", &TTestControl::Width, nullptr);
  b.Property("Font", &TTestControl::Font, &TTestControl::SetFont);
  b.Property("Buddy", &TTestControl::Buddy);
  b.Property("Partner", &TTestControl::Partner, &TTestControl::SetPartner);
  b.Event("OnClick", &TTestControl::OnClick);
  b.Event("OnEnter", &TTestControl::OnEnter);
  b.Event("OnKeyDown", &TTestControl::OnKeyDown);
}

TTestControl::TTestControl(TComponent* owner) : TComponent(owner), font_(new TTestFont) {}

TTestControl::~TTestControl() {
  // The name is logged so tests can see which controls were destroyed and in what order.
  Log().push_back(Name());
  delete font_;
}

std::vector<std::string>& TTestControl::Log() {
  static std::vector<std::string> log;
  return log;
}

void TTestControl::SetPartner(TComponent* value) {
  // Unregisters from the old partner first so it will not notify this control after the switch;
  // the new partner is then asked to notify this control when it is freed.
  if (partner_) partner_->RemoveFreeNotification(this);
  partner_ = value;
  if (partner_) partner_->FreeNotification(this);
}

void TTestControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Clears the pointer when the partner is being removed, so Partner() does not keep pointing at a
  // freed component.
  if (operation == opRemove && component == partner_) partner_ = nullptr;
}

PMV21_PUBLISHED(TTestButton) {
  b.Property("Default", &TTestButton::Default);
  b.Property("Caption", &TTestButton::Caption);
}
