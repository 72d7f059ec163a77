// The small "name and one more text" editors of the settings area share one
// way of working: show the form's two texts, Enter walks name -> second ->
// YES, YES hands the texts back to the form and on refusal or error puts
// the cursor where the form says, NO cancels.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "app/ui/common/dialog_support.h"
#include "app/ui/settings/enter_focus.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/qt/qt_text.h"

namespace app {

template <class Form>
struct FieldPair {
  QLineEdit* first;
  std::string Form::* firstText;
  QLineEdit* second;
  std::string Form::* secondText;
  typename Form::Focus secondFocus;  // the FocusTo value meaning `second`
  QPushButton* yes;
  QPushButton* no;
};

// Wires `dialog` to `form` after the form's FormShow has run; `form`,
// `prompts` and the widgets outlive the connections (they die with `dialog`).
template <class Form>
void WireFieldPairDialog(QDialog& dialog, Form& form, platform::Prompts& prompts, const FieldPair<Form>& fields) {
  fields.first->setText(platform::ToQString(form.*fields.firstText));
  fields.second->setText(platform::ToQString(form.*fields.secondText));
  EnterMovesFocus::Install(fields.first, fields.second);
  EnterMovesFocus::Install(fields.second, fields.yes);
  QObject::connect(fields.yes, &QPushButton::clicked, &dialog, [&dialog, &form, &prompts, fields] {
    form.*fields.firstText = fields.first->text().toStdString();
    form.*fields.secondText = fields.second->text().toStdString();
    if (SubmitDialog(dialog, [&] { return form.btnYESClick(prompts); }) == SubmitOutcome::Accepted) return;
    if (form.FocusTo == fields.secondFocus)
      fields.second->setFocus();
    else
      fields.first->setFocus();
  });
  QObject::connect(fields.no, &QPushButton::clicked, &dialog, [&dialog, &form] {
    form.btnNOClick();
    dialog.reject();
  });
  dialog.setFixedSize(dialog.sizeHint().expandedTo(dialog.size()));
}

}  // namespace app
