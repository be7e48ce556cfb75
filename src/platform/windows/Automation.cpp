/*
 * Calls COM objects by name and turns each failing HRESULT into a Failure carrying the caller's
 * number and subject. Object::Create makes an object, Object::Call looks a member up and invokes
 * it, and the returned Variant gives up its content through TakeObject or TakeText. Ownership
 * moves along that path, so an exception at any step still releases what was acquired. The
 * argument builders are the exception: they only borrow, so a Bstr must outlive the Call that uses
 * it.
 */
#include "platform/windows/Automation.h"

#include <iterator>
#include <new>
#include <vector>

#include "platform/windows/SystemText.h"

namespace webcrate::platform::automation {
namespace {

[[noreturn]] void Fail(const FailureContext& context, std::string detail) {
  throw Failure(context.number, context.subject, std::move(detail));
}

// The description an automation exception carries, or the system's text
// for its number; frees the strings EXCEPINFO holds.
[[noreturn]] void FailWithException(const FailureContext& context, const std::string& what,
                                    EXCEPINFO& exception) {
  // A component may put off filling in the strings until asked, so this comes before they are
  // read.
  if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
  // Source and help file are adopted only to be freed: Fail throws, and unwinding releases all
  // three strings.
  Bstr source = Bstr::Adopt(exception.bstrSource);
  Bstr description = Bstr::Adopt(exception.bstrDescription);
  Bstr help = Bstr::Adopt(exception.bstrHelpFile);
  // A component may set wCode and leave scode zero; the general exception number is reported then,
  // since zero would read as success.
  HRESULT number = exception.scode != 0 ? exception.scode : DISP_E_EXCEPTION;
  std::string text = description.View().empty() ? SystemText(static_cast<DWORD>(number))
                                                : Utf8(description.View());
  Fail(context, CallFailed(what, number, text));
}

}  // namespace

// S_FALSE (COM already initialised on this thread) passes as success and still needs its
// CoUninitialize. On failure the constructor throws, so the destructor does not run and the calls
// stay paired.
Apartment::Apartment() {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) {
    throw Failure(FailureNumber::kInternal, "COM",
                  CallFailed("CoInitializeEx", result, SystemText(static_cast<DWORD>(result))));
  }
}

Apartment::~Apartment() { CoUninitialize(); }

// The explicit length keeps embedded nulls, and an empty view still allocates a string, so null
// can only mean that memory ran out.
Bstr::Bstr(std::wstring_view text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
  if (value_ == nullptr) throw std::bad_alloc();
}

Bstr Bstr::Adopt(BSTR owned) {
  Bstr out;
  out.value_ = owned;
  return out;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(value_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

Object Variant::TakeObject(std::string name, std::string_view member,
                           const FailureContext& context) {
  // Tested before the type tag is changed: when this fails, the Variant still owns its value and
  // clears it.
  if (V_VT(&value_) != VT_DISPATCH || V_DISPATCH(&value_) == nullptr) {
    Fail(context, std::string(member) + " returned no object");
  }
  IDispatch* dispatch = V_DISPATCH(&value_);
  V_VT(&value_) = VT_EMPTY;  // ownership moves to the Object
  return Object(dispatch, std::move(name));
}

Bstr Variant::TakeText(std::string_view member, const FailureContext& context) {
  // A null BSTR passes, since that is automation's usual form of an empty string.
  if (V_VT(&value_) != VT_BSTR) Fail(context, std::string(member) + " returned no text");
  Bstr text = Bstr::Adopt(V_BSTR(&value_));
  // Without this, VariantClear would free the string that `text` now owns.
  V_VT(&value_) = VT_EMPTY;
  return text;
}

// A plain VARIANT has no destructor and must not be passed to VariantClear, which would free the
// string `text` owns.
VARIANT TextArgument(const Bstr& text) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = text.Get();
  return value;
}

VARIANT TextReferenceArgument(Bstr& text) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&value) = text.Address();
  return value;
}

VARIANT BooleanArgument(bool value) {
  VARIANT out;
  VariantInit(&out);
  V_VT(&out) = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool can't be stored directly.
  V_BOOL(&out) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

Object::Object(Object&& other) noexcept
    : dispatch_(other.dispatch_), name_(std::move(other.name_)) {
  // Leaves the source with nothing to release; Call needs a non-null dispatch_, so a moved-from
  // Object must be assigned again first.
  other.dispatch_ = nullptr;
}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    Reset();
    dispatch_ = other.dispatch_;
    name_ = std::move(other.name_);
    other.dispatch_ = nullptr;
  }
  return *this;
}

void Object::Reset() {
  if (dispatch_ != nullptr) dispatch_->Release();
  dispatch_ = nullptr;
}

Object Object::Create(const wchar_t* prog_id) {
  const FailureContext context{FailureNumber::kCannotCreateComponent, Utf8(prog_id)};
  CLSID class_id;
  HRESULT result = CLSIDFromProgID(prog_id, &class_id);
  if (FAILED(result)) {
    std::string text = SystemText(static_cast<DWORD>(result));
    // This is the result for a name that is not registered, 0x800401F3.
    if (result == CO_E_CLASSSTRING) text += "; the component is not installed on this system";
    Fail(context, CallFailed("CLSIDFromProgID", result, text));
  }
  IDispatch* dispatch = nullptr;
  result = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(result) || dispatch == nullptr) {
    Fail(context, CallFailed("CoCreateInstance", result, SystemText(static_cast<DWORD>(result))));
  }
  return Object(dispatch, context.subject);
}

Variant Object::Call(const wchar_t* member, std::initializer_list<VARIANT> arguments,
                     const FailureContext& context) const {
  const std::string what = name_ + " " + Utf8(member);
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(result)) {
    Fail(context, CallFailed("looking up " + what, result, SystemText(static_cast<DWORD>(result))));
  }
  // IDispatch takes the arguments last first.
  std::vector<VARIANT> reversed(std::rbegin(arguments), std::rend(arguments));
  // CreateTextFile's (name, overwrite, unicode) arrives here as unicode, overwrite, name. The null
  // and the 0 say that no argument is named.
  DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  Variant returned;
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  result = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                             returned.Get(), &exception, &bad_argument);
  // Goes before the general test, which this result would also satisfy, because only here does
  // `exception` hold the component's own description.
  if (result == DISP_E_EXCEPTION) FailWithException(context, what, exception);
  if (FAILED(result)) Fail(context, CallFailed(what, result, SystemText(static_cast<DWORD>(result))));
  return returned;
}

}  // namespace webcrate::platform::automation
