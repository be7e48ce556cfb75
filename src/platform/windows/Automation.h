// Late-bound automation: objects made from their programmatic identifiers
// and members called by name through IDispatch, with owners for every COM
// object, string and value so nothing leaks on a failure path.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "Failure.h"

namespace webcrate::platform::automation {

// Initialises COM for the calling thread for the owner's lifetime. Every
// object must be released before it ends.
class Apartment {
 public:
  Apartment();
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
};

// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text);
  // Takes ownership of `owned`.
  static Bstr Adopt(BSTR owned);
  ~Bstr() { SysFreeString(value_); }
  Bstr(Bstr&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  Bstr& operator=(Bstr&& other) noexcept;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR Get() const { return value_; }
  // For a by-reference argument: the callee may replace the string, and
  // whatever it leaves here is freed with this owner.
  BSTR* Address() { return &value_; }
  std::wstring_view View() const { return {value_, SysStringLen(value_)}; }

 private:
  BSTR value_ = nullptr;
};

// What a failing call is reported as: the failure's number and subject.
struct FailureContext {
  FailureNumber number;
  std::string subject;
};

class Object;

// An owned VARIANT, as a member returns it.
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* Get() { return &value_; }
  // The object the value holds; a failure when it holds none.
  Object TakeObject(std::string name, std::string_view member, const FailureContext& context);
  // The string the value holds; a failure when it holds none.
  Bstr TakeText(std::string_view member, const FailureContext& context);

 private:
  VARIANT value_;
};

// Argument values for Call; they borrow their strings.
VARIANT TextArgument(const Bstr& text);
VARIANT TextReferenceArgument(Bstr& text);
VARIANT BooleanArgument(bool value);

// An automation object reached through its dispatch interface.
class Object {
 public:
  Object() = default;
  // Takes ownership of `dispatch`; `name` says which component it is in
  // failures (e.g. "CDO.Message").
  Object(IDispatch* dispatch, std::string name) : dispatch_(dispatch), name_(std::move(name)) {}
  ~Object() { Reset(); }
  Object(Object&& other) noexcept;
  Object& operator=(Object&& other) noexcept;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Makes the object registered under `prog_id`. Failure 40 when it cannot.
  static Object Create(const wchar_t* prog_id);

  // Calls the method `member` with `arguments` in their written order. A
  // failing HRESULT or an exception the member raises is a Failure under
  // `context`, naming the member, the number in hex and the system's or
  // the component's description.
  Variant Call(const wchar_t* member, std::initializer_list<VARIANT> arguments,
               const FailureContext& context) const;

  const std::string& Name() const { return name_; }
  void Reset();

 private:
  IDispatch* dispatch_ = nullptr;
  std::string name_;
};

}  // namespace webcrate::platform::automation
