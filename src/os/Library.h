#pragma once

// A shared library loaded while the program runs, for parts it needs only at
// times (it is never unloaded): its functions found by name.
namespace os {

class Library {
public:
  // Loads the library by its file name.
  explicit Library(const char* name);
  // Sets function to the library's function of that name; false when it or
  // the library is missing.
  template <typename Function>
  bool Find(Function& function, const char* name) const {
    function = reinterpret_cast<Function>(Symbol(name));
    return function != nullptr;
  }

private:
  using AnyFunction = void (*)();
  AnyFunction Symbol(const char* name) const;
  void* handle_;
};

}  // namespace os
