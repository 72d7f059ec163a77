// The customer and contact registers are one register in two
// configurations; this is the fixed table of what differs, with each record
// editor's controls (page, kind, label, column) in the order of the form
// and its written columns in statement order. No name here comes from data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class RegisterKind { Customers, Contacts };

enum class FieldControl { Edit, Combo, Memo };

struct RecordField {
  int page;
  FieldControl control;
  const char* label;   // the caption beside the control
  const char* column;  // the control's name and its column
  std::vector<const char*> items;  // fixed list items of a combo box
};

struct RegisterConfig {
  RegisterKind kind;
  const char* form;            // TfrmCustomer / TfrmLinker
  const char* caption;         // the register's caption
  const char* table;           // picuslink / piperlink
  const char* tree;            // tvcustomer / tvlinker
  const char* class_hints[3];  // sbaddclass, sbedit, sbdelete
  const char* heading;         // over the grid
  const char* add_button;      // sbAddGuige / sbAddLinker
  const char* add_hint;
  const char* delete_button;   // sbdeleteGuige / sbdeleteLinker
  const char* delete_hint;
  const char* class_question;  // the class name goes between the two parts
  const char* class_refusal;
  const char* record_question;
  const char* excel_sheet;
  const char* editor;          // TfrmModCustomer / TfrmModLinker
  const char* editor_caption;
  const char* required_message;
  bool offers_groups;          // fgroup listed from the table's rows
  std::vector<const char*> pages;
  std::vector<RecordField> fields;     // in the form's order
  std::vector<const char*> written;    // statement order (fparentid first)
};

const RegisterConfig& RegisterConfigOf(RegisterKind kind);

// A question or refusal of the table with the name put in place of its "|".
std::string FillIn(const char* pattern, std::string_view name);

// The field of the column, or null.
const RecordField* FieldOfColumn(const RegisterConfig& config, std::string_view column);

}  // namespace app
