#include "ui/win32/Accessible.h"

// windows.h first: the accessibility header builds on it.
#include <oleacc.h>

#include <memory>
#include <string>

#include "os/Library.h"
#include "os/win32/Wide.h"
#include "ui/common/AccessibleTexts.h"
#include "ui/win32/Win32Ui.h"

namespace win32ui {

namespace {

struct Texts {
  std::wstring name, description;
  bool levelledEntries = false;
};

// The accessibility library and the strings it speaks, loaded at the first
// question: most runs are never asked.
struct Oleacc {
  HRESULT(WINAPI* createStdAccessibleObject)(HWND, LONG, REFIID, void**) = nullptr;
  LRESULT(WINAPI* lresultFromObject)(REFIID, WPARAM, LPUNKNOWN) = nullptr;
  BSTR(WINAPI* sysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
};
const Oleacc* LoadOleacc() {
  static const Oleacc functions = [] {
    const os::Library library("oleacc.dll");
    const os::Library automation("oleaut32.dll");
    Oleacc found;
    if (!library.Find(found.createStdAccessibleObject, "CreateStdAccessibleObject") ||
        !library.Find(found.lresultFromObject, "LresultFromObject") ||
        !automation.Find(found.sysAllocStringLen, "SysAllocStringLen"))
      found = {};
    return found;
  }();
  return functions.createStdAccessibleObject ? &functions : nullptr;
}

// Only called once LoadOleacc has succeeded (a proxy exists).
BSTR Bstr(const std::wstring& text) { return LoadOleacc()->sysAllocStringLen(text.data(), UINT(text.size())); }

// The system's proxy of a control, with our name and description.
class NamedAccessible final : public IAccessible {
public:
  NamedAccessible(HWND control, IAccessible* system, std::shared_ptr<const Texts> texts)
      : control_(control), system_(system), texts_(std::move(texts)) {}
  NamedAccessible(const NamedAccessible&) = delete;
  NamedAccessible& operator=(const NamedAccessible&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDispatch || id == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return ULONG(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return system_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return system_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return system_->GetIDsOfNames(id, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argument) override {
    return system_->Invoke(member, id, locale, flags, params, result, exception, argument);
  }

  // IAccessible: the name and description are ours.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    if (Self(child) && !texts_->name.empty()) return (*name = Bstr(texts_->name)) ? S_OK : E_OUTOFMEMORY;
    std::wstring entry;
    int level = 0;
    if (Entry(child, entry, level)) return (*name = Bstr(entry)) ? S_OK : E_OUTOFMEMORY;
    return system_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (!description) return E_POINTER;
    if (Self(child) && !texts_->description.empty())
      return (*description = Bstr(texts_->description)) ? S_OK : E_OUTOFMEMORY;
    std::wstring entry;
    int level = 0;
    if (Entry(child, entry, level))
      return (*description = Bstr(os::Wide(accessible::LevelDescription(level)))) ? S_OK : E_OUTOFMEMORY;
    return system_->get_accDescription(child, description);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return system_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return system_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return system_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return system_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return system_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return system_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return system_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return system_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return system_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return system_->get_accFocus(child); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override { return system_->get_accSelection(children); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return system_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return system_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    return system_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return system_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
    return system_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return system_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return system_->put_accName(child, name); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return system_->put_accValue(child, value);
  }

private:
  ~NamedAccessible() { system_->Release(); }

  static bool Self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

  // A list box's entry child (from 1): its name without the indentation, and its level.
  bool Entry(const VARIANT& child, std::wstring& name, int& level) const {
    if (!texts_->levelledEntries || child.vt != VT_I4 || child.lVal <= 0 || !::IsWindow(control_)) return false;
    const WPARAM row = WPARAM(child.lVal - 1);
    const LRESULT length = ::SendMessageW(control_, LB_GETTEXTLEN, row, 0);
    if (length == LB_ERR) return false;
    std::wstring text(std::size_t(length) + 1, L'\0');
    text.resize(std::size_t(::SendMessageW(control_, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()))));
    level = int(::SendMessageW(control_, LB_GETITEMDATA, row, 0));
    const std::size_t indent = std::size_t(level) * 2;
    name = indent <= text.size() ? text.substr(indent) : text;
    return true;
  }

  LONG references_ = 1;
  HWND control_;
  IAccessible* system_;
  std::shared_ptr<const Texts> texts_;
};

constexpr UINT_PTR kSubclassId = 0x5641;  // "VA"

LRESULT CALLBACK DescribedProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  const CommonControls& common = LoadCommonControls();
  auto* texts = reinterpret_cast<std::shared_ptr<Texts>*>(data);
  if (message == WM_GETOBJECT && LONG(lParam) == OBJID_CLIENT) {
    if (const Oleacc* oleacc = LoadOleacc()) {
      IAccessible* system = nullptr;
      // The interface's own id: IID_IAccessible as the import libraries give it is
      // not the one Wine's proxies answer to.
      if (SUCCEEDED(oleacc->createStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                      reinterpret_cast<void**>(&system))) &&
          system) {
        auto* named = new NamedAccessible(control, system, *texts);
        const LRESULT result = oleacc->lresultFromObject(__uuidof(IAccessible), wParam, named);
        named->Release();
        return result;
      }
    }
  }
  if (message == WM_NCDESTROY) {
    common.removeWindowSubclass(control, DescribedProc, kSubclassId);
    delete texts;
  }
  return common.defSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void Describe(HWND control, const std::string& name, const std::string& description, bool levelledEntries) {
  auto* texts = new std::shared_ptr<Texts>(
      std::make_shared<Texts>(Texts{os::Wide(name), os::Wide(description), levelledEntries}));
  if (!LoadCommonControls().setWindowSubclass(control, DescribedProc, kSubclassId, reinterpret_cast<DWORD_PTR>(texts)))
    delete texts;
}

void Redescribe(HWND control, const std::string& description) {
  DWORD_PTR data = 0;
  using GetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
  static const GetSubclass getWindowSubclass = [] {
    GetSubclass found = nullptr;
    os::Library("comctl32.dll").Find(found, "GetWindowSubclass");
    return found;
  }();
  if (!getWindowSubclass || !getWindowSubclass(control, DescribedProc, kSubclassId, &data) || !data) return;
  auto& texts = *reinterpret_cast<std::shared_ptr<Texts>*>(data);
  // Proxies already handed out keep the texts they were made with.
  texts = std::make_shared<Texts>(Texts{texts->name, os::Wide(description), texts->levelledEntries});
}

}  // namespace win32ui
