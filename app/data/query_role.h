// QueryRole: which of the data module's five shared queries a statement runs
// on. A routine that walks the rows of one query calls only routines that
// run on another, so each role has its own query.
#pragma once

#include <cstddef>

namespace app {

enum class QueryRole {
  Q1,     // ABSQ1: the forms' general statements
  Q2,     // ABSQ2: shared helpers, start-up and upgrade
  Print,  // ABSPRINT: the quote printing data set
  Hint,   // ABSHINT: status-bar hints
  Last,   // ABSLAST: one-value lookups made while another query is walked
};

inline constexpr size_t kQueryRoleCount = 5;

}  // namespace app
