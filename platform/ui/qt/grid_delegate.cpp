/*
 * Makes an in-place editor for a cell from the grid's EditorFor spec, loads it with the model's
 * edit text and hands the text back on commit. Qt calls createEditor, setEditorData and
 * setModelData in that order for an edit. The last two recognise the editor by casting it to
 * QComboBox or QLineEdit, so an editor of another widget class needs its own branch in both.
 */
#include "platform/ui/qt/grid_delegate.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/qt_text.h"

namespace platform {
namespace {

// The characters of a signed decimal number; "-" alone gets through so that
// cellValidate can refuse it with its own message.
const char* const kFloatPattern = R"([-+]?[0-9]*\.?[0-9]*)";
// The validator matches the whole text, and both patterns accept an empty one, so a number cell
// can be cleared.
const char* const kPositiveIntegerPattern = "[0-9]*";

}  // namespace

GridDelegate::GridDelegate(GridTableModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QWidget* editor = MakeEditor(parent, option, index);
  // The QPointer turns null by itself when Qt deletes the editor, so LastEditor() never returns a
  // dangling pointer.
  last_editor_ = editor;
  return editor;
}

QWidget* GridDelegate::MakeEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  CellEditor spec = model_.Grid().EditorFor(model_.GridCol(index), model_.GridRow(index));
  switch (spec.type) {
    case EditorType::EditCombo:
    case EditorType::ListCombo: {
      auto* combo = new QComboBox(parent);
      combo->setObjectName("gridComboEditor");
      for (const std::string& item : spec.items) combo->addItem(ToQString(item));
      if (spec.type == EditorType::EditCombo) {
        combo->setEditable(true);
        // Without NoInsert, pressing Enter would add the typed text to the drop-down list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The list drops down by itself while the user types.
        combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
        combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
      }
      return combo;
    }
    case EditorType::Float:
    case EditorType::PositiveInteger: {
      auto* edit = new QLineEdit(parent);
      edit->setObjectName("gridNumberEditor");
      const char* pattern = spec.type == EditorType::Float ? kFloatPattern : kPositiveIntegerPattern;
      // The line edit is the validator's parent, so the two are deleted together.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
      edit->setFrame(false);
      return edit;
    }
    // Leaves the switch for the unrestricted line edit built below.
    case EditorType::Plain:
      break;
  }
  auto* edit = new QLineEdit(parent);
  edit->setObjectName("gridTextEditor");
  edit->setFrame(false);
  return edit;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  QString text = index.data(Qt::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    if (combo->isEditable()) {
      combo->setEditText(text);
    } else {
      // findText compares exactly and by case; a text that is not in the list gives -1 and shows
      // the first item.
      int at = combo->findText(text);
      combo->setCurrentIndex(at >= 0 ? at : 0);
    }
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(text);
    edit->selectAll();
  }
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  QString text;
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    text = combo->currentText();
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    text = edit->text();
  } else {
    return;
  }
  // Unchanged text is no edit: cellValidate runs only for a new value,
  // unless the grid asks to see every commit.
  if (!model_.Grid().ValidateEveryCommit() && text == index.data(Qt::EditRole).toString()) return;
  // Ends in GridTableModel::setData, which turns the index into grid coordinates and the text into
  // UTF-8 for CommitEdit.
  model->setData(index, text, Qt::EditRole);
}

}  // namespace platform
