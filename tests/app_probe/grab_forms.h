// The forms the grab command builds. Each area registers its own with a
// static GrabForm object; `make` runs after the start routine, gets the
// options after <out.png> that the grab command does not take itself, and
// throws UsageError on ones it does not know.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tests/app_probe/app_probe.h"

namespace app_probe {

using MakeForm = std::function<std::unique_ptr<QWidget>(const Args& options)>;

struct GrabForm {
  // A window takes the requested size; a dialog keeps its own.
  GrabForm(const char* name, bool window, MakeForm make);
};

// The value of each named option ("--name value" pairs); any other option
// is a usage error.
std::map<std::string, std::string> TakeOptions(const Args& options, std::initializer_list<std::string> names);

// A view over a logic form that lives until the view and its child views
// are gone: the form is a base, destroyed after the view.
template <class Form>
struct FormHolder {
  std::unique_ptr<Form> held;
};

// A dialog taking (form, prompts) that owns its form.
template <class Dialog, class Form>
class HeldDialog : private FormHolder<Form>, public Dialog {
 public:
  explicit HeldDialog(std::unique_ptr<Form> form)
      : FormHolder<Form>{std::move(form)}, Dialog(*this->held, ProbePrompts()) {}
  Form& Logic() { return *this->held; }
};

template <class Dialog, class Form>
std::unique_ptr<QWidget> Owning(std::unique_ptr<Form> form) {
  return std::make_unique<HeldDialog<Dialog, Form>>(std::move(form));
}

}  // namespace app_probe
