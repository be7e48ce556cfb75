// A stand-in for the message component, registered as "CDO.Message" only
// in the tests' own Wine prefix. The test machine lacks that component
// (Wine has none), so this takes its place to let the Windows program's
// capture path run end to end through Wine's real file-system component.
// It is not our capture engine and captures nothing: it records the
// address it is given and hands back a fixed archive text.
//
// Set by the test, through the environment:
//   WEBCRATE_STANDIN_RECORD   file to write how CreateMHTMLBody was called:
//                             "<variant type> <argument count> <named count>"
//                             and, on the next line, the address (UTF-8)
//   WEBCRATE_STANDIN_ARCHIVE  file whose bytes are the archive text
//   WEBCRATE_STANDIN_FAIL     a member name: that member raises an
//                             automation exception instead
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// {6F1C93B2-4A7E-4D0B-9E35-2C8A1D7F5B40}
const CLSID kClassId = {0x6f1c93b2, 0x4a7e, 0x4d0b, {0x9e, 0x35, 0x2c, 0x8a, 0x1d, 0x7f, 0x5b, 0x40}};
const wchar_t kClassIdText[] = L"{6F1C93B2-4A7E-4D0B-9E35-2C8A1D7F5B40}";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::string Utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

HRESULT Raise(EXCEPINFO* exception, const wchar_t* member) {
  if (exception != nullptr) {
    *exception = EXCEPINFO{};
    exception->scode = E_FAIL;
    exception->bstrSource = SysAllocString(L"CDO.Message stand-in");
    std::wstring text = std::wstring(L"the stand-in fails ") + member + L" as the test asked";
    exception->bstrDescription = SysAllocString(text.c_str());
  }
  return DISP_E_EXCEPTION;
}

bool FailsAt(const wchar_t* member) { return Environment(L"WEBCRATE_STANDIN_FAIL") == member; }

// IDispatch by hand over a table of member names; each member is a method.
class Dispatch : public IDispatch {
 public:
  virtual ~Dispatch() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (DISPID id = 0; Member(id) != nullptr; ++id) {
        if (_wcsicmp(names[i], Member(id)) == 0) ids[i] = id + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (id < 1 || Member(id - 1) == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (FailsAt(Member(id - 1))) return Raise(exception, Member(id - 1));
    return Call(id - 1, *parameters, result, exception);
  }

 protected:
  // The name of member `index`, or null past the last.
  virtual const wchar_t* Member(DISPID index) const = 0;
  virtual HRESULT Call(DISPID index, DISPPARAMS& parameters, VARIANT* result,
                       EXCEPINFO* exception) = 0;

 private:
  ULONG references_ = 1;
};

class StandInStream : public Dispatch {
 public:
  explicit StandInStream(std::wstring text) : text_(std::move(text)) {}

 protected:
  const wchar_t* Member(DISPID index) const override {
    return index == 0 ? L"ReadText" : nullptr;
  }
  HRESULT Call(DISPID, DISPPARAMS&, VARIANT* result, EXCEPINFO*) override {
    if (result == nullptr) return S_OK;
    VariantInit(result);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
    return S_OK;
  }

 private:
  std::wstring text_;
};

class StandInMessage : public Dispatch {
 protected:
  const wchar_t* Member(DISPID index) const override {
    static const wchar_t* const kNames[] = {L"CreateMHTMLBody", L"GetStream", nullptr};
    return index >= 0 && index < 2 ? kNames[index] : nullptr;
  }
  HRESULT Call(DISPID index, DISPPARAMS& parameters, VARIANT* result, EXCEPINFO* exception) override {
    return index == 0 ? CreateMHTMLBody(parameters) : GetStream(result, exception);
  }

 private:
  HRESULT CreateMHTMLBody(DISPPARAMS& parameters) {
    VARTYPE type = parameters.cArgs > 0 ? V_VT(&parameters.rgvarg[parameters.cArgs - 1])
                                        : static_cast<VARTYPE>(VT_EMPTY);
    std::string record = std::to_string(type) + " " + std::to_string(parameters.cArgs) + " " +
                         std::to_string(parameters.cNamedArgs) + "\n";
    bool by_reference = parameters.cArgs >= 1 && type == (VT_BYREF | VT_BSTR);
    if (by_reference) {
      BSTR address = *V_BSTRREF(&parameters.rgvarg[parameters.cArgs - 1]);
      record += Utf8(address, SysStringLen(address));
    }
    std::wstring record_file = Environment(L"WEBCRATE_STANDIN_RECORD");
    if (!record_file.empty()) {
      FILE* file = _wfopen(record_file.c_str(), L"wb");
      if (file != nullptr) {
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
      }
    }
    if (!by_reference) return DISP_E_TYPEMISMATCH;
    captured_ = true;
    return S_OK;
  }

  HRESULT GetStream(VARIANT* result, EXCEPINFO* exception) {
    if (!captured_) return Raise(exception, L"GetStream before CreateMHTMLBody");
    std::ifstream in(Environment(L"WEBCRATE_STANDIN_ARCHIVE").c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.begin(), bytes.end());  // each byte one character
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    if (result == nullptr) return S_OK;
    VariantInit(result);
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = new StandInStream(std::move(text));
    return S_OK;
  }

  bool captured_ = false;
};

class Factory : public IClassFactory {
 public:
  virtual ~Factory() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory for the DLL's life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    StandInMessage* message = new StandInMessage();
    HRESULT result = message->QueryInterface(id, object);
    message->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

LONG SetDefault(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &handle, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return result;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID class_id, REFIID id, LPVOID* object) {
  if (class_id != kClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(id, object);
}

STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&factory), &module);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring server = std::wstring(L"CLSID\\") + kClassIdText;
  LONG result = SetDefault(L"CDO.Message\\CLSID", nullptr, kClassIdText);
  if (result == ERROR_SUCCESS) result = SetDefault(server + L"\\ProgID", nullptr, L"CDO.Message");
  if (result == ERROR_SUCCESS) result = SetDefault(server + L"\\InprocServer32", nullptr, path);
  if (result == ERROR_SUCCESS) {
    result = SetDefault(server + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  }
  return HRESULT_FROM_WIN32(result);
}

STDAPI DllUnregisterServer() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CDO.Message");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClassIdText).c_str());
  return S_OK;
}
