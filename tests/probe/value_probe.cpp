// probe value cast|compare|op: TABSVariant conversion, comparison and
// arithmetic over typed values (see typed_value.h for their form).
//
// A platform math error that Add, Multiply or Negate let pass prints
// "math error <message>" and exits 1.
#include <iostream>

#include "engine/core/values/variant.h"
#include "platform/os/errors.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// Runs variant operations on values parsed from the command line and prints the outcome.
// ParseTypedValue builds the operands, the variant is changed in place or compared, and
// FormatTypedValue prints a changed one. CatchMath wraps just the arithmetic of the op command and
// turns a platform math error into a line of output and exit code 1; other exceptions pass through
// it.
int CatchMath(const std::function<int()>& body) {
  try {
    return body();
  } catch (const platform::EMathError& error) {
    std::cout << "math error " << error.what() << '\n';
    return 1;
  }
}

const ProbeCommand kCast("value", "cast", "<TYPE:text> <TARGET>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  roz::TABSVariant value;
  ParseTypedValue(args[0], value);
  // The target may be any SQL type name with a base type; the conversion goes to that base type.
  roz::TABSBaseType target = ParseTypeName(args[1]);
  value.ConvertTo(target);
  std::cout << FormatTypedValue(value) << '\n';
  return 0;
});

const ProbeCommand kCompare("value", "compare", "[raw] [nocase] [prefix] <TYPE:a> <TYPE:b>",
                            [](const Args& args) -> int {
                              auto form = roz::CompareResultForm::Folded;
                              auto sensitivity = platform::CaseSensitivity::Sensitive;
                              auto prefix = roz::PrefixMatch::No;
                              size_t i = 0;
                              // Options are read only while more than two arguments remain. With
                              // "raw nocase INTEGER:1 INTEGER:2" the loop stops at i = 2, leaving
                              // the two operands; fewer than two arguments fail the check after
                              // it.
                              for (; i + 2 < args.size(); ++i) {
                                if (args[i] == "raw") {
                                  form = roz::CompareResultForm::Raw;
                                } else if (args[i] == "nocase") {
                                  sensitivity = platform::CaseSensitivity::Insensitive;
                                } else if (args[i] == "prefix") {
                                  prefix = roz::PrefixMatch::Yes;
                                } else {
                                  throw UsageError();
                                }
                              }
                              if (args.size() - i != 2) throw UsageError();
                              roz::TABSVariant a;
                              roz::TABSVariant b;
                              ParseTypedValue(args[i], a);
                              ParseTypedValue(args[i + 1], b);
                              std::cout << int{a.Compare(b, form, sensitivity, prefix)} << '\n';
                              return 0;
                            });

const ProbeCommand kOp("value", "op", "<add|mul|div> <TYPE:a> <TYPE:b> | neg <TYPE:a>", [](const Args& args) -> int {
  if (args.empty()) throw UsageError();
  const std::string& op = args[0];
  roz::TABSVariant a;
  roz::TABSVariant b;
  // Negation has a single operand, so b stays unset and is not used.
  if (op == "neg") {
    if (args.size() != 2) throw UsageError();
    ParseTypedValue(args[1], a);
  } else {
    if (args.size() != 3 || (op != "add" && op != "mul" && op != "div")) throw UsageError();
    ParseTypedValue(args[1], a);
    ParseTypedValue(args[2], b);
  }
  // Operands are parsed before this call, so the handler covers only the operation and its
  // printing. The operator was checked above, so exactly one of the four tests matches, and a
  // holds the result.
  return CatchMath([&] {
    if (op == "neg") a.Negate();
    if (op == "add") a.Add(b);
    if (op == "mul") a.Multiply(b);
    if (op == "div") a.Divide(b);
    std::cout << FormatTypedValue(a) << '\n';
    return 0;
  });
});

}  // namespace
}  // namespace probe
