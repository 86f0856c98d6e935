#pragma once
// Declaring the published properties and events of a class. Include this
// header only in the .cpp file that defines a class's PMV21_PUBLISHED block.
//
//   PMV21_PUBLISHED(TFont) {
//     b.Property("Name", &TFont::Name, &TFont::SetName);   // getter, setter
//     b.Property("Size", &TFont::Size, &TFont::SetSize);
//     b.Property("Style", &TFont::Style, &TFont::SetStyle);  // a PMV21_SET type
//     b.Property("Height", &TFont::Height, nullptr);       // read-only
//     b.Property("Pitch", &TFont::FPitch);                 // a field, read-write
//     b.Event("OnChange", &TFont::OnChange);               // a TNotifyEvent field
//   }
//
// A getter is a const member function, a data member or a callable taking
// T*; a setter is a member function taking the value, a data member, a
// callable taking (T*, value) or nullptr. The property's type follows from
// the getter's value type: bool, char, integers, double, std::string,
// Variant, enumerations (PMV21_ENUM), sets (PMV21_SET), pointers to TObject
// classes, events (PMV21_EVENT). To publish a named type that C++ cannot tell
// apart (TColor is an int, TDateTime a double), set PropType afterwards:
//   b.Property("Color", &TControl::Color, &TControl::SetColor).PropType = ColorTypeInfo();
// The named type must be of the same kind.

#include <functional>
#include <mutex>
#include <type_traits>

#include "platform/core/Classes.h"

namespace pmv21_published {

template <class V>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type {};
template <class V>
struct IsFunction : std::false_type {};
template <class Sig>
struct IsFunction<std::function<Sig>> : std::true_type {};

template <class V>
inline constexpr bool kOrdinal = std::is_integral_v<V> || std::is_enum_v<V> || IsSet<V>::value;

template <class V>
int64_t ToOrd(const V& v) {
  if constexpr (IsSet<V>::value)
    return static_cast<int64_t>(v.Bits());
  else if constexpr (std::is_same_v<V, char>)
    return static_cast<unsigned char>(v);
  else
    return static_cast<int64_t>(v);
}
template <class V>
V FromOrd(int64_t v) {
  if constexpr (IsSet<V>::value)
    return V::FromBits(static_cast<uint64_t>(v));
  else if constexpr (std::is_same_v<V, bool>)
    return v != 0;
  else
    return static_cast<V>(v);
}

std::recursive_mutex& ClassInfoMutex();
void StartClassInfo(TClassInfo& info, const char* name);
void AddProp(TClassInfo& info, std::unique_ptr<TPropInfo> prop);
void CheckProp(const TPropInfo& prop);

}  // namespace pmv21_published

template <class T>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : info_(info) {}

  template <class G, class S>
  TPropInfo& Property(const char* name, G getter, S setter) {
    using V = std::decay_t<std::invoke_result_t<G, T*>>;
    namespace pp = pmv21_published;
    auto prop = std::make_unique<TPropInfo>();
    prop->Name = name;
    prop->Owner = &info_;
    prop->PropType = TTypeInfoOf<V>::Get();
    constexpr bool writable = !std::is_same_v<S, std::nullptr_t>;
    auto self = [](TObject* obj) { return static_cast<T*>(obj); };
    auto write = [self, setter]([[maybe_unused]] TObject* obj, [[maybe_unused]] V value) {
      if constexpr (std::is_member_object_pointer_v<S>)
        std::invoke(setter, self(obj)) = std::move(value);
      else if constexpr (writable)
        std::invoke(setter, self(obj), std::move(value));
    };
    (void)write;
    if constexpr (pp::kOrdinal<V>) {
      prop->GetOrd = [self, getter](TObject* obj) {
        return pp::ToOrd<V>(std::invoke(getter, self(obj)));
      };
      if constexpr (writable)
        prop->SetOrd = [write](TObject* obj, int64_t v) { write(obj, pp::FromOrd<V>(v)); };
    } else if constexpr (std::is_floating_point_v<V>) {
      prop->GetFloat = [self, getter](TObject* obj) {
        return static_cast<double>(std::invoke(getter, self(obj)));
      };
      if constexpr (writable)
        prop->SetFloat = [write](TObject* obj, double v) { write(obj, static_cast<V>(v)); };
    } else if constexpr (std::is_same_v<V, std::string>) {
      prop->GetStr = [self, getter](TObject* obj) {
        return std::string(std::invoke(getter, self(obj)));
      };
      if constexpr (writable)
        prop->SetStr = [write](TObject* obj, const std::string& v) { write(obj, v); };
    } else if constexpr (std::is_pointer_v<V>) {
      using C = std::remove_pointer_t<V>;
      prop->GetObj = [self, getter](TObject* obj) -> TObject* {
        return static_cast<TObject*>(std::invoke(getter, self(obj)));
      };
      if constexpr (writable)
        prop->SetObj = [write](TObject* obj, TObject* v) { write(obj, static_cast<C*>(v)); };
    } else if constexpr (std::is_same_v<V, Variant>) {
      prop->GetVar = [self, getter](TObject* obj) { return Variant(std::invoke(getter, self(obj))); };
      if constexpr (writable)
        prop->SetVar = [write](TObject* obj, const Variant& v) { write(obj, v); };
    } else if constexpr (pp::IsFunction<V>::value) {
      prop->GetMethod = [self, getter](TObject* obj) {
        return TMethod::From<V>(std::invoke(getter, self(obj)));
      };
      if constexpr (writable)
        prop->SetMethod = [write](TObject* obj, const TMethod& m) { write(obj, m.As<V>()); };
    } else {
      static_assert(sizeof(V) == 0, "type cannot be published");
    }
    TPropInfo& result = *prop;
    pp::AddProp(info_, std::move(prop));
    return result;
  }

  // A data member: read and written directly. A getter alone: read-only.
  template <class G>
  TPropInfo& Property(const char* name, G getter) {
    if constexpr (std::is_member_object_pointer_v<G>)
      return Property(name, getter, getter);
    else
      return Property(name, getter, nullptr);
  }

  // Events are properties whose value is an event type (a std::function).
  template <class G>
  TPropInfo& Event(const char* name, G member) {
    return Property(name, member);
  }
  template <class G, class S>
  TPropInfo& Event(const char* name, G getter, S setter) {
    return Property(name, getter, setter);
  }

  // The class information of T, built on first use. A class reached again
  // while it is being built (a property whose type refers back to it) gets
  // its partly built record; its lists are completed on first lookup.
  static TClass Ensure(TClassInfo& info, const char* name) {
    if (info.Built.load(std::memory_order_acquire)) return &info;
    std::lock_guard<std::recursive_mutex> lock(pmv21_published::ClassInfoMutex());
    if (info.Built.load(std::memory_order_relaxed) || info.Building) return &info;
    info.Building = true;
    // Name and type first: building the parent may come back to this class.
    pmv21_published::StartClassInfo(info, name);
    if constexpr (!std::is_same_v<T, TObject>) info.Parent = T::inherited::StaticClass();
    if constexpr (!std::is_abstract_v<T>) {
      if constexpr (std::is_constructible_v<T, TComponent*>)
        info.Factory = [](TComponent* owner) -> TObject* { return new T(owner); };
      else if constexpr (std::is_default_constructible_v<T>)
        info.Factory = [](TComponent*) -> TObject* { return new T(); };
    }
    TClassBuilder<T> builder(info);
    T::DefinePublished(builder);
    for (auto& prop : info.OwnProps) pmv21_published::CheckProp(*prop);
    info.Building = false;
    info.Built.store(true, std::memory_order_release);
    return &info;
  }

 private:
  TClassInfo& info_;
};

// Defines Class::StaticClass() and opens the block that declares its
// published members through the builder `b`.
#define PMV21_PUBLISHED(Class)                                            \
  TClass Class::StaticClass() {                                           \
    static TClassInfo info;                                               \
    return TClassBuilder<Class>::Ensure(info, #Class);                    \
  }                                                                       \
  void Class::DefinePublished([[maybe_unused]] TClassBuilder<Class>& b)
