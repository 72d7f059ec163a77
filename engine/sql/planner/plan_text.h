// The text of a built plan, one line per operator, root first, each input
// below its parent indented two spaces more (Left before Right):
//
//   table <name> alias <alias or ->   |   project   |   top
//   join <cross|inner|left|right|full>[ natural] keys <n>
//   union <union|intersect|except>
//   [ where <conjuncts>][ window <first row> <count>][ sort <name>[:desc];...]
//   [ distinct <fields>][ into <table>]
//
// Operators it does not know (the grouping operator) are described by the
// caller's function.
#pragma once

#include <functional>
#include <string>

namespace roz {

class TABSAO;

using TABSOperatorDescriber = std::function<std::string(const TABSAO&)>;

std::string PlanText(const TABSAO& root, const TABSOperatorDescriber& describe_other = {});

}  // namespace roz
